// Linking the merchant's Telegram bot through the real program and the Telegram fake: the token,
// the chat found among the bot's updates, the state record, and what never leaves in a message.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, beforeEach, describe, test } from 'node:test';
import { startShop } from '../cloudflare/harness.mjs';
import { botToken, startTelegram } from './fakes.mjs';

const WRONG_FORM = 'مفتاح البوت يشبه 123456789:ABC... انسخه كاملًا من @BotFather.';
const BAD_TOKEN = 'مفتاح البوت غير صحيح. انسخه من جديد من @BotFather.';
const UNREACHABLE = 'تعذّر الاتصال بـ Telegram. تحقق من الإنترنت.';
const NO_TOKEN = 'أضف مفتاح البوت أولًا';
const NO_MESSAGE = 'لم نجد رسالتك. افتح البوت في Telegram، اضغط Start أو أرسل أي رسالة، ثم أعد المحاولة.';
const LINKED = '✅ تم ربط برلون المتجر. ستصلك هنا الطلبات الجديدة بعد إعادة نشر متجرك.';

const TOKEN = botToken(7512345678);
const OTHER = botToken(7598765432);

let telegram, shop;
before(async () => {
  telegram = await startTelegram();
  await telegram.defineBot(TOKEN, 'souk_orders_bot');
  await telegram.defineBot(OTHER, 'other_bot');
  shop = await startShop({ api: 'http://127.0.0.1:9' }, { PRALUNEPAGES_TELEGRAM: telegram.base });
});
after(async () => {
  await shop?.stop();
  await telegram?.stop();
});

const state = async () => (await shop.get('/api/state')).body.telegram;
const config = () => JSON.parse(readFileSync(join(shop.dataDir, 'config.json'), 'utf8'));

describe('the bot token', () => {
  beforeEach(() => telegram.clearRequests());

  const malformed = [
    ['no colon', TOKEN.replace(':', '')],
    ['letters before the colon', `abc${TOKEN}`],
    ['nothing before the colon', TOKEN.slice(TOKEN.indexOf(':'))],
    ['19 characters after the colon', '123:' + 'a'.repeat(19)],
    ['a character outside the form', '123:' + 'a'.repeat(25) + '.'],
    ['a space inside', '123:' + 'a'.repeat(10) + ' ' + 'a'.repeat(10)],
  ];
  for (const [name, token] of malformed) {
    test(`of another form is refused before Telegram is asked: ${name}`, async () => {
      assert.deepEqual(await shop.linkBot(token), { status: 400, body: { error: WRONG_FORM } });
      assert.deepEqual(await telegram.requests(), []);
    });
  }

  test('is asked for its bot name, trimmed, and stored sealed, without a chat yet', async () => {
    assert.deepEqual(await shop.linkBot(`  ${TOKEN}\n`), { status: 200, body: { bot: 'souk_orders_bot' } });
    const [asked] = await telegram.requests();
    assert.equal(asked.method, 'POST');
    assert.equal(asked.path, '/bot7512345678:…/getMe');
    assert.equal(asked.contentType, 'application/json');
    assert.deepEqual(asked.body, {});
    assert.deepEqual(await state(), { bot: 'souk_orders_bot', chat: '', chatName: '' });
    const stored = config();
    assert.equal(stored.tgBot, 'souk_orders_bot');
    assert.ok(stored.sealedTg, 'the token is stored sealed');
    assert.ok(!JSON.stringify(stored).includes(TOKEN.split(':')[1]), 'never in the clear');
  });

  const refusals = [
    ['an unknown token (401)', null, BAD_TOKEN],
    ['a token Telegram does not find (404)', { status: 404, message: 'Not Found' }, BAD_TOKEN],
    ['another refusal, with its description', { status: 429, message: 'Too Many Requests: retry after 5' }, 'Telegram: Too Many Requests: retry after 5'],
    ['an answer that is not the envelope', { status: 502, body: '<html>Bad gateway</html>' }, 'Telegram: '],
    ['ok false with status 200', { status: 200, body: '{"ok":false,"description":"bot was blocked"}', contentType: 'application/json' }, 'Telegram: bot was blocked'],
    ['no answer at all', { drop: true }, UNREACHABLE],
  ];
  for (const [name, fault, error] of refusals) {
    test(`refused by ${name} leaves the earlier link untouched`, async () => {
      const before = await state();
      if (fault) await telegram.arm({ path: '*/getMe', ...fault });
      const token = fault ? OTHER : botToken(7000000001);
      assert.deepEqual(await shop.linkBot(token), { status: 400, body: { error } });
      assert.deepEqual(await state(), before);
      await telegram.disarm();
    });
  }
});

describe('the chat', () => {
  before(async () => {
    assert.equal((await shop.linkBot(TOKEN)).status, 200);
  });

  test('cannot be looked for without a bot', async () => {
    assert.equal((await shop.linkBot('')).status, 200);
    assert.deepEqual(await shop.detectChat(), { status: 400, body: { error: NO_TOKEN } });
    assert.equal((await shop.linkBot(TOKEN)).status, 200);
  });

  test('is not found among no updates, nor among groups alone', async () => {
    assert.deepEqual(await shop.detectChat(), { status: 400, body: { error: NO_MESSAGE } });
    await telegram.write(TOKEN, { id: -100123, type: 'supergroup', title: 'Souk team' });
    assert.deepEqual(await shop.detectChat(), { status: 400, body: { error: NO_MESSAGE } });
    assert.equal((await state()).chat, '');
  });

  test('is the latest private one, which gets the greeting, and is stored', async () => {
    await telegram.write(TOKEN, { id: 5550001, type: 'private', first_name: 'Karim' });
    await telegram.write(TOKEN, { id: 5550002, type: 'private', first_name: 'أمينة' }, 'مرحبا');
    await telegram.write(TOKEN, { id: -4001, type: 'group', title: 'Famille' });
    await telegram.clearRequests();
    assert.deepEqual(await shop.detectChat(), { status: 200, body: { chat: '5550002', chatName: 'أمينة' } });
    const [updates, greeting] = await telegram.requests();
    assert.equal(updates.path, '/bot7512345678:…/getUpdates');
    assert.deepEqual(updates.body, { limit: 100 });
    assert.equal(greeting.path, '/bot7512345678:…/sendMessage');
    assert.deepEqual(greeting.body, { chat_id: '5550002', text: LINKED });
    const sent = await telegram.sent(TOKEN);
    assert.equal(sent.at(-1).chat.id, 5550002);
    assert.deepEqual(await state(), { bot: 'souk_orders_bot', chat: '5550002', chatName: 'أمينة' });
    assert.equal(config().tgChat, '5550002');
    assert.equal(config().tgChatName, 'أمينة');
    // Read, never confirmed: the updates stay for the next look.
    assert.equal((await telegram.admin.get('/bots/7512345678/updates')).length, 4);
  });

  test('is cleared by entering the same token again, and the link by an empty one', async () => {
    assert.deepEqual(await shop.linkBot(TOKEN), { status: 200, body: { bot: 'souk_orders_bot' } });
    assert.deepEqual(await state(), { bot: 'souk_orders_bot', chat: '', chatName: '' });
    assert.deepEqual(await shop.linkBot('  '), { status: 200, body: { bot: '' } });
    assert.equal(await state(), null);
    assert.deepEqual(Object.keys(config()).filter((k) => k.startsWith('tg') || k === 'sealedTg'), []);
    assert.equal((await shop.linkBot(TOKEN)).status, 200);
  });

  test('is not stored when the greeting cannot be sent', async () => {
    await telegram.arm({ path: '*/sendMessage', status: 400, message: 'Bad Request: chat not found' });
    assert.deepEqual(await shop.detectChat(), { status: 400, body: { error: 'Telegram: Bad Request: chat not found' } });
    assert.equal((await state()).chat, '');
  });

  test('a failing call leaves no address, token or message in the log or the answer', async () => {
    await telegram.arm({ path: '*/sendMessage', drop: true });
    const answer = await shop.detectChat();
    assert.deepEqual(answer, { status: 400, body: { error: UNREACHABLE } });
    await telegram.arm({ path: '*/getUpdates', status: 500, body: 'upstream failed' , contentType: 'text/plain' });
    assert.deepEqual(await shop.detectChat(), { status: 400, body: { error: 'Telegram: ' } });
    const seen = JSON.stringify(answer) + shop.log();
    for (const secret of [TOKEN.split(':')[1], '/bot', 'sendMessage', 'getUpdates', telegram.base, '127.0.0.1', LINKED, 'chat_id']) {
      assert.ok(!seen.includes(secret), `"${secret}" was shown or logged`);
    }
  });
});

test('the state record restarts with the bot it stored', async () => {
  await telegram.write(TOKEN, { id: 5550003, type: 'private', first_name: 'Sara' });
  assert.equal((await shop.detectChat()).status, 200);
  shop = await shop.restart();
  assert.deepEqual(await state(), { bot: 'souk_orders_bot', chat: '5550003', chatName: 'Sara' });
});
