// The installed font families, asked of the back end once per page and declared to the page
// as local() faces, so the canvas can draw with any of them by name.
import { createSignal } from 'solid-js';
import { invoke } from '../../shell';
import { systemFontRules } from './panelLogic';

const [systemFonts, setSystemFonts] = createSignal<string[]>([]);
export { systemFonts };

let started: Promise<string[]> | null = null;

/** Loads the list and adds the font rules once; a failing command leaves the list empty. */
export function registerSystemFonts(): Promise<string[]> {
  started ??= invoke<unknown>('cmd_list_system_fonts')
    .then((reply) => (Array.isArray(reply) ? reply.filter((f): f is string => typeof f === 'string' && f !== '') : []))
    .catch(() => [] as string[])
    .then((families) => {
      setSystemFonts(families);
      if (families.length > 0 && !document.head.querySelector('style[data-system-fonts]')) {
        const style = document.createElement('style');
        style.setAttribute('data-system-fonts', '');
        style.textContent = systemFontRules(families);
        document.head.appendChild(style);
      }
      return families;
    });
  return started;
}

/** Forgets the loaded list (tests). */
export function resetSystemFontsForTest(): void {
  started = null;
  setSystemFonts([]);
  document.head.querySelector('style[data-system-fonts]')?.remove();
}
