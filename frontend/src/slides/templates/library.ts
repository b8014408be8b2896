// The built-in slide library: single starter slides and complete screenshot sets for sample
// apps. Each set is a one-line description (name, category, hue, look, and a layout and a
// background letter per slide) that the slide builders below expand with the element
// factories, so every element carries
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

// Each slide of a set is described by one letter for its layout and one for its background
// (the set lines below), so the library's mix of designs is written down, not derived.
//
// Layouts (images + texts): A device, headline and subtitle; G the same with an editorial
// headline; B device and headline; W two devices, headline and subtitle; T two devices and
// headline; P photo, device, headline and subtitle; Q photo, device and headline; R photo, two
// devices, headline and subtitle. The photo layouts are the slides that show a photo.
type LayoutCode = 'A' | 'G' | 'B' | 'W' | 'T' | 'P' | 'Q' | 'R';
const PHOTO_LAYOUTS = 'PQR';

// Backgrounds: l linear gradient, r radial gradient, v vertical fill stack of solid bands,
// w vertical fill stack with a linear band, h horizontal fill stack, p plain fill.
type BackgroundCode = 'l' | 'r' | 'v' | 'w' | 'h' | 'p';

function background(p: Palette, kind: BackgroundCode, index: number): SlideElement {
  const [a, b, c] = p.bg;
  if (kind === 'l' || kind === 'r') {
    const gradient: Gradient =
      kind === 'l'
        ? { type: 'linear', angle: 140 + ((index * 15) % 61), stops: [{ color: a, position: 0 }, { color: b, position: 50 }, { color: c, position: 100 }] }
        : { type: 'radial', stops: [{ color: a, position: 0 }, { color: c, position: 100 }] };
    return createBackground({ fill: b, gradient });
  }
  if (kind === 'v' || kind === 'w' || kind === 'h') {
    const segments: FillSegment[] =
      kind === 'w'
        ? [
            { percent: 60, type: 'linear', color: a, angle: 90, stops: [{ color: a, position: 0 }, { color: b, position: 100 }], opacity: 1 },
            { percent: 40, type: 'solid', color: c, opacity: 1 },
          ]
        : kind === 'v'
          ? [
              { percent: 62, type: 'solid', color: a, opacity: 1 },
              { percent: 38, type: 'solid', color: c, opacity: 1 },
            ]
          : [
              { percent: 55, type: 'solid', color: a, opacity: 1 },
              { percent: 45, type: 'solid', color: b, opacity: 1 },
            ];
    return createBackground({ fill: a, fillStack: { direction: kind === 'h' ? 'horizontal' : 'vertical', segments } });
  }
  return createBackground({ fill: b });
}

interface Style {
  p: Palette;
  headlineSize: number;
  letterSpacing: number;
  glowBlur: number;
}

function styleOf(p: Palette, look: Look, setIndex: number): Style {
  return {
    p,
    headlineSize: setIndex % 2 === 0 ? 108 : 112,
    letterSpacing: look === 'bold' ? -3 : -2,
    glowBlur: look === 'light' ? 60 : look === 'bold' ? 100 : 80,
  };
}

/** A headline whose last word is coloured with the accent. */
function headline(content: string, st: Style, y: number, editorial: boolean): SlideElement {
  const start = content.lastIndexOf(' ') + 1;
  const styledRuns = [{ start, end: content.length, fill: st.p.accent }];
  if (editorial) {
    return createText({
      content, x: 400, y, width: 700, height: 260, fontSize: 96, fontFamily: 'Georgia', fontWeight: 'bold',
      fontStyle: y % 2 === 0 ? 'italic' : 'normal', textAlign: 'left', lineHeight: 1.1, color: st.p.headline, styledRuns,
    });
  }
  return createText({
    content, x: 645, y, width: 1100, height: 200, fontSize: st.headlineSize, fontWeight: '900', letterSpacing: st.letterSpacing,
    color: st.p.headline, styledRuns,
  });
}

function subtitle(content: string, st: Style, y: number, fontSize = 56): SlideElement {
  return createText({ content, x: 645, y, width: 1000, height: 80, fontSize, fontWeight: 'normal', color: st.p.subtitle });
}

function device(st: Style, x: number, y: number, width: number, height: number, tilt: number): SlideElement {
  return createImage({
    src: '', x, y, width, height, borderRadius: width < 900 ? 36 : 40,
    shadow: true, shadowColor: st.p.glow, shadowBlur: st.glowBlur, shadowOffsetX: 0, shadowOffsetY: 0,
    rotateX: tilt === 0 ? 0 : Math.abs(tilt) > 4 ? 4 : 3, rotateY: tilt, anchorX: 'center', anchorY: 'bottom', scaleSize: 'scale',
  });
}

/** Two screens side by side, slightly turned towards each other. */
function devicePair(st: Style, y: number): SlideElement[] {
  return [device(st, 400, y, 620, 1340, 6), device(st, 890, y + 100, 620, 1340, -6)];
}

function photo(src: string, fullBleed: boolean, index: number): SlideElement {
  return fullBleed
    ? createImage({ src, x: 645, y: 1398, width: 1290, height: 2796, objectFit: 'cover', opacity: 0.4, borderRadius: 0 })
    : createImage({ src, x: 645, y: 800, width: 1200, height: 1400, objectFit: 'cover', opacity: [0.4, 0.5, 0.6][index % 3], borderRadius: 24 });
}

interface SlideText {
  title: string;
  headline: string;
  subtitle: string;
}

/** One slide of a set; `photoSrc` is the photo behind the texts of the photo layouts. */
function buildSlide(set: string, text: SlideText, st: Style, index: number, layout: LayoutCode, bg: BackgroundCode, photoSrc: string): Slide {
  const elements: SlideElement[] = [background(st.p, bg, index)];
  if (PHOTO_LAYOUTS.includes(layout)) elements.push(photo(photoSrc, index % 2 === 1, index));
  switch (layout) {
    case 'A':
    case 'P':
      elements.push(headline(text.headline, st, 300, false), subtitle(text.subtitle, st, 500));
      elements.push(device(st, 645, 1800, 900, 1900, 0));
      break;
    case 'G':
      elements.push(headline(text.headline, st, 330, true), subtitle(text.subtitle, st, 570, 50));
      elements.push(device(st, 645, 1950, 900, 1900, 4));
      break;
    case 'B':
    case 'Q':
      // Headline only, a bigger screen.
      elements.push(headline(text.headline, st, 280, false));
      elements.push(device(st, 645, 1600, 960, 2000, 0));
      break;
    case 'W':
      elements.push(headline(text.headline, st, 300, false), subtitle(text.subtitle, st, 500, 48));
      elements.push(...devicePair(st, 1750));
      break;
    case 'T':
      elements.push(headline(text.headline, st, 260, false));
      elements.push(...devicePair(st, 1650));
      break;
    case 'R':
      elements.push(headline(text.headline, st, 300, false), subtitle(text.subtitle, st, 480, 48));
      elements.push(...devicePair(st, 1800));
      break;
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
// name, category, hue, look, then one layout letter and one background letter per slide
// (see the slide builders); the number of letters is the number of slides.
type SetLine = [string, string, number, Look, string, string];

const EMBEDDED_SETS: readonly SetLine[] = [
  ['FitLife', 'fitness', 142, 'dark', 'PPPAB', 'lvlpl'],
  ['NutriTrack', 'food', 95, 'dark', 'QPPAG', 'rlvlp'],
  ['DreamWell', 'sleep', 250, 'dark', 'PPPAB', 'lhlvl'],
  ['WealthWise', 'finance', 160, 'dark', 'PQPAW', 'plvlr'],
  ['Chatly', 'social', 215, 'dark', 'PPABA', 'lplvl'],
  ['FocusFlow', 'productivity', 25, 'dark', 'PRABA', 'wlplv'],
];

const COLOR_SETS: readonly SetLine[] = [
  ['RunPace', 'fitness', 20, 'dark', 'TABAA', 'llllp'], ['GymBeast', 'fitness', 0, 'dark', 'GABA', 'vlrl'], ['FitPop', 'fitness', 0, 'bold', 'AWBA', 'hpvl'], ['RunBurst', 'fitness', 30, 'bold', 'ABAAB', 'lvlpl'],
  ['MindCalm', 'health', 175, 'dark', 'AGABAW', 'lhrlvl'], ['WaterTrack', 'health', 200, 'light', 'ABAA', 'plvl'], ['PillRemind', 'health', 340, 'light', 'BATAB', 'pllvl'],
  ['HeartRate', 'health', 350, 'dark', 'AGABAAW', 'plrlvlh'], ['ZenPulse', 'health', 280, 'dark', 'ABAB', 'lplv'], ['CalmWave', 'health', 190, 'light', 'AAGAB', 'lplvl'],
  ['CookBook', 'food', 30, 'light', 'AABA', 'rlwl'], ['CalCount', 'food', 110, 'dark', 'WABAAB', 'plvllp'], ['MealJoy', 'food', 45, 'bold', 'AGABA', 'vlhll'], ['FoodieAI', 'food', 10, 'dark', 'ABA', 'vpl'],
  ['CoinWatch', 'finance', 45, 'dark', 'TABAW', 'rllvl'], ['SaveSmart', 'finance', 150, 'light', 'ABAAGB', 'plvlpl'],
  ['InvoiceGo', 'business', 220, 'light', 'AABAA', 'rlvlh'], ['TeamSync', 'business', 235, 'dark', 'WABABA', 'lplvll'],
  ['TimerPro', 'productivity', 5, 'dark', 'GAAB', 'plvr'], ['NoteFlow', 'productivity', 48, 'light', 'ABAWAA', 'llplvl'], ['TaskBurst', 'productivity', 265, 'bold', 'BATAB', 'hlplv'], ['DayPlan', 'productivity', 185, 'light', 'AGAB', 'lrlv'],
  ['LingoBee', 'education', 50, 'bold', 'AABAWAB', 'lplwlvl'], ['FlashUp', 'education', 300, 'dark', 'AAG', 'plv'], ['QuizStar', 'education', 260, 'bold', 'BAAB', 'lplr'], ['WordPlay', 'education', 130, 'light', 'AABAWA', 'lhlvlp'],
  ['GroupChat', 'social', 205, 'light', 'BAGAAB', 'lvllpl'], ['LiveStream', 'social', 330, 'dark', 'ATABA', 'vlrlp'], ['VibeChat', 'social', 285, 'bold', 'ABAWA', 'lvlhl'], ['PicVault', 'social', 180, 'dark', 'BAGA', 'plvl'],
  ['SparkMatch', 'dating', 345, 'bold', 'BAABAA', 'rlvlpl'], ['FriendZone', 'dating', 20, 'light', 'BAGA', 'lvlp'],
  ['StreamBox', 'entertainment', 355, 'dark', 'BAWAB', 'lhlvl'], ['GameHub', 'entertainment', 270, 'dark', 'AAT', 'plr'], ['PlayBox', 'entertainment', 195, 'bold', 'ABAB', 'lvlp'], ['BeatDrop', 'entertainment', 310, 'dark', 'AAGAB', 'lwlvl'],
  ['TuneWave', 'music', 290, 'dark', 'AWABA', 'plvlr'], ['BeatMaker', 'music', 15, 'bold', 'ABAG', 'lplv'],
  ['SnapEdit', 'photography', 240, 'dark', 'ABAABA', 'lhlplv'], ['ScanDoc', 'photography', 210, 'light', 'WAB', 'llr'],
  ['TripMate', 'travel', 190, 'bold', 'AABAT', 'lvpll'], ['MapGo', 'travel', 140, 'light', 'ABAGAB', 'vlplhl'],
  ['DealHunt', 'shopping', 25, 'bold', 'AAWAB', 'vlplr'], ['StylePick', 'shopping', 320, 'light', 'ABAA', 'lvlp'],
  ['HabitLoop', 'lifestyle', 160, 'dark', 'GABA', 'llvl'], ['MoodJournal', 'lifestyle', 40, 'light', 'WABAA', 'plhlv'], ['MoodRing', 'lifestyle', 275, 'dark', 'BAGAB', 'lrlpl'], ['ShopSmart', 'lifestyle', 100, 'bold', 'AABA', 'vlwl'],
  ['SkyWatch', 'weather', 205, 'bold', 'TABAW', 'plvlr'], ['StormAlert', 'weather', 230, 'dark', 'ABAABA', 'lplvlh'],
  ['NewsFlow', 'news', 0, 'light', 'GABA', 'lvlp'], ['ReadLater', 'news', 35, 'light', 'ABAWAB', 'lvlpll'],
  ['KidLearn', 'kids', 50, 'bold', 'AAGABA', 'rvlpll'], ['StoryTime', 'kids', 265, 'light', 'ABAW', 'vlpl'], ['TinyTales', 'kids', 330, 'bold', 'ABATAB', 'hlvlrl'], ['KidWorld', 'kids', 120, 'bold', 'AGABA', 'plvlp'],
  ['VPNShield', 'utilities', 150, 'dark', 'ABAA', 'lvll'], ['CleanUp', 'utilities', 190, 'light', 'BAWABA', 'wlpvlr'], ['SnapFix', 'utilities', 20, 'dark', 'GABAAB', 'lhlvlp'], ['ToolKit', 'utilities', 215, 'dark', 'AAWBAA', 'llvlpl'],
];

const PHOTO_SETS: readonly SetLine[] = [
  ['GymBeast', 'fitness', 10, 'dark', 'PPPG', 'rlvl'], ['PlantChef', 'food', 120, 'dark', 'PQPA', 'plvl'], ['ZenSleep', 'sleep', 240, 'dark', 'PPPB', 'hlpl'],
  ['CoinStack', 'finance', 45, 'dark', 'PQPA', 'vlrl'], ['ChatCircle', 'social', 200, 'dark', 'PPPT', 'plvl'], ['StepHero', 'health', 160, 'dark', 'PPQA', 'lplv'],
  ['BrainSpark', 'education', 275, 'dark', 'PPPB', 'lhlp'], ['Wanderly', 'travel', 190, 'dark', 'PPPA', 'lvlr'], ['StyleDrop', 'shopping', 330, 'dark', 'QPPA', 'lplv'],
  ['BeatFlow', 'music', 295, 'dark', 'PPPB', 'llvp'], ['PixelSnap', 'photography', 220, 'dark', 'PQPA', 'llrl'], ['SkyWatch', 'weather', 205, 'dark', 'PPPA', 'vpll'],
  ['PulseRead', 'news', 15, 'dark', 'RPPB', 'hlvl'], ['KidVerse', 'kids', 50, 'dark', 'PPQA', 'plwl'], ['DateSpark', 'dating', 345, 'dark', 'PPPW', 'vlpl'],
  ['TaskPilot', 'productivity', 230, 'dark', 'PPQA', 'rlvl'], ['HomeFlow', 'lifestyle', 30, 'dark', 'PPPB', 'plvl'], ['BizBoard', 'business', 215, 'dark', 'PPPA', 'hlpl'],
  ['ToolBox', 'utilities', 180, 'dark', 'QPGA', 'vlrl'], ['StreamVibe', 'entertainment', 0, 'dark', 'PPBA', 'plvl'],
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
  const expand = (line: SetLine, kind: SetKind, kindIndex: number): TemplateSet => {
    const [name, category, hue, look, layouts, backgrounds] = line;
    const st = styleOf(palette(hue, look), look, sets.length);
    const roles = kind === 'photo' ? PHOTO_ROLES : ROLES;
    const slides: Slide[] = [];
    for (let i = 0; i < layouts.length; i++) {
      const hand = kind === 'color' ? HAND_MADE[`${name}:${i}`] : undefined;
      if (hand) {
        slides.push(hand());
        continue;
      }
      const layout = layouts[i] as LayoutCode;
      let src = '';
      if (PHOTO_LAYOUTS.includes(layout)) {
        // The photo sets' photos come from the photo service; the first sets carry theirs.
        src = kind === 'photo' ? photoUrl(servicePhotoId(kindIndex, i)) : embeddedPhoto(EMBEDDED_PHOTO_IDS[embeddedUsed++] ?? '');
      }
      slides.push(buildSlide(name, textFor(roles[i % roles.length], category), st, i, layout, backgrounds[i] as BackgroundCode, src));
    }
    return { name, category, slides };
  };
  EMBEDDED_SETS.forEach((line, i) => sets.push(expand(line, 'embedded', i)));
  COLOR_SETS.forEach((line, i) => sets.push(expand(line, 'color', i)));
  PHOTO_SETS.forEach((line, i) => sets.push(expand(line, 'photo', i)));
  return sets;
}

export const TEMPLATE_SETS: readonly TemplateSet[] = buildSets();

// ---- built-in single slides ----

// The starters' backgrounds, in turn.
const STARTER_BACKGROUNDS = 'lvlrlhp';

function starter(name: string, hue: number, look: Look, index: number, duo: boolean): Slide {
  const st = styleOf(palette(hue, look), look, 0);
  const elements: SlideElement[] = [background(st.p, STARTER_BACKGROUNDS[index % STARTER_BACKGROUNDS.length] as BackgroundCode, index)];
  elements.push(headline('Your headline here', st, 300, name.includes('Editorial')), subtitle('One line that sells the feature', st, 460));
  if (duo) elements.push(...devicePair(st, 1750));
  else elements.push(device(st, 645, 1550, 900, 1900, name.includes('Tilt') ? 5 : 0));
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
