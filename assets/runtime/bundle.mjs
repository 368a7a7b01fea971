// Bundles the page runtime into the one script asset:
//   node assets/runtime/bundle.mjs <output.js>
// morphdom (from node_modules, installed by scripts/install-deps.sh) is wrapped
// as a local module, then the runtime sources follow in one function scope.
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const repo = join(here, '..', '..');
const output = process.argv[2];
if (!output) {
  console.error('usage: bundle.mjs <output.js>');
  process.exit(2);
}

const morphdomPath = join(repo, 'node_modules', 'morphdom', 'dist', 'morphdom.js');
let morphdomSource;
try {
  morphdomSource = readFileSync(morphdomPath, 'utf8');
} catch {
  console.error(`bundle: ${morphdomPath} is missing; run scripts/install-deps.sh (npm ci) first`);
  process.exit(1);
}

const sources = ['runtime.js'].map((name) => `// ---- ${name}\n` + readFileSync(join(here, name), 'utf8'));

const bundle = `// Elvane page runtime (generated; sources in assets/runtime/, morphdom from npm).
(() => {
'use strict';
const morphdom = (() => {
  const module = { exports: {} };
  // eslint-disable-next-line no-unused-vars
  const exports = module.exports;
${morphdomSource}
  return module.exports;
})();
${sources.join('\n')}
})();
`;

mkdirSync(dirname(output), { recursive: true });
writeFileSync(output, bundle);
