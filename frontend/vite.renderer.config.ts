// Builds renderer.html: the slide drawing code (src/slides/canvasEngine.ts, with the
// renderer's options) as one self-contained page that the back end embeds and opens in a
// headless browser. The page loads nothing else, so the script is inlined.
//
//   npx vite build --config vite.renderer.config.ts [--outDir <folder>]
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { defineConfig, type Plugin } from 'vite';

const here = fileURLToPath(new URL('.', import.meta.url));
const template = `${here}src/slides/renderer/renderer.html`;
const marker = '<!-- slide renderer script -->';

function inlinePage(): Plugin {
  return {
    name: 'kavrel-inline-renderer-page',
    generateBundle(_options, bundle) {
      const chunk = Object.values(bundle).find((c) => c.type === 'chunk');
      if (!chunk || chunk.type !== 'chunk') this.error('renderer script was not built');
      const html = readFileSync(template, 'utf8');
      if (!html.includes(marker)) this.error(`${template} lacks the script marker`);
      // "</script" inside the code would end the element early.
      const code = chunk.code.replace(/<\/script/gi, '<\\/script');
      const page = html.replace(marker, () => `<script>\n${code}</script>`);
      delete bundle[chunk.fileName];
      this.emitFile({ type: 'asset', fileName: 'renderer.html', source: page });
    },
  };
}

export default defineConfig({
  publicDir: false,
  logLevel: 'warn',
  build: {
    outDir: 'dist-renderer',
    emptyOutDir: true,
    target: 'es2022',
    minify: true,
    lib: {
      entry: `${here}src/slides/renderer/page.ts`,
      formats: ['iife'],
      name: 'kavrelRenderer',
      fileName: () => 'renderer.js',
    },
  },
  plugins: [inlinePage()],
});
