import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { adminClient, startStandIn, tempDir } from '../../../lib/testing.mjs';

const MAIN = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', 'main.mjs');
const TOKEN = '7000001:AAHdqTcvCH1vGWJxfSeofSAs0K5PALDsaw';
const OTHER_TOKEN = '7000002:BBHdqTcvCH1vGWJxfSeofSAs0K5PALDsaw';

let fake;
let admin;
let stateDir;

async function bot(method, body, token = TOKEN) {
  const res = await fetch(`${fake.addresses.base}/bot${token}/${method}`, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify(body ?? {}),
  });
  return { status: res.status, body: await res.json() };
}

before(async () => {
  stateDir = tempDir('tg-fake-');
  fake = await startStandIn(MAIN, ['--state', stateDir]);
  admin = adminClient(fake.addresses.admin);
  await admin.post('/bots', { token: TOKEN, username: 'shop_bot', first_name: 'Shop' });
});

after(() => fake.stop());

describe('a merchant linking a bot', () => {
  test('getMe names the bot', async () => {
    const { status, body } = await bot('getMe');
    assert.equal(status, 200);
    assert.deepEqual(
      { ok: body.ok, id: body.result.id, username: body.result.username, is_bot: body.result.is_bot },
      { ok: true, id: 7000001, username: 'shop_bot', is_bot: true },
    );
  });

  test('scripted private and group messages arrive in order and the private chat can be answered', async () => {
    await admin.post('/bots/7000001/updates', { chat: { id: 501, type: 'private', first_name: 'Amina' }, text: '/start' });
    await admin.post('/bots/7000001/updates', { chat: { id: -900, type: 'group', title: 'Team' }, text: 'hi' });
    await admin.post('/bots/7000001/updates', { chat: { id: 502, type: 'private', first_name: 'Karim' } });

    const { body } = await bot('getUpdates', { limit: 100 });
    assert.deepEqual(
      body.result.map((u) => [u.message.chat.id, u.message.chat.type, u.message.chat.first_name ?? u.message.chat.title]),
      [[501, 'private', 'Amina'], [-900, 'group', 'Team'], [502, 'private', 'Karim']],
    );
    // Reading without an offset confirms nothing: the same updates come again.
    assert.equal((await bot('getUpdates', { limit: 100 })).body.result.length, 3);

    const sent = await bot('sendMessage', { chat_id: '502', text: '✅ تم الربط' });
    assert.equal(sent.status, 200);
    assert.equal(sent.body.result.chat.id, 502);
    const messages = await admin.get('/bots/7000001/messages');
    assert.deepEqual(messages.map((m) => [m.chat.id, m.text]), [[502, '✅ تم الربط']]);
  });

  test('an offset confirms earlier updates and a negative one reads the last ones', async () => {
    const all = (await bot('getUpdates')).body.result;
    assert.deepEqual((await bot('getUpdates', { offset: -1 })).body.result, all.slice(-1));
    const rest = (await bot('getUpdates', { offset: all[1].update_id })).body.result;
    assert.deepEqual(rest.map((u) => u.update_id), all.slice(1).map((u) => u.update_id));
    assert.equal((await bot('getUpdates')).body.result.length, all.length - 1);
  });

  test('a long poll returns as soon as an update is scripted', async () => {
    const last = (await bot('getUpdates')).body.result.at(-1).update_id;
    const poll = bot('getUpdates', { offset: last + 1, timeout: 20 });
    await new Promise((resolve) => setTimeout(resolve, 200));
    await admin.post('/bots/7000001/updates', { chat: { id: 503, type: 'private', first_name: 'Sara' } });
    const { body } = await poll;
    assert.deepEqual(body.result.map((u) => u.message.chat.first_name), ['Sara']);
  });

  test('parameters may also come as a query or a form', async () => {
    const query = await fetch(`${fake.addresses.base}/bot${TOKEN}/sendMessage?chat_id=501&text=hello`);
    assert.equal((await query.json()).result.text, 'hello');
    const form = await fetch(`${fake.addresses.base}/bot${TOKEN}/sendMessage`, {
      method: 'POST',
      body: new URLSearchParams({ chat_id: '501', text: 'form' }),
    });
    assert.equal((await form.json()).result.text, 'form');
  });
});

describe('refusals', () => {
  const cases = [
    ['unknown token', () => bot('getMe', {}, OTHER_TOKEN), 401, 'Unauthorized'],
    ['token of the wrong form', () => bot('getMe', {}, 'nonsense'), 404, 'Not Found'],
    ['unknown method', () => bot('sendPhoto', { chat_id: 501 }), 404, 'Not Found'],
    ['chat the bot never saw', () => bot('sendMessage', { chat_id: 999, text: 'x' }), 400, 'Bad Request: chat not found'],
    ['empty text', () => bot('sendMessage', { chat_id: 501, text: '  ' }), 400, 'Bad Request: message text is empty'],
    ['missing chat', () => bot('sendMessage', { text: 'x' }), 400, 'Bad Request: chat_id is empty'],
    ['text too long', () => bot('sendMessage', { chat_id: 501, text: 'x'.repeat(4097) }), 400, 'Bad Request: message is too long'],
  ];
  for (const [name, call, status, description] of cases) {
    test(name, async () => {
      const res = await call();
      assert.equal(res.status, status);
      assert.deepEqual(res.body, { ok: false, error_code: status, description });
    });
  }

  test('a path outside /bot<token>/ is not found', async () => {
    const res = await fetch(`${fake.addresses.base}/getMe`);
    assert.equal(res.status, 404);
  });

  test('a removed bot is refused', async () => {
    await admin.post('/bots', { token: OTHER_TOKEN, username: 'gone_bot' });
    assert.equal((await bot('getMe', {}, OTHER_TOKEN)).status, 200);
    await admin.del('/bots/7000002');
    assert.equal((await bot('getMe', {}, OTHER_TOKEN)).status, 401);
  });

  test('the admin interface refuses a malformed bot token', async () => {
    await assert.rejects(admin.post('/bots', { token: '123:short', username: 'x' }), /400/);
  });
});

describe('faults', () => {
  test('an error answer for the next N matching requests, then normal service', async () => {
    await admin.post('/faults', { path: '*/getMe', count: 2, status: 429, message: 'Too Many Requests: retry after 5' });
    for (let i = 0; i < 2; i++) {
      assert.deepEqual(await bot('getMe'), {
        status: 429,
        body: { ok: false, error_code: 429, description: 'Too Many Requests: retry after 5' },
      });
    }
    assert.equal((await bot('getMe')).status, 200);
    assert.deepEqual(await admin.get('/faults'), []);
  });

  test('a fault matches its method and path only', async () => {
    await admin.post('/faults', { method: 'GET', path: '*/sendMessage', status: 500, message: 'x' });
    assert.equal((await bot('sendMessage', { chat_id: 501, text: 'post is not GET' })).status, 200);
    assert.equal((await bot('getMe')).status, 200);
    await admin.del('/faults');
  });

  test('a delay holds the answer back', async () => {
    await admin.post('/faults', { path: '*/getMe', delayMs: 400 });
    const started = Date.now();
    assert.equal((await bot('getMe')).status, 200);
    assert.ok(Date.now() - started >= 400);
  });

  test('a dropped connection gives the client no answer', async () => {
    await admin.post('/faults', { path: '*/getMe', drop: true });
    await assert.rejects(bot('getMe'));
    assert.equal((await bot('getMe')).status, 200);
  });

  test('an unknown kind of fault is refused', async () => {
    await assert.rejects(admin.post('/faults', { path: '*' }), /400/);
  });
});

describe('request log', () => {
  test('lists requests with their JSON bodies and statuses, without the secret part of the token', async () => {
    await admin.del('/requests');
    await bot('sendMessage', { chat_id: 501, text: 'logged' });
    await bot('getMe', {}, OTHER_TOKEN);
    const log = await admin.get('/requests');
    assert.deepEqual(
      log.map((e) => [e.method, e.path, e.status]),
      [['POST', '/bot7000001:…/sendMessage', 200], ['POST', '/bot7000002:…/getMe', 401]],
    );
    assert.deepEqual(log[0].body, { chat_id: 501, text: 'logged' });
    assert.ok(!JSON.stringify(log).includes(TOKEN.split(':')[1]));
    assert.deepEqual((await admin.get('/requests?path=*/getMe')).map((e) => e.seq), [log[1].seq]);
  });
});

describe('process', () => {
  test('bots and chats survive a restart on the same state folder, and SIGTERM stops cleanly', async () => {
    const { code } = await fake.stop();
    assert.equal(code, 0);
    fake = await startStandIn(MAIN, ['--state', stateDir]);
    admin = adminClient(fake.addresses.admin);
    assert.equal((await bot('getMe')).body.result.username, 'shop_bot');
    assert.equal((await bot('sendMessage', { chat_id: 501, text: 'again' })).status, 200);
  });
});
