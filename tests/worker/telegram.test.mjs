import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { once } from 'node:events';
import { entry, sampleStore, startStores, validOrder } from './harness.mjs';

const TOKEN = '123456789:AAbbCCddEEffGGhhIIjjKKll';
const CHAT = '987654321';

// A stand-in for the Bot API on loopback: records each call and answers as the test tells it.
function startTelegram() {
  const calls = [];
  const waiting = [];
  let behaviour = 'ok';
  const server = createServer(async (req, res) => {
    let body = '';
    for await (const chunk of req) body += chunk;
    calls.push({ method: req.method, url: req.url, type: req.headers['content-type'], body: JSON.parse(body) });
    waiting.splice(0).forEach((notify) => notify());
    if (behaviour === 'drop') return res.destroy();
    const status = behaviour === 'ok' ? 200 : 500;
    res.writeHead(status, { 'content-type': 'application/json' });
    res.end(JSON.stringify(status === 200 ? { ok: true, result: {} } : { ok: false, description: 'Internal' }));
  });
  return {
    calls,
    server,
    set behaviour(value) {
      behaviour = value;
    },
    // The next call to arrive, or a failure after five seconds.
    next() {
      return new Promise((resolve, reject) => {
        const timer = setTimeout(() => reject(new Error('no call to the Bot API')), 5000);
        waiting.push(() => {
          clearTimeout(timer);
          resolve(calls.at(-1));
        });
      });
    },
  };
}

async function listening(server) {
  server.listen(0, '127.0.0.1');
  await once(server, 'listening');
  return `http://127.0.0.1:${server.address().port}`;
}

describe('announcement in Telegram', () => {
  const title = 'دار النور <b>&amp;</b>\u2028\u2029"';
  let telegram;
  let store;
  let others;
  let dispose;
  before(async () => {
    telegram = startTelegram();
    const base = await listening(telegram.server);
    const closed = createServer();
    const deadBase = await listening(closed);
    closed.close();
    let stores;
    ({ stores, dispose } = await startStores({
      linked: { config: { ...sampleStore, store: title }, bindings: { TG_TOKEN: TOKEN, TG_CHAT: CHAT, TG_API: base } },
      unreachable: { bindings: { TG_TOKEN: TOKEN, TG_CHAT: CHAT, TG_API: deadBase } },
      tokenOnly: { bindings: { TG_TOKEN: TOKEN, TG_API: base } },
      chatOnly: { bindings: { TG_CHAT: CHAT, TG_API: base } },
    }));
    ({ linked: store, ...others } = stores);
  });
  after(async () => {
    await dispose();
    telegram.server.close();
  });

  test('the order is posted to sendMessage of the bot', async () => {
    const announced = telegram.next();
    const answer = await store.post(
      validOrder({
        name: 'Amina Benali',
        phone: '+213 555 12 34 56',
        wilaya: '9',
        commune: 'Boufarik',
        address: 'Rue 5',
        cart: [entry('shirtM', 30), entry('shirtM', 20), entry('mug', 3)],
      }),
    );
    assert.equal(answer.status, 200, answer.text);
    const call = await announced;
    assert.equal(call.method, 'POST');
    assert.equal(call.url, `/bot${TOKEN}/sendMessage`);
    assert.match(call.type, /^application\/json/);
    assert.deepEqual(Object.keys(call.body), ['chat_id', 'text']);
    assert.equal(call.body.chat_id, CHAT);
    assert.equal(
      call.body.text,
      [
        `🛒 طلب جديد · ${title}`,
        '• Shirt (M) × 50 = 75 000',
        '• Mug × 3 = 1 950',
        '👤 Amina Benali',
        '📞 +213555123456',
        '📍 البليدة · Boufarik',
        '🏠 Rue 5',
        '💰 المجموع: 77 350 دج',
      ].join('\n'),
    );
  });

  test('no address line for an order without an address', async () => {
    const announced = telegram.next();
    await store.post(validOrder({ address: '   ', cart: [entry('cap', 1)] }));
    const lines = (await announced).body.text.split('\n');
    assert.equal(lines.length, 6);
    assert.ok(!lines.some((line) => line.startsWith('🏠')));
    assert.equal(lines.at(-1), '💰 المجموع: 1 650 دج');
  });

  for (const behaviour of ['error', 'drop']) {
    test(`an order is accepted and stored when the endpoint fails (${behaviour})`, async () => {
      telegram.behaviour = behaviour;
      try {
        const announced = telegram.next();
        const answer = await store.post(validOrder());
        assert.equal(answer.status, 200, answer.text);
        assert.ok(await store.row(answer.json.id));
        await announced;
      } finally {
        telegram.behaviour = 'ok';
      }
    });
  }

  test('an order is accepted when the endpoint cannot be reached', async () => {
    const answer = await others.unreachable.post(validOrder());
    assert.equal(answer.status, 200, answer.text);
    assert.ok(await others.unreachable.row(answer.json.id));
  });

  test('nothing is sent without a chat or a token', async () => {
    const before = telegram.calls.length;
    for (const target of [others.tokenOnly, others.chatOnly]) {
      assert.equal((await target.post(validOrder())).status, 200);
    }
    // Then one order that is announced: had the others sent anything, it would have arrived first.
    const announced = telegram.next();
    await store.post(validOrder({ name: 'Last one' }));
    await announced;
    assert.equal(telegram.calls.length, before + 1);
    assert.match(telegram.calls.at(-1).body.text, /👤 Last one/);
  });
});
