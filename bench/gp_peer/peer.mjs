// Times the JavaScript peer's own parse of one saved Google Play page (no network): its
// extraction of the AF_initDataCallback blocks from the HTML, then its search-result mapping
// (search pages) or its app-detail mapping (app pages), exactly as the library runs them after
// a fetch. Prints one JSON line: {"page", "kind", "ns_per_parse", "cpu_ns_per_parse", "runs",
// "found"}.
//
//   node peer.mjs search|app PAGE.html [seconds]
//
// The library keeps its page-level mapping private to lib/search.js and lib/app.js, so a copy
// of each of those two files with one export line added is written beside them (in
// node_modules, never in the tree) and imported: what is timed is the library's own code.
import { readFileSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { pathToFileURL } from 'node:url';

const [kind, page, secondsArg] = process.argv.slice(2);
if (!['search', 'app'].includes(kind) || !page) {
  console.error('usage: node peer.mjs search|app PAGE.html [seconds]');
  process.exit(2);
}
const seconds = Number(secondsArg ?? 1);

const lib = join(dirname(createRequire(import.meta.url).resolve('google-play-scraper')), 'lib');
async function exposed(file, names) {
  const copy = join(lib, `kavrel-bench-${file}`);
  const source = readFileSync(join(lib, file), 'utf8');
  writeFileSync(copy, `${source}\nexport { ${names.join(', ')} };\n`);
  return import(pathToFileURL(copy).href);
}
const scriptData = (await import(pathToFileURL(join(lib, 'utils', 'scriptData.js')).href)).default;

const html = readFileSync(page, 'utf8');
let parseOnce;
let found;
if (kind === 'search') {
  const { processFirstPage, INITIAL_MAPPINGS } = await exposed('search.js', [
    'processFirstPage',
    'INITIAL_MAPPINGS',
  ]);
  // num 0: the result list is complete as soon as it is mapped, so the library never asks
  // the store for a next page. Mapping and exact-match card run in full before that check.
  const opts = { num: 0, fullDetail: false };
  parseOnce = () => processFirstPage(html, opts, [], INITIAL_MAPPINGS);
  const sections = scriptData.parse(html)['ds:4']?.[0]?.[1] ?? [];
  found = sections.map((s) => s?.[22]?.[0]?.length ?? 0).find((n) => n > 0) ?? 0;
} else {
  const { MAPPINGS } = await exposed('app.js', ['MAPPINGS']);
  const extract = scriptData.extractor(MAPPINGS);
  parseOnce = async () => extract(scriptData.parse(html));
  found = (await parseOnce()).title ? 1 : 0;
}

// Warm up (the JIT), then time batches until `seconds` have passed.
const warmEnd = performance.now() + 300;
while (performance.now() < warmEnd) await parseOnce();
// Both wall time and CPU time (the process's: V8's collector threads work for the parse too).
let runs = 0;
const start = process.hrtime.bigint();
const cpuStart = process.cpuUsage();
const until = start + BigInt(Math.round(seconds * 1e9));
let now = start;
while (now < until) {
  for (let i = 0; i < 5; ++i) await parseOnce();
  runs += 5;
  now = process.hrtime.bigint();
}
const cpu = process.cpuUsage(cpuStart);
console.log(
  JSON.stringify({
    page,
    kind,
    ns_per_parse: Number(now - start) / runs,
    cpu_ns_per_parse: ((cpu.user + cpu.system) * 1000) / runs,
    runs,
    found,
  }),
);
