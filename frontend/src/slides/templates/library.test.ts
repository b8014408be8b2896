import { describe, expect, it } from 'vitest';
import { BACKGROUND_DEFAULTS, IMAGE_DEFAULTS, TEXT_DEFAULTS, type Slide } from '../model';
import {
  BUILTIN_TEMPLATES,
  TEMPLATE_CATEGORIES,
  TEMPLATE_SETS,
  categoriesInLibraryOrder,
  photoUrl,
  starterDocument,
} from './library';
import { EMBEDDED_PHOTOS } from './photos';

const PER_CATEGORY: Record<string, string> = {
  fitness: 'FitLife 5, RunPace 5, GymBeast 4, FitPop 4, RunBurst 5, GymBeast 4',
  health: 'MindCalm 6, WaterTrack 4, PillRemind 5, HeartRate 7, ZenPulse 4, CalmWave 5, StepHero 4',
  food: 'NutriTrack 5, CookBook 4, CalCount 6, MealJoy 5, FoodieAI 3, PlantChef 4',
  sleep: 'DreamWell 5, ZenSleep 4',
  finance: 'WealthWise 5, CoinWatch 5, SaveSmart 6, CoinStack 4',
  business: 'InvoiceGo 5, TeamSync 6, BizBoard 4',
  productivity: 'FocusFlow 5, TimerPro 4, NoteFlow 6, TaskBurst 5, DayPlan 4, TaskPilot 4',
  education: 'LingoBee 7, FlashUp 3, QuizStar 4, WordPlay 6, BrainSpark 4',
  social: 'Chatly 5, GroupChat 6, LiveStream 5, VibeChat 5, PicVault 4, ChatCircle 4',
  dating: 'SparkMatch 6, FriendZone 4, DateSpark 4',
  entertainment: 'StreamBox 5, GameHub 3, PlayBox 4, BeatDrop 5, StreamVibe 4',
  music: 'TuneWave 5, BeatMaker 4, BeatFlow 4',
  photography: 'SnapEdit 6, ScanDoc 3, PixelSnap 4',
  travel: 'TripMate 5, MapGo 6, Wanderly 4',
  shopping: 'DealHunt 5, StylePick 4, StyleDrop 4',
  lifestyle: 'HabitLoop 4, MoodJournal 5, MoodRing 5, ShopSmart 4, HomeFlow 4',
  weather: 'SkyWatch 5, StormAlert 6, SkyWatch 4',
  news: 'NewsFlow 4, ReadLater 6, PulseRead 4',
  kids: 'KidLearn 6, StoryTime 4, TinyTales 6, KidWorld 5, KidVerse 4',
  utilities: 'VPNShield 4, CleanUp 6, SnapFix 6, ToolKit 6, ToolBox 4',
};

const find = (name: string): Slide => {
  const slide = TEMPLATE_SETS.flatMap((s) => s.slides).find((s) => s.name === name);
  if (!slide) throw new Error(`no slide ${name}`);
  return slide;
};

describe('template library', () => {
  it('has 86 sets in 20 categories with 405 slides, all 1290x2796 and uniquely named', () => {
    expect(TEMPLATE_SETS).toHaveLength(86);
    expect(TEMPLATE_CATEGORIES).toHaveLength(20);
    expect(new Set(TEMPLATE_SETS.map((s) => s.category)).size).toBe(20);
    const slides = TEMPLATE_SETS.flatMap((s) => s.slides);
    expect(slides).toHaveLength(405);
    expect(new Set(slides.map((s) => s.name)).size).toBe(405);
    for (const set of TEMPLATE_SETS)
      for (const slide of set.slides) {
        expect(slide.name.startsWith(`${set.name} - `)).toBe(true);
        expect([slide.width, slide.height]).toEqual([1290, 2796]);
        expect(slide.elements[0].type).toBe('background');
        expect(slide.elements.filter((e) => e.type === 'background')).toHaveLength(1);
      }
  });

  it('lists the sets of each category in order with their slide counts', () => {
    for (const { key } of TEMPLATE_CATEGORIES) {
      const actual = TEMPLATE_SETS.filter((s) => s.category === key)
        .map((s) => `${s.name} ${s.slides.length}`)
        .join(', ');
      expect(actual, key).toBe(PER_CATEGORY[key]);
    }
  });

  it('puts the embedded-photo sets first and the photo-service sets last', () => {
    expect(TEMPLATE_SETS.slice(0, 6).map((s) => s.name)).toEqual(['FitLife', 'NutriTrack', 'DreamWell', 'WealthWise', 'Chatly', 'FocusFlow']);
    expect(TEMPLATE_SETS.slice(66).map((s) => s.name)).toEqual([
      'GymBeast', 'PlantChef', 'ZenSleep', 'CoinStack', 'ChatCircle', 'StepHero', 'BrainSpark', 'Wanderly', 'StyleDrop', 'BeatFlow',
      'PixelSnap', 'SkyWatch', 'PulseRead', 'KidVerse', 'DateSpark', 'TaskPilot', 'HomeFlow', 'BizBoard', 'ToolBox', 'StreamVibe',
    ]);
    expect(categoriesInLibraryOrder().slice(0, 7)).toEqual(['fitness', 'food', 'sleep', 'finance', 'social', 'productivity', 'health']);
  });

  it('refers 16 times to the embedded photos and 58 times to the photo service', () => {
    const srcs = TEMPLATE_SETS.flatMap((s) => s.slides)
      .flatMap((s) => s.elements)
      .filter((e) => e.type === 'image')
      .map((e) => String(e.props.src));
    const embedded = srcs.filter((s) => s.startsWith('data:image/jpeg;base64,'));
    expect(embedded).toHaveLength(16);
    expect(new Set(embedded).size).toBe(16);
    expect(new Set(embedded)).toEqual(new Set(Object.values(EMBEDDED_PHOTOS)));
    const remote = srcs.filter((s) => s.startsWith('https://'));
    expect(remote).toHaveLength(58);
    for (const url of remote) expect(url).toMatch(/^https:\/\/[a-z.]+\/photo-\d+-[0-9a-f]{12}\?auto=format&fit=crop&w=1290&h=2796&q=80$/);
    expect(photoUrl('1-abc')).toBe('https://images.unsplash.com/photo-1-abc?auto=format&fit=crop&w=1290&h=2796&q=80');
  });

  const slides = TEMPLATE_SETS.flatMap((s) => s.slides);
  const count = (keys: string[]) => {
    const out: Record<string, number> = {};
    for (const k of keys) out[k] = (out[k] ?? 0) + 1;
    return out;
  };
  const texts = (type: 'headline' | 'subtitle') =>
    slides.flatMap((s) => s.elements.filter((e) => e.type === 'text')).filter((e) => (Number(e.props.fontSize) >= 80) === (type === 'headline'));

  it('mixes the layouts as designed: images + texts per slide', () => {
    const shape = (s: Slide) => `${s.elements.filter((e) => e.type === 'image').length}+${s.elements.filter((e) => e.type === 'text').length}`;
    expect(count(slides.map(shape))).toEqual({ '1+2': 210, '1+1': 89, '2+2': 84, '2+1': 20, '3+2': 2 });
    // Every photo sits behind the texts, right after the background.
    for (const s of slides)
      for (const [i, e] of s.elements.entries())
        if (e.type === 'image' && e.props.src !== '') expect(i, s.name).toBe(1);
  });

  it('mixes the backgrounds as designed', () => {
    const kind = (s: Slide) => {
      const bg = s.elements[0].props;
      if (bg.gradient) return (bg.gradient as { type: string }).type;
      const stack = bg.fillStack as { direction: string; segments: { type: string }[] } | undefined;
      if (stack) return `${stack.direction}${stack.segments.some((seg) => seg.type === 'linear') ? ' with a linear band' : ''}`;
      return 'plain';
    };
    expect(count(slides.map(kind))).toEqual({ linear: 209, radial: 28, vertical: 75, 'vertical with a linear band': 7, horizontal: 20, plain: 66 });
    for (const s of slides) {
      const g = s.elements[0].props.gradient as { type: string; angle?: number } | null;
      if (g?.type === 'linear') expect(g.angle! >= 140 && g.angle! <= 200, `${s.name} ${g.angle}`).toBe(true);
    }
  });

  it('sizes headlines mostly 108 and 112 and subtitles mostly 56', () => {
    const headlines = texts('headline');
    const sizes = count(headlines.map((e) => String(e.props.fontSize)));
    expect(Object.keys(sizes).every((k) => Number(k) >= 96 && Number(k) <= 112), JSON.stringify(sizes)).toBe(true);
    expect(sizes['108'] > headlines.length / 3 && sizes['112'] > headlines.length / 3, JSON.stringify(sizes)).toBe(true);
    for (const h of headlines) {
      expect(h.props.fontWeight === '900' || h.props.fontFamily === 'Georgia', JSON.stringify(h.props)).toBe(true);
      expect(Number(h.props.y) >= 250 && Number(h.props.y) <= 350).toBe(true);
      expect(h.props.styledRuns).toHaveLength(1);
    }
    const editorial = headlines.filter((h) => h.props.fontFamily === 'Georgia');
    expect(editorial.length).toBeGreaterThan(0);
    for (const h of editorial) expect(h.props).toMatchObject({ x: 400, width: 700, textAlign: 'left', lineHeight: 1.1 });
    const subtitles = texts('subtitle');
    const subSizes = count(subtitles.map((e) => String(e.props.fontSize)));
    expect(Object.keys(subSizes).sort(), JSON.stringify(subSizes)).toEqual(['48', '50', '56']);
    expect(subSizes['56']).toBeGreaterThan(subtitles.length * 0.8);
    for (const t of subtitles) expect(Number(t.props.y) >= 450 && Number(t.props.y) <= 570).toBe(true);
  });

  it('draws device placeholders and photos within the designed ranges', () => {
    for (const s of slides)
      for (const e of s.elements.filter((x) => x.type === 'image')) {
        const p = e.props;
        if (p.src === '') {
          expect([36, 40], s.name).toContain(p.borderRadius);
          expect(Number(p.shadowBlur) >= 60 && Number(p.shadowBlur) <= 100).toBe(true);
          expect(Math.abs(Number(p.rotateY ?? 0))).toBeLessThanOrEqual(6);
          expect([0, 3, 4]).toContain(p.rotateX ?? 0);
        } else if (p.width === 1290) {
          expect(p).toMatchObject({ x: 645, y: 1398, height: 2796, objectFit: 'cover', opacity: 0.4, borderRadius: 0 });
        } else {
          expect(p).toMatchObject({ x: 645, y: 800, width: 1200, height: 1400, objectFit: 'cover', borderRadius: 24 });
          expect([0.4, 0.5, 0.6]).toContain(p.opacity);
        }
      }
  });

  it('holds "MindCalm - Hero" exactly', () => {
    const s = find('MindCalm - Hero');
    expect(s.elements.map((e) => e.type)).toEqual(['background', 'text', 'text', 'image']);
    const [bg, h, sub, img] = s.elements.map((e) => e.props);
    expect(bg).toEqual({
      ...BACKGROUND_DEFAULTS,
      fill: '#0d9488',
      gradient: { type: 'linear', angle: 155, stops: [{ color: '#06b6d4', position: 0 }, { color: '#0d9488', position: 50 }, { color: '#065f46', position: 100 }] },
    });
    expect(h).toEqual({
      ...TEXT_DEFAULTS, content: 'Find your inner calm', x: 645, y: 300, width: 1100, height: 200, fontSize: 112, color: '#ffffff',
      textAlign: 'center', fontWeight: '900', letterSpacing: -2, styledRuns: [{ start: 10, end: 20, fill: '#ccfbf1' }],
    });
    expect(sub).toEqual({ ...TEXT_DEFAULTS, content: 'Guided meditation for every moment', x: 645, y: 500, width: 1000, height: 80, fontSize: 56, fontWeight: 'normal', color: '#a7f3d0' });
    expect(img).toEqual({
      ...IMAGE_DEFAULTS, x: 645, y: 1800, width: 900, height: 1900, borderRadius: 40,
      shadow: true, shadowColor: 'rgba(6,182,212,0.25)', shadowBlur: 80, shadowOffsetX: 0, shadowOffsetY: 0,
    });
  });

  it('holds "FitPop - Get Moving" exactly where the library fixes it', () => {
    const s = find('FitPop - Get Moving');
    const [bg, h] = s.elements.map((e) => e.props);
    expect(bg.fill).toBe('#ff4b4b');
    expect(bg.fillStack).toEqual({
      direction: 'horizontal',
      segments: [{ percent: 55, type: 'solid', color: '#ff4b4b', opacity: 1 }, { percent: 45, type: 'solid', color: '#fbbf24', opacity: 1 }],
    });
    expect(h.content).toBe('Just start moving');
    expect(h.styledRuns).toEqual([{ start: 5, end: 10, fill: '#450a0a' }]);
    const img = s.elements.find((e) => e.type === 'image')!.props;
    expect(img).toMatchObject({ src: '', x: 645, y: 1780, width: 900, height: 1900, borderRadius: 40, shadow: true, shadowColor: 'rgba(0,0,0,0.3)', shadowBlur: 80, shadowOffsetY: 16 });
  });

  it('has 18 built-in slides led by "Minimal Dark"', () => {
    expect(BUILTIN_TEMPLATES.map((t) => t.name)).toEqual([
      'Minimal Dark', 'Minimal Light', 'Sunset Glow', 'Deep Purple', 'Ocean Depth', 'Emerald Forest', 'Split Noir', 'Coral Breeze', 'Neon Glow',
      'Editorial Clean', 'Duo Screens', 'Midnight Teal', 'Warm Tilt', 'Dark Editorial', 'Olive Fresh', 'Navy Split', 'Aurora Tilt', 'Rose Duo',
    ]);
    const [bg, h, sub, img] = BUILTIN_TEMPLATES[0].elements.map((e) => e.props);
    expect(bg).toEqual({ ...BACKGROUND_DEFAULTS, fill: '#09090b' });
    expect(h).toEqual({ ...TEXT_DEFAULTS, content: 'Your headline here', x: 645, y: 300, width: 1100, height: 140, fontSize: 108, color: '#fafafa', textAlign: 'center', letterSpacing: -2 });
    expect(sub).toEqual({ ...TEXT_DEFAULTS, content: 'One line that sells the feature', x: 645, y: 460, width: 1000, height: 80, fontSize: 56, fontWeight: 'normal', color: '#71717a' });
    expect(img).toEqual({ ...IMAGE_DEFAULTS, x: 645, y: 1550, width: 900, height: 1900, borderRadius: 40, shadow: true, shadowColor: 'rgba(255,255,255,0.06)', shadowBlur: 60, shadowOffsetX: 0, shadowOffsetY: 0 });
  });

  it('gives each new document its own copy of "Minimal Dark"', () => {
    const a = starterDocument();
    a[0].elements[1].props.content = 'changed';
    expect(starterDocument()[0].elements[1].props.content).toBe('Your headline here');
    expect(BUILTIN_TEMPLATES[0].elements[1].props.content).toBe('Your headline here');
  });
});
