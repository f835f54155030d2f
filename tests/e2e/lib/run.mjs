// Runs the browser suites (every *.test.mjs beside lib/, or the files named on the command line)
// one file at a time with node's test runner and its spec reporter, and fails the run when any
// test failed, was skipped or is marked todo: a green run means every user flow ran.
import { readdir } from 'node:fs/promises';
import path from 'node:path';
import { run } from 'node:test';
import { spec } from 'node:test/reporters';
import { fileURLToPath } from 'node:url';

const SUITES_DIR = path.join(path.dirname(fileURLToPath(import.meta.url)), '..');

const named = process.argv.slice(2).map((file) => path.resolve(file));
const files = named.length
  ? named
  : (await readdir(SUITES_DIR))
      .filter((name) => name.endsWith('.test.mjs'))
      .sort()
      .map((name) => path.join(SUITES_DIR, name));
if (files.length === 0) {
  console.error(`no *.test.mjs in ${SUITES_DIR}`);
  process.exit(1);
}

let passed = 0;
let failed = 0;
const skipped = [];
const todo = [];

const where = (data) => `${path.relative(SUITES_DIR, data.file ?? '?')}: ${data.name}`;
// `skip` and `todo` are true, or the reason given.
const reason = (value) => (value === true ? '' : ` (${value})`);

const stream = run({ files, concurrency: 1 });
const isSuite = (data) => data.details.type === 'suite';
stream.on('test:pass', (data) => {
  if (data.skip !== undefined) skipped.push(`${where(data)}${reason(data.skip)}`);
  else if (data.todo !== undefined) todo.push(`${where(data)}${reason(data.todo)}`);
  else if (!isSuite(data)) passed += 1;
});
stream.on('test:fail', (data) => {
  if (data.todo !== undefined) todo.push(`${where(data)}${reason(data.todo)}`);
  // A suite whose own hook failed counts; one that only reports its failed tests does not.
  else if (!isSuite(data) || data.details.error?.failureType !== 'subtestsFailed') failed += 1;
});

// The spec reporter's output ends when every file has run.
await new Promise((resolve, reject) => {
  stream.compose(spec).on('end', resolve).on('error', reject).pipe(process.stdout);
});

for (const line of skipped) console.log(`✖ skipped: ${line}`);
for (const line of todo) console.log(`✖ todo: ${line}`);
console.log(`browser suites: ${passed} passed, ${failed} failed, ${skipped.length} skipped, ${todo.length} todo (${files.length} files)`);
process.exitCode = failed > 0 || skipped.length > 0 || todo.length > 0 || passed === 0 ? 1 : 0;
