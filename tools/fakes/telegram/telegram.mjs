// A Telegram Bot API stand-in: getMe, getUpdates and sendMessage for bots defined through the
// admin interface, with updates scripted there and sent messages listed there.
import { createHash } from 'node:crypto';
import path from 'node:path';
import { HttpError, Router, parseJson, sendJson } from '../../lib/http.mjs';
import { StandIn } from '../../lib/service.mjs';
import { ensureDir, readJson, writeJson } from '../../lib/state.mjs';

const TOKEN_FORM = /^(\d+):[A-Za-z0-9_-]{20,}$/;
const MAX_TEXT = 4096;
const MAX_POLL_SECONDS = 50;

export async function startTelegramFake({ stateDir, port = 0 }) {
  const bots = new BotStore(path.join(ensureDir(stateDir), 'telegram.json'));
  const standIn = new StandIn({
    adminPrefix: '/__fake',
    admin: adminRoutes(bots),
    handle: (request) => handleBotApi(bots, request),
    errorBody: ({ status, message }) => ({ ok: false, error_code: status, description: message }),
    bodyLimit: 1024 * 1024,
    // The secret half of a bot token never reaches the request log.
    redactPath: (p) => p.replace(/^\/bot(\d*)[^/]*/, '/bot$1:…'),
  });
  const server = await standIn.listen(port);
  return {
    base: `http://127.0.0.1:${server.address().port}`,
    standIn,
    close: async () => {
      bots.wakeAll();
      await standIn.close();
    },
  };
}

class BotStore {
  #file;
  #state;
  #waiters = new Set();

  constructor(file) {
    this.#file = file;
    this.#state = readJson(file, { bots: [] });
  }

  save() {
    writeJson(this.#file, this.#state);
  }

  define({ token, username, first_name: firstName }) {
    const match = TOKEN_FORM.exec(String(token ?? ''));
    if (!match) throw new HttpError(400, 'token must look like 123456789:ABCdef... (20 or more characters after the colon)');
    if (!username) throw new HttpError(400, 'username is required');
    const id = Number(match[1]);
    const bot = {
      id,
      tokenHash: hashToken(token),
      username: String(username),
      firstName: String(firstName ?? username),
      chats: {},
      updates: [],
      nextUpdateId: 1,
      nextMessageId: 1,
      sent: [],
    };
    this.#state.bots = this.#state.bots.filter((b) => b.id !== id).concat(bot);
    this.save();
    return publicBot(bot);
  }

  list() {
    return this.#state.bots.map(publicBot);
  }

  byId(id) {
    const bot = this.#state.bots.find((b) => String(b.id) === String(id));
    if (!bot) throw new HttpError(404, `no bot ${id}`);
    return bot;
  }

  byToken(token) {
    const hash = hashToken(token);
    return this.#state.bots.find((b) => b.tokenHash === hash) ?? null;
  }

  remove(id) {
    const bot = this.byId(id);
    this.#state.bots = this.#state.bots.filter((b) => b !== bot);
    this.save();
  }

  addUpdate(bot, spec) {
    const update = { update_id: bot.nextUpdateId++, ...scriptedUpdate(bot, spec) };
    const chat = update.message?.chat ?? update.my_chat_member?.chat;
    if (chat) bot.chats[chat.id] = chat;
    bot.updates.push(update);
    this.save();
    this.wakeAll();
    return update;
  }

  // Waits until an update arrives or the time is up.
  waitForUpdate(seconds) {
    return new Promise((resolve) => {
      const waiter = () => {
        clearTimeout(timer);
        this.#waiters.delete(waiter);
        resolve();
      };
      const timer = setTimeout(waiter, seconds * 1000);
      this.#waiters.add(waiter);
    });
  }

  wakeAll() {
    for (const waiter of [...this.#waiters]) waiter();
  }
}

function hashToken(token) {
  return createHash('sha256').update(String(token)).digest('hex');
}

function publicBot(bot) {
  return { id: bot.id, username: bot.username, first_name: bot.firstName };
}

// An update is either given whole ({update: {...}}) or described by its chat and text.
function scriptedUpdate(bot, spec) {
  if (spec.update && typeof spec.update === 'object') return spec.update;
  const chat = spec.chat;
  if (!chat || typeof chat !== 'object' || chat.id === undefined || !chat.type) {
    throw new HttpError(400, 'an update needs chat {id, type, ...} and text');
  }
  const from = spec.from ?? (chat.type === 'private' ? { id: chat.id, is_bot: false, first_name: chat.first_name ?? '' } : { id: 1, is_bot: false, first_name: 'Member' });
  return {
    message: {
      message_id: bot.nextMessageId++,
      from,
      chat,
      date: Math.floor(Date.now() / 1000),
      text: String(spec.text ?? '/start'),
    },
  };
}

function adminRoutes(bots) {
  return new Router()
    .add('GET', '/bots', () => bots.list())
    .add('POST', '/bots', ({ json }) => bots.define(json()))
    .add('DELETE', '/bots/:id', ({ params }) => bots.remove(params.id))
    .add('GET', '/bots/:id/updates', ({ params }) => bots.byId(params.id).updates)
    .add('POST', '/bots/:id/updates', ({ params, json }) => bots.addUpdate(bots.byId(params.id), json()))
    .add('GET', '/bots/:id/messages', ({ params }) => bots.byId(params.id).sent);
}

async function handleBotApi(bots, { req, res, url, body }) {
  const match = /^\/bot([^/]+)\/([A-Za-z]+)$/.exec(url.pathname);
  if (!match) throw new HttpError(404, 'Not Found');
  // Telegram tells a token of the wrong form (not found) from an unknown one (unauthorized).
  if (!/^\d+:[A-Za-z0-9_-]+$/.test(match[1])) throw new HttpError(404, 'Not Found');
  const bot = bots.byToken(match[1]);
  if (!bot) throw new HttpError(401, 'Unauthorized');
  const method = METHODS[match[2].toLowerCase()];
  if (!method) throw new HttpError(404, 'Not Found');
  const params = { ...Object.fromEntries(url.searchParams), ...bodyParams(req, body) };
  const result = await method(bots, bot, params);
  sendJson(res, 200, { ok: true, result });
}

// The Bot API takes its parameters as a query, a URL-encoded form or a JSON object.
function bodyParams(req, body) {
  if (body.length === 0) return {};
  const type = req.headers['content-type'] ?? '';
  if (type.startsWith('application/json')) {
    const value = parseJson(body);
    if (value === null || typeof value !== 'object' || Array.isArray(value)) throw new HttpError(400, 'Bad Request: parameters must be a JSON object');
    return value;
  }
  if (type.startsWith('application/x-www-form-urlencoded')) return Object.fromEntries(new URLSearchParams(body.toString('utf8')));
  throw new HttpError(400, `Bad Request: unsupported content type ${type}`);
}

const METHODS = {
  getme: (bots, bot) => ({
    id: bot.id,
    is_bot: true,
    first_name: bot.firstName,
    username: bot.username,
    can_join_groups: true,
    can_read_all_group_messages: false,
    supports_inline_queries: false,
  }),

  async getupdates(bots, bot, params) {
    const offset = integerParam(params.offset, 0);
    const limit = Math.min(Math.max(integerParam(params.limit, 100), 1), 100);
    const timeout = Math.min(Math.max(integerParam(params.timeout, 0), 0), MAX_POLL_SECONDS);
    if (offset > 0) {
      // Asking from an offset confirms every earlier update, as Telegram does.
      bot.updates = bot.updates.filter((u) => u.update_id >= offset);
      bots.save();
    }
    if (bot.updates.length === 0 && timeout > 0) await bots.waitForUpdate(timeout);
    const pending = offset < 0 ? bot.updates.slice(offset) : bot.updates;
    return pending.slice(0, limit);
  },

  sendmessage(bots, bot, params) {
    const chatId = params.chat_id;
    if (chatId === undefined || chatId === null || chatId === '') throw new HttpError(400, 'Bad Request: chat_id is empty');
    const text = params.text === undefined || params.text === null ? '' : String(params.text);
    if (text.trim() === '') throw new HttpError(400, 'Bad Request: message text is empty');
    if (text.length > MAX_TEXT) throw new HttpError(400, 'Bad Request: message is too long');
    const chat = bot.chats[String(chatId)];
    if (!chat) throw new HttpError(400, 'Bad Request: chat not found');
    const message = {
      message_id: bot.nextMessageId++,
      from: { id: bot.id, is_bot: true, first_name: bot.firstName, username: bot.username },
      chat,
      date: Math.floor(Date.now() / 1000),
      text,
    };
    bot.sent.push(message);
    bots.save();
    return message;
  },
};

function integerParam(value, fallback) {
  if (value === undefined || value === null || value === '') return fallback;
  const number = Number(value);
  if (!Number.isInteger(number)) throw new HttpError(400, `Bad Request: expected an integer, got ${value}`);
  return number;
}
