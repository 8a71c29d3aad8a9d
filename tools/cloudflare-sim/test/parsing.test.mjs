import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { applyHeaderRules, parseHeadersFile } from '../headers-file.mjs';
import { splitStatements } from '../sql.mjs';

describe('splitting D1 SQL into statements', () => {
  const cases = [
    ['one statement without a semicolon', 'SELECT 1', [['SELECT 1', 0]]],
    ['a trailing semicolon and comments only', 'SELECT 1; -- done\n/* nothing */ ;', [['SELECT 1', 0]]],
    ['semicolons and question marks inside quotes', "SELECT ';?', \"a;b\", [c;d], `e?` FROM t WHERE x = ?", [["SELECT ';?', \"a;b\", [c;d], `e?` FROM t WHERE x = ?", 1]]],
    ['doubled quotes inside a text', "SELECT 'it''s; fine', ?; SELECT ?", [["SELECT 'it''s; fine', ?", 1], ['SELECT ?', 1]]],
    ['numbered parameters count up to the largest', 'SELECT ?2, ?1, ?2; SELECT ?3, ?', [['SELECT ?2, ?1, ?2', 2], ['SELECT ?3, ?', 4]]],
    ['named parameters count once each', 'SELECT :a, @b, :a, $c', [['SELECT :a, @b, :a, $c', 3]]],
    ['a trigger body keeps its inner statements', 'CREATE TRIGGER t AFTER INSERT ON x BEGIN UPDATE y SET n = n + 1; DELETE FROM z; END; SELECT 1',
      [['CREATE TRIGGER t AFTER INSERT ON x BEGIN UPDATE y SET n = n + 1; DELETE FROM z; END', 0], ['SELECT 1', 0]]],
  ];
  for (const [name, sql, expected] of cases) {
    test(name, () => {
      assert.deepEqual(splitStatements(sql).map((s) => [s.sql, s.parameters]), expected);
    });
  }
});

describe('_headers rules', () => {
  const file = [
    '# comment',
    '/products/:id/*',
    '  X-Product: :id',
    '  X-Rest: :splat',
    'https://shop.pages.dev/*',
    '  X-Robots-Tag: noindex',
    'not-a-path',
    '  X-Ignored: yes',
    '/*',
    '  X-Frame-Options: DENY',
    '  X-Frame-Options: SAMEORIGIN',
    '  ! X-Powered-By',
  ].join('\n');
  const rules = parseHeadersFile(file);
  const headersFor = (host, path) => Object.fromEntries(applyHeaderRules(rules, new Map([['x-powered-by', 'sim']]), host, path));

  test('placeholders and splats fill values; a header repeated in one rule is joined; ! removes', () => {
    assert.deepEqual(headersFor('other.pages.dev', '/products/42/red/xl'), {
      'x-product': '42',
      'x-rest': 'red/xl',
      'x-frame-options': 'DENY, SAMEORIGIN',
    });
  });

  test('an absolute rule applies on its host only, and a line that is no path is skipped', () => {
    assert.equal(headersFor('shop.pages.dev', '/')['x-robots-tag'], 'noindex');
    assert.equal(headersFor('shop-1a2b.pages.dev', '/')['x-robots-tag'], undefined);
    assert.equal(rules.some((r) => r.pattern === 'not-a-path'), false);
  });

  test('every matching block applies: a later set joins an earlier one unless a detach comes between', () => {
    const cache = parseHeadersFile(['/*', '  Cache-Control: no-cache', '/a/*', '  Cache-Control: max-age=1', '/b/*', '  ! Cache-Control', '  Cache-Control: max-age=2'].join('\n'));
    const cacheFor = (path) => applyHeaderRules(cache, new Map([['cache-control', 'default']]), 'x.pages.dev', path).get('cache-control');
    assert.equal(cacheFor('/'), 'no-cache');
    assert.equal(cacheFor('/a/1'), 'no-cache, max-age=1');
    assert.equal(cacheFor('/b/1'), 'max-age=2');
  });
});
