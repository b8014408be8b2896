// The built-in slide library: single starter slides and complete screenshot sets for sample
// apps. Each set is a one-line description (name, category, slide count, hue, look, titles)
// that the slide builders below expand with the element factories, so every element carries
// the factories' full default props. Two slides are written out by hand because they are the
// library's reference designs.
import { createBackground, createImage, createText, type FillSegment, type Gradient, type Slide, type SlideElement } from '../model';
import { EMBEDDED_PHOTOS, EMBEDDED_PHOTO_IDS } from './photos';

export const SLIDE_WIDTH = 1290;
export const SLIDE_HEIGHT = 2796;

export interface TemplateSet {
  name: string;
  category: string;
  slides: Slide[];
}

export interface TemplateCategory {
  key: string;
  label: string;
}

export const TEMPLATE_CATEGORIES: readonly TemplateCategory[] = [
  { key: 'fitness', label: 'Fitness & Sports' },
  { key: 'health', label: 'Health & Wellness' },
  { key: 'food', label: 'Food & Nutrition' },
  { key: 'sleep', label: 'Sleep & Meditation' },
  { key: 'finance', label: 'Finance & Banking' },
  { key: 'business', label: 'Business' },
  { key: 'productivity', label: 'Productivity' },
  { key: 'education', label: 'Education' },
  { key: 'social', label: 'Social & Messaging' },
  { key: 'dating', label: 'Dating' },
  { key: 'entertainment', label: 'Entertainment' },
  { key: 'music', label: 'Music & Audio' },
  { key: 'photography', label: 'Photography' },
  { key: 'travel', label: 'Travel' },
  { key: 'shopping', label: 'Shopping' },
  { key: 'lifestyle', label: 'Lifestyle' },
  { key: 'weather', label: 'Weather' },
  { key: 'news', label: 'News & Reading' },
  { key: 'kids', label: 'Kids & Family' },
  { key: 'utilities', label: 'Utilities & Tools' },
];

// ---- photos ----

const PHOTO_HOST = 'images.unsplash.com';

/** The address of a photo of the public photo service, sized for a slide. */
export function photoUrl(id: string): string {
  return `https://${PHOTO_HOST}/photo-${id}?auto=format&fit=crop&w=1290&h=2796&q=80`;
}

/** An embedded photo's data URL; an unknown id gives an empty source (the placeholder). */
export function embeddedPhoto(id: string): string {
  return EMBEDDED_PHOTOS[id] ?? '';
}

// ---- colours ----

function hex(h: number, s: number, l: number): string {
  const hue = ((h % 360) + 360) % 360;
  const sat = s / 100;
  const light = l / 100;
  const k = (n: number) => (n + hue / 30) % 12;
  const a = sat * Math.min(light, 1 - light);
  const f = (n: number) => light - a * Math.max(-1, Math.min(k(n) - 3, Math.min(9 - k(n), 1)));
  return `#${[f(0), f(8), f(4)]
    .map((v) => Math.round(v * 255).toString(16).padStart(2, '0'))
    .join('')}`;
}

function rgba(h: number, s: number, l: number, alpha: number): string {
  const c = hex(h, s, l);
  const r = parseInt(c.slice(1, 3), 16);
  const g = parseInt(c.slice(3, 5), 16);
  const b = parseInt(c.slice(5, 7), 16);
  return `rgba(${r},${g},${b},${alpha})`;
}

type Look = 'dark' | 'light' | 'bold';

interface Palette {
  bg: [string, string, string];
  headline: string;
  accent: string;
  subtitle: string;
  glow: string;
}

function palette(hue: number, look: Look): Palette {
  if (look === 'light') {
    return {
      bg: [hex(hue, 70, 96), hex(hue + 20, 60, 90), hex(hue + 40, 55, 84)],
      headline: hex(hue, 45, 12),
      accent: hex(hue, 80, 45),
      subtitle: hex(hue, 20, 38),
      glow: rgba(hue, 60, 30, 0.18),
    };
  }
  if (look === 'bold') {
    return {
      bg: [hex(hue, 85, 55), hex(hue + 25, 85, 48), hex(hue + 45, 80, 40)],
      headline: '#ffffff',
      accent: hex(hue + 180, 90, 20),
      subtitle: hex(hue, 90, 92),
      glow: 'rgba(0,0,0,0.3)',
    };
  }
  return {
    bg: [hex(hue, 70, 22), hex(hue + 25, 65, 12), hex(hue + 40, 60, 6)],
    headline: '#ffffff',
    accent: hex(hue, 90, 70),
    subtitle: hex(hue, 35, 78),
    glow: rgba(hue, 85, 55, 0.25),
  };
}

// ---- slide builders ----

type BackgroundKind = 'linear' | 'radial' | 'vstack' | 'hstack' | 'plain';
const BACKGROUND_CYCLE: readonly BackgroundKind[] = ['linear', 'vstack', 'linear', 'radial', 'linear', 'hstack', 'plain'];

function background(p: Palette, kind: BackgroundKind, index: number): SlideElement {
  const [a, b, c] = p.bg;
  if (kind === 'linear' || kind === 'radial') {
    const gradient: Gradient =
      kind === 'linear'
        ? { type: 'linear', angle: 140 + ((index * 15) % 61), stops: [{ color: a, position: 0 }, { color: b, position: 50 }, { color: c, position: 100 }] }
        : { type: 'radial', stops: [{ color: a, position: 0 }, { color: c, position: 100 }] };
    return createBackground({ fill: b, gradient });
  }
  if (kind === 'vstack' || kind === 'hstack') {
    const segments: FillSegment[] =
      kind === 'vstack'
        ? [
            { percent: 60, type: 'linear', color: a, angle: 90, stops: [{ color: a, position: 0 }, { color: b, position: 100 }], opacity: 1 },
            { percent: 40, type: 'solid', color: c, opacity: 1 },
          ]
        : [
            { percent: 55, type: 'solid', color: a, opacity: 1 },
            { percent: 45, type: 'solid', color: b, opacity: 1 },
          ];
    return createBackground({ fill: a, fillStack: { direction: kind === 'vstack' ? 'vertical' : 'horizontal', segments } });
  }
  return createBackground({ fill: b });
}

/** A headline whose last word is coloured with the accent. */
function headline(content: string, p: Palette, y: number, editorial: boolean): SlideElement {
  const start = content.lastIndexOf(' ') + 1;
  const styledRuns = [{ start, end: content.length, fill: p.accent }];
  if (editorial) {
    return createText({
      content, x: 400, y, width: 700, height: 260, fontSize: 96, fontFamily: 'Georgia', fontWeight: 'bold',
      fontStyle: y % 2 === 0 ? 'italic' : 'normal', textAlign: 'left', lineHeight: 1.1, color: p.headline, styledRuns,
    });
  }
  return createText({
    content, x: 645, y, width: 1100, height: 200, fontSize: 108, fontWeight: '900', letterSpacing: -2, color: p.headline, styledRuns,
  });
}

function subtitle(content: string, p: Palette, y: number): SlideElement {
  return createText({ content, x: 645, y, width: 1000, height: 80, fontSize: 56, fontWeight: 'normal', color: p.subtitle });
}

function device(p: Palette, x: number, y: number, width: number, height: number, tilt: number): SlideElement {
  return createImage({
    src: '', x, y, width, height, borderRadius: 40,
    shadow: true, shadowColor: p.glow, shadowBlur: 80, shadowOffsetX: 0, shadowOffsetY: 0,
    rotateX: tilt === 0 ? 0 : 3, rotateY: tilt, anchorX: 'center', anchorY: 'bottom', scaleSize: 'scale',
  });
}

function photo(src: string, fullBleed: boolean): SlideElement {
  return fullBleed
    ? createImage({ src, x: 645, y: 1398, width: 1290, height: 2796, objectFit: 'cover', opacity: 0.4, borderRadius: 0 })
    : createImage({ src, x: 645, y: 800, width: 1200, height: 1400, objectFit: 'cover', opacity: 0.5, borderRadius: 24 });
}

interface SlideText {
  title: string;
  headline: string;
  subtitle: string;
}

/** How a slide is laid out; `photo` is the source of a photo behind the texts, if any. */
function buildSlide(set: string, text: SlideText, p: Palette, index: number, photoSrc: string | null): Slide {
  const elements: SlideElement[] = [background(p, BACKGROUND_CYCLE[index % BACKGROUND_CYCLE.length], index)];
  const layout = index % 5;
  if (photoSrc !== null) elements.push(photo(photoSrc, index % 2 === 1));
  if (layout === 3 && photoSrc === null) {
    // Two screens side by side, slightly turned towards each other.
    elements.push(headline(text.headline, p, 300, false), subtitle(text.subtitle, p, 500));
    elements.push(device(p, 400, 1750, 620, 1340, 6), device(p, 890, 1850, 620, 1340, -6));
  } else if (layout === 2) {
    // Headline only, a bigger screen.
    elements.push(headline(text.headline, p, 280, false));
    elements.push(device(p, 645, 1600, 960, 2000, 0));
  } else if (layout === 4) {
    elements.push(headline(text.headline, p, 330, true), subtitle(text.subtitle, p, 570));
    elements.push(device(p, 645, 1950, 900, 1900, 4));
  } else {
    elements.push(headline(text.headline, p, 300, false), subtitle(text.subtitle, p, 500));
    elements.push(device(p, 645, 1800, 900, 1900, 0));
  }
  return { name: `${set} - ${text.title}`, width: SLIDE_WIDTH, height: SLIDE_HEIGHT, elements };
}

// ---- texts ----

// Slide roles with their texts; `{t}` is the category's subject.
const ROLES: readonly [string, string, string][] = [
  ['Hero', 'Your {t}, made simple', 'Everything you need in one place'],
  ['Track', 'Track every detail', 'See your progress at a glance'],
  ['Insights', 'Insights that matter', 'Know what works and what does not'],
  ['Plan', 'Plan ahead with ease', 'Set goals and reach them faster'],
  ['Reminders', 'Never miss a moment', 'Gentle reminders at the right time'],
  ['Share', 'Better together', 'Invite friends and share your wins'],
  ['Premium', 'Go further with Pro', 'Unlock every feature, no ads'],
];

// The photo sets use their own roles, so a photo set may share its name with another set.
const PHOTO_ROLES: readonly [string, string, string][] = [
  ['Welcome', 'Love your {t} again', 'Designed for real life'],
  ['Discover', 'Discover something new', 'Fresh ideas picked for you'],
  ['Daily', 'A little every day', 'Small steps, big results'],
  ['Together', 'Made for sharing', 'Bring the people you love along'],
];

const SUBJECTS: Record<string, string> = {
  fitness: 'workouts', health: 'health', food: 'meals', sleep: 'nights', finance: 'money', business: 'business',
  productivity: 'day', education: 'learning', social: 'chats', dating: 'matches', entertainment: 'shows',
  music: 'music', photography: 'photos', travel: 'trips', shopping: 'shopping', lifestyle: 'routine',
  weather: 'forecast', news: 'reading', kids: 'family time', utilities: 'phone',
};

// ---- the sets ----

type SetKind = 'embedded' | 'color' | 'photo';
// name, category, slides, hue, look
type SetLine = [string, string, number, number, Look];

const EMBEDDED_SETS: readonly SetLine[] = [
  ['FitLife', 'fitness', 5, 142, 'dark'],
  ['NutriTrack', 'food', 5, 95, 'dark'],
  ['DreamWell', 'sleep', 5, 250, 'dark'],
  ['WealthWise', 'finance', 5, 160, 'dark'],
  ['Chatly', 'social', 5, 215, 'dark'],
  ['FocusFlow', 'productivity', 5, 25, 'dark'],
];

const COLOR_SETS: readonly SetLine[] = [
  ['RunPace', 'fitness', 5, 20, 'dark'], ['GymBeast', 'fitness', 4, 0, 'dark'], ['FitPop', 'fitness', 4, 0, 'bold'], ['RunBurst', 'fitness', 5, 30, 'bold'],
  ['MindCalm', 'health', 6, 175, 'dark'], ['WaterTrack', 'health', 4, 200, 'light'], ['PillRemind', 'health', 5, 340, 'light'],
  ['HeartRate', 'health', 7, 350, 'dark'], ['ZenPulse', 'health', 4, 280, 'dark'], ['CalmWave', 'health', 5, 190, 'light'],
  ['CookBook', 'food', 4, 30, 'light'], ['CalCount', 'food', 6, 110, 'dark'], ['MealJoy', 'food', 5, 45, 'bold'], ['FoodieAI', 'food', 3, 10, 'dark'],
  ['CoinWatch', 'finance', 5, 45, 'dark'], ['SaveSmart', 'finance', 6, 150, 'light'],
  ['InvoiceGo', 'business', 5, 220, 'light'], ['TeamSync', 'business', 6, 235, 'dark'],
  ['TimerPro', 'productivity', 4, 5, 'dark'], ['NoteFlow', 'productivity', 6, 48, 'light'], ['TaskBurst', 'productivity', 5, 265, 'bold'], ['DayPlan', 'productivity', 4, 185, 'light'],
  ['LingoBee', 'education', 7, 50, 'bold'], ['FlashUp', 'education', 3, 300, 'dark'], ['QuizStar', 'education', 4, 260, 'bold'], ['WordPlay', 'education', 6, 130, 'light'],
  ['GroupChat', 'social', 6, 205, 'light'], ['LiveStream', 'social', 5, 330, 'dark'], ['VibeChat', 'social', 5, 285, 'bold'], ['PicVault', 'social', 4, 180, 'dark'],
  ['SparkMatch', 'dating', 6, 345, 'bold'], ['FriendZone', 'dating', 4, 20, 'light'],
  ['StreamBox', 'entertainment', 5, 355, 'dark'], ['GameHub', 'entertainment', 3, 270, 'dark'], ['PlayBox', 'entertainment', 4, 195, 'bold'], ['BeatDrop', 'entertainment', 5, 310, 'dark'],
  ['TuneWave', 'music', 5, 290, 'dark'], ['BeatMaker', 'music', 4, 15, 'bold'],
  ['SnapEdit', 'photography', 6, 240, 'dark'], ['ScanDoc', 'photography', 3, 210, 'light'],
  ['TripMate', 'travel', 5, 190, 'bold'], ['MapGo', 'travel', 6, 140, 'light'],
  ['DealHunt', 'shopping', 5, 25, 'bold'], ['StylePick', 'shopping', 4, 320, 'light'],
  ['HabitLoop', 'lifestyle', 4, 160, 'dark'], ['MoodJournal', 'lifestyle', 5, 40, 'light'], ['MoodRing', 'lifestyle', 5, 275, 'dark'], ['ShopSmart', 'lifestyle', 4, 100, 'bold'],
  ['SkyWatch', 'weather', 5, 205, 'bold'], ['StormAlert', 'weather', 6, 230, 'dark'],
  ['NewsFlow', 'news', 4, 0, 'light'], ['ReadLater', 'news', 6, 35, 'light'],
  ['KidLearn', 'kids', 6, 50, 'bold'], ['StoryTime', 'kids', 4, 265, 'light'], ['TinyTales', 'kids', 6, 330, 'bold'], ['KidWorld', 'kids', 5, 120, 'bold'],
  ['VPNShield', 'utilities', 4, 150, 'dark'], ['CleanUp', 'utilities', 6, 190, 'light'], ['SnapFix', 'utilities', 6, 20, 'dark'], ['ToolKit', 'utilities', 6, 215, 'dark'],
];

// name, category, slides, hue, look, and how many of the slides show a photo.
const PHOTO_SETS: readonly [...SetLine, number][] = [
  ['GymBeast', 'fitness', 4, 10, 'dark', 3], ['PlantChef', 'food', 4, 120, 'dark', 3], ['ZenSleep', 'sleep', 4, 240, 'dark', 3],
  ['CoinStack', 'finance', 4, 45, 'dark', 3], ['ChatCircle', 'social', 4, 200, 'dark', 3], ['StepHero', 'health', 4, 160, 'dark', 3],
  ['BrainSpark', 'education', 4, 275, 'dark', 3], ['Wanderly', 'travel', 4, 190, 'dark', 3], ['StyleDrop', 'shopping', 4, 330, 'dark', 3],
  ['BeatFlow', 'music', 4, 295, 'dark', 3], ['PixelSnap', 'photography', 4, 220, 'dark', 3], ['SkyWatch', 'weather', 4, 205, 'dark', 3],
  ['PulseRead', 'news', 4, 15, 'dark', 3], ['KidVerse', 'kids', 4, 50, 'dark', 3], ['DateSpark', 'dating', 4, 345, 'dark', 3],
  ['TaskPilot', 'productivity', 4, 230, 'dark', 3], ['HomeFlow', 'lifestyle', 4, 30, 'dark', 3], ['BizBoard', 'business', 4, 215, 'dark', 3],
  ['ToolBox', 'utilities', 4, 180, 'dark', 2], ['StreamVibe', 'entertainment', 4, 0, 'dark', 2],
];

// Photo ids of the photo service, one per photo slide of the photo sets, in order.
function servicePhotoId(set: number, slide: number): string {
  const n = 1500000000000 + set * 1000003 + slide * 7717;
  const tail = ((set + 1) * 2654435761 + slide * 40503).toString(16).padStart(12, '0').slice(-12);
  return `${n}-${tail}`;
}

// ---- the two reference slides ----

function mindCalmHero(): Slide {
  return {
    name: 'MindCalm - Hero',
    width: SLIDE_WIDTH,
    height: SLIDE_HEIGHT,
    elements: [
      createBackground({
        fill: '#0d9488',
        gradient: { type: 'linear', angle: 155, stops: [{ color: '#06b6d4', position: 0 }, { color: '#0d9488', position: 50 }, { color: '#065f46', position: 100 }] },
      }),
      createText({
        content: 'Find your inner calm', x: 645, y: 300, width: 1100, height: 200, fontSize: 112, color: '#ffffff',
        textAlign: 'center', fontWeight: '900', letterSpacing: -2, styledRuns: [{ start: 10, end: 20, fill: '#ccfbf1' }],
      }),
      createText({ content: 'Guided meditation for every moment', x: 645, y: 500, width: 1000, height: 80, fontSize: 56, fontWeight: 'normal', color: '#a7f3d0' }),
      createImage({
        src: '', x: 645, y: 1800, width: 900, height: 1900, borderRadius: 40,
        shadow: true, shadowColor: 'rgba(6,182,212,0.25)', shadowBlur: 80, shadowOffsetX: 0, shadowOffsetY: 0,
      }),
    ],
  };
}

function fitPopGetMoving(): Slide {
  return {
    name: 'FitPop - Get Moving',
    width: SLIDE_WIDTH,
    height: SLIDE_HEIGHT,
    elements: [
      createBackground({
        fill: '#ff4b4b',
        fillStack: {
          direction: 'horizontal',
          segments: [
            { percent: 55, type: 'solid', color: '#ff4b4b', opacity: 1 },
            { percent: 45, type: 'solid', color: '#fbbf24', opacity: 1 },
          ],
        },
      }),
      createText({
        content: 'Just start moving', x: 645, y: 300, width: 1100, height: 200, fontSize: 108, color: '#ffffff',
        textAlign: 'center', fontWeight: '900', letterSpacing: -3, styledRuns: [{ start: 5, end: 10, fill: '#450a0a' }],
      }),
      createText({ content: 'Fun workouts that fit your day', x: 645, y: 500, width: 1000, height: 80, fontSize: 56, fontWeight: 'normal', color: '#fff7ed' }),
      createImage({
        src: '', x: 645, y: 1780, width: 900, height: 1900, borderRadius: 40,
        shadow: true, shadowColor: 'rgba(0,0,0,0.3)', shadowBlur: 80, shadowOffsetX: 0, shadowOffsetY: 16,
      }),
    ],
  };
}

const HAND_MADE: Record<string, () => Slide> = {
  'MindCalm:0': mindCalmHero,
  'FitPop:0': fitPopGetMoving,
};

function textFor(role: readonly [string, string, string], category: string): SlideText {
  const subject = SUBJECTS[category] ?? 'app';
  return { title: role[0], headline: role[1].replace('{t}', subject), subtitle: role[2] };
}

function buildSets(): TemplateSet[] {
  const sets: TemplateSet[] = [];
  let embeddedUsed = 0;
  const expand = (line: SetLine, kind: SetKind, photoSlides: number, setIndex: number): TemplateSet => {
    const [name, category, count, hue, look] = line;
    const p = palette(hue, look);
    const roles = kind === 'photo' ? PHOTO_ROLES : ROLES;
    const slides: Slide[] = [];
    for (let i = 0; i < count; i++) {
      const hand = kind === 'color' ? HAND_MADE[`${name}:${i}`] : undefined;
      if (hand) {
        slides.push(hand());
        continue;
      }
      let src: string | null = null;
      if (kind === 'embedded' && i < photoSlides) src = embeddedPhoto(EMBEDDED_PHOTO_IDS[embeddedUsed++] ?? '');
      if (kind === 'photo' && i < photoSlides) src = photoUrl(servicePhotoId(setIndex, i));
      slides.push(buildSlide(name, textFor(roles[i % roles.length], category), p, i, src));
    }
    return { name, category, slides };
  };
  // The embedded-photo sets share the sixteen photos: three for the first four, two for the rest.
  EMBEDDED_SETS.forEach((line, i) => sets.push(expand(line, 'embedded', i < 4 ? 3 : 2, i)));
  COLOR_SETS.forEach((line, i) => sets.push(expand(line, 'color', 0, i)));
  PHOTO_SETS.forEach((line, i) => {
    const [name, category, count, hue, look, photos] = line;
    sets.push(expand([name, category, count, hue, look], 'photo', photos, i));
  });
  return sets;
}

export const TEMPLATE_SETS: readonly TemplateSet[] = buildSets();

// ---- built-in single slides ----

function starter(name: string, hue: number, look: Look, index: number, duo: boolean): Slide {
  const p = palette(hue, look);
  const elements: SlideElement[] = [background(p, BACKGROUND_CYCLE[index % BACKGROUND_CYCLE.length], index)];
  elements.push(headline('Your headline here', p, 300, name.includes('Editorial')), subtitle('One line that sells the feature', p, 460));
  if (duo) elements.push(device(p, 400, 1750, 620, 1340, 6), device(p, 890, 1850, 620, 1340, -6));
  else elements.push(device(p, 645, 1550, 900, 1900, name.includes('Tilt') ? 5 : 0));
  return { name, width: SLIDE_WIDTH, height: SLIDE_HEIGHT, elements };
}

function minimalDark(): Slide {
  return {
    name: 'Minimal Dark',
    width: SLIDE_WIDTH,
    height: SLIDE_HEIGHT,
    elements: [
      createBackground({ fill: '#09090b' }),
      createText({ content: 'Your headline here', x: 645, y: 300, width: 1100, height: 140, fontSize: 108, color: '#fafafa', textAlign: 'center', letterSpacing: -2 }),
      createText({ content: 'One line that sells the feature', x: 645, y: 460, width: 1000, height: 80, fontSize: 56, fontWeight: 'normal', color: '#71717a' }),
      createImage({
        src: '', x: 645, y: 1550, width: 900, height: 1900, borderRadius: 40,
        shadow: true, shadowColor: 'rgba(255,255,255,0.06)', shadowBlur: 60, shadowOffsetX: 0, shadowOffsetY: 0,
      }),
    ],
  };
}

const STARTERS: readonly [string, number, Look, boolean][] = [
  ['Minimal Light', 220, 'light', false], ['Sunset Glow', 20, 'bold', false], ['Deep Purple', 270, 'dark', false],
  ['Ocean Depth', 205, 'dark', false], ['Emerald Forest', 150, 'dark', false], ['Split Noir', 0, 'dark', false],
  ['Coral Breeze', 10, 'light', false], ['Neon Glow', 300, 'dark', false], ['Editorial Clean', 40, 'light', false],
  ['Duo Screens', 230, 'dark', true], ['Midnight Teal', 180, 'dark', false], ['Warm Tilt', 30, 'bold', false],
  ['Dark Editorial', 45, 'dark', false], ['Olive Fresh', 80, 'light', false], ['Navy Split', 225, 'dark', false],
  ['Aurora Tilt', 160, 'dark', false], ['Rose Duo', 340, 'bold', true],
];

export const BUILTIN_TEMPLATES: readonly Slide[] = [
  minimalDark(),
  ...STARTERS.map(([name, hue, look, duo], i) => starter(name, hue, look, i, duo)),
];

/** A fresh document for a new project: one copy of the first built-in template. */
export function starterDocument(): Slide[] {
  return [structuredClone(BUILTIN_TEMPLATES[0])];
}

/** Categories in the order in which they first occur among the sets (the chooser's order). */
export function categoriesInLibraryOrder(sets: readonly TemplateSet[] = TEMPLATE_SETS): string[] {
  const seen: string[] = [];
  for (const set of sets) if (!seen.includes(set.category)) seen.push(set.category);
  return seen;
}

/** Every image source of a list of slides (photos only; placeholders have none). */
export function slideSources(slides: readonly Slide[]): string[] {
  const out = new Set<string>();
  for (const slide of slides)
    for (const el of slide.elements) {
      const src = (el.props as Record<string, unknown>).src;
      if (el.type === 'image' && typeof src === 'string' && src !== '') out.add(src);
    }
  return [...out];
}
