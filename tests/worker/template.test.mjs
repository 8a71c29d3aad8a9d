import { test } from 'node:test';
import assert from 'node:assert/strict';
import { buildWorker, sampleStore, template } from './build.mjs';

const TOKEN = '__CFG__';

test('the placeholder appears once, as the value of the first statement', () => {
  assert.equal(template.indexOf(TOKEN), template.lastIndexOf(TOKEN));
  const code = template.split('\n').filter((line) => line.trim() && !line.trim().startsWith('//'));
  assert.equal(code[0], `const CFG = ${TOKEN};`);
});

test('two stores get the same script but for the catalogue line', () => {
  const other = { ...sampleStore, site: 'zzzzzzzzzzzz', items: {} };
  const [one, two] = [buildWorker(sampleStore), buildWorker(other)].map((text) => text.split('\n'));
  assert.equal(one.length, template.split('\n').length);
  const differing = one.flatMap((line, index) => (line === two[index] ? [] : [index]));
  assert.deepEqual(differing, [template.split('\n').findIndex((line) => line.includes(TOKEN))]);
});
