import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { buildWorker, catalogueOf, programWorker, sampleScript, sampleStore, template } from './build.mjs';

const TOKEN = '__CFG__';

test('the placeholder appears once, as the value of the first statement', () => {
  assert.equal(template.indexOf(TOKEN), template.lastIndexOf(TOKEN));
  const code = template.split('\n').filter((line) => line.trim() && !line.trim().startsWith('//'));
  assert.equal(code[0], `const CFG = ${TOKEN};`);
});

test('the program bakes in visible items only, with prices, limits, variants and every province', () => {
  const expected = JSON.parse(readFileSync(new URL('expected-config.json', import.meta.url), 'utf8'));
  assert.deepEqual(sampleStore, expected);
});

test("the program's script is the template with only the catalogue put in", () => {
  const catalogue = sampleScript.match(/^const CFG = (.*);$/m)[1];
  assert.equal(sampleScript, template.replace(TOKEN, () => catalogue));
});

test("the program's script is a module and its catalogue keeps markup and line separators escaped", async () => {
  const title = '<script>alert(1)</script> & co \u2028\u2029';
  const script = programWorker(JSON.stringify({ id: 'x1', title, wilayas: [16, 70, 0], items: [] }));
  const line = script.split('\n').find((l) => l.startsWith('const CFG = '));
  assert.doesNotMatch(line, /[<>&\u2028\u2029]/);
  assert.match(line, /\\u003cscript\\u003e.*\\u0026 co \\u2028\\u2029/);
  assert.equal(catalogueOf(script).store, title);
  assert.deepEqual(Object.keys(catalogueOf(script).wilayas), ['16']);
  const module = await import(`data:text/javascript,${encodeURIComponent(script)}`);
  assert.equal(typeof module.default.fetch, 'function');
});

test('two stores get the same script but for the catalogue line', () => {
  const other = { ...sampleStore, site: 'zzzzzzzzzzzz', items: {} };
  const [one, two] = [buildWorker(sampleStore), buildWorker(other)].map((text) => text.split('\n'));
  assert.equal(one.length, template.split('\n').length);
  const differing = one.flatMap((line, index) => (line === two[index] ? [] : [index]));
  assert.deepEqual(differing, [template.split('\n').findIndex((line) => line.includes(TOKEN))]);
});
