// Texts from the service or a file are rendered as text, never as HTML. This check refuses the ways
// around React's escaping in the interface's own sources.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join, relative } from 'node:path';

const root = new URL('..', import.meta.url).pathname;
const forbidden = [
  { pattern: /dangerouslySetInnerHTML/, why: 'renders a string as HTML' },
  { pattern: /\.(innerHTML|outerHTML)\s*[+]?=/, why: 'assigns HTML' },
  { pattern: /\.insertAdjacentHTML\s*\(/, why: 'inserts HTML' },
  { pattern: /\bdocument\.write(ln)?\s*\(/, why: 'writes HTML' },
  { pattern: /\.createContextualFragment\s*\(/, why: 'parses HTML' },
];

function* files(dir) {
  for (const name of readdirSync(dir)) {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) yield* files(path);
    else if (/\.(ts|tsx|js|jsx|mjs)$/.test(name)) yield path;
  }
}

let problems = 0;
for (const file of files(join(root, 'src'))) {
  readFileSync(file, 'utf8')
    .split('\n')
    .forEach((line, i) => {
      for (const { pattern, why } of forbidden) {
        if (pattern.test(line)) {
          console.error(`${relative(root, file)}:${i + 1}: ${why}: ${line.trim()}`);
          problems++;
        }
      }
    });
}
if (problems > 0) {
  console.error(`${problems} place(s) render text as HTML; render it as text instead.`);
  process.exit(1);
}
console.log('No text is rendered as HTML.');
