import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { MESSAGES, sampleStore, startStores, validOrder } from './harness.mjs';

const fill = { error: MESSAGES.ar.fill };

describe('customer fields', () => {
  let store;
  let limited;
  let dispose;
  before(async () => {
    const wilayas = { 9: sampleStore.wilayas['9'], 16: sampleStore.wilayas['16'] };
    let stores;
    ({ stores, dispose } = await startStores({ everywhere: {}, limited: { config: { ...sampleStore, wilayas } } }));
    ({ everywhere: store, limited } = stores);
  });
  after(() => dispose());

  async function stored(target, fields) {
    const answer = await target.post(validOrder(fields));
    assert.equal(answer.status, 200, `${JSON.stringify(fields)}: ${answer.text}`);
    return target.row(answer.json.id);
  }

  async function refused(target, fields) {
    const answer = await target.post(validOrder(fields));
    assert.equal(answer.status, 400, JSON.stringify(fields));
    assert.deepEqual(answer.json, fill, JSON.stringify(fields));
  }

  test('phone normalisation', async () => {
    const cases = [
      ['+213 555 12 34 56', '+213555123456'],
      ['0555123456', '0555123456'],
      ['(0555) 12-34-56', '0555123456'],
      ['  0555.12.34.56  ', '0555123456'],
      [555123456, '555123456'],
      ['0555 12 34 56 78 90 12 34', '05551234567890'], // cut to 20 characters before the clean-up
      ['0555-12-34', null],
      ['٠٥٥٥١٢٣٤٥٦', null],
      ['+++++++++++', null],
      ['', null],
      [undefined, null],
    ];
    for (const [phone, expected] of cases) {
      if (expected === null) await refused(store, { phone });
      else assert.equal((await stored(store, { phone })).phone, expected, JSON.stringify(phone));
    }
  });

  test('provinces of a store that delivers everywhere', async () => {
    const cases = [
      ['16', 16, 'الجزائر'],
      [16, 16, 'الجزائر'],
      ['1', 1, 'أدرار'],
      ['69', 69, 'مسعد'],
      ['09', 9, 'البليدة'],
      ['31 Oran', 31, 'وهران'],
      ['70', null],
      ['0', null],
      ['abc', null],
      ['-16', null],
      ['', null],
      [null, null],
      ['__proto__', null],
    ];
    for (const [wilaya, code, name] of cases) {
      if (code === null) {
        await refused(store, { wilaya });
        continue;
      }
      const row = await stored(store, { wilaya });
      assert.equal(row.wilaya, code, JSON.stringify(wilaya));
      assert.equal(row.wilaya_name, name, JSON.stringify(wilaya));
    }
  });

  test('provinces of a store limited to 9 and 16', async () => {
    assert.equal((await stored(limited, { wilaya: '9' })).wilaya_name, 'البليدة');
    assert.equal((await stored(limited, { wilaya: '16' })).wilaya_name, 'الجزائر');
    for (const wilaya of ['31', '1', '69']) await refused(limited, { wilaya });
  });

  test('texts are trimmed and cut to their length', async () => {
    const row = await stored(store, {
      name: `  ${'n'.repeat(120)}  `,
      commune: `\n${'c'.repeat(100)}x`,
      address: 'a'.repeat(301),
    });
    assert.equal(row.name, 'n'.repeat(100));
    assert.equal(row.commune, 'c'.repeat(100));
    assert.equal(row.address, 'a'.repeat(300));
  });

  test('a cut never splits a character made of two code units', async () => {
    const row = await stored(store, { name: `${'n'.repeat(99)}😀😀`, commune: `${'c'.repeat(98)}😀😀` });
    assert.equal(row.name, 'n'.repeat(99));
    assert.equal(row.commune, `${'c'.repeat(98)}😀`);
  });

  test('an empty address is allowed; other types are read as text', async () => {
    assert.equal((await stored(store, { address: undefined })).address, '');
    assert.equal((await stored(store, { address: 12 })).address, '12');
    assert.equal((await stored(store, { name: 1234, commune: true })).name, '1234');
  });
});
