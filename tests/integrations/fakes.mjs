// The Telegram fake and the stock app fake, each started as its own process on a state folder of
// its own and driven through its admin interface.
import { readFileSync, rmSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { adminClient, startStandIn, tempDir } from '../../tools/lib/testing.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');

export const samplePhoto = (name) => readFileSync(resolve(root, 'assets/samples', name));

// A bot token of a real bot's form and length (46 characters).
export const botToken = (id = 7512345678) => `${id}:AAF${'Qx9_k-Lm2ZpR7wYc'.repeat(2)}`;

async function started(main, args, prefix) {
  const state = tempDir(prefix);
  const standIn = await startStandIn(resolve(root, main), ['--state', state, ...args]);
  const admin = adminClient(standIn.addresses.admin);
  return {
    state,
    addresses: standIn.addresses,
    admin,
    arm: (fault) => admin.post('/faults', fault),
    disarm: () => admin.del('/faults'),
    requests: (filter = {}) => admin.get(`/requests?${new URLSearchParams(filter)}`),
    clearRequests: () => admin.del('/requests'),
    async stop() {
      await standIn.stop();
      rmSync(state, { recursive: true, force: true });
    },
  };
}

export async function startTelegram() {
  const fake = await started('tools/fakes/telegram/main.mjs', [], 'pralune-telegram-');
  const botId = (token) => token.split(':')[0];
  return {
    ...fake,
    base: fake.addresses.base,
    defineBot: (token, username) => fake.admin.post('/bots', { token, username }),
    // A message to the bot from a chat ({id, type, first_name?, title?}).
    write: (token, chat, text = '/start') => fake.admin.post(`/bots/${botId(token)}/updates`, { chat, text }),
    sent: (token) => fake.admin.get(`/bots/${botId(token)}/messages`),
  };
}

export async function startStock() {
  const fake = await started('tools/fakes/stock/main.mjs', [], 'pralune-stock-');
  return {
    ...fake,
    dataDir: fake.state,
    setProducts: (products) => fake.admin.put('/products', products),
    setStore: (name) => fake.admin.put('/store', { name }),
    setApp: (state) => fake.admin.put('/app', state),
    rekey: (spec) => fake.admin.post('/key', spec),
    removeConnection: () => fake.admin.del('/connection'),
    writeConnection: () => fake.admin.post('/connection'),
    async putPhoto(id, bytes) {
      const res = await fetch(`${fake.addresses.admin}/photos/${id}`, { method: 'PUT', body: bytes });
      if (!res.ok) throw new Error(`photo ${id}: ${res.status} ${await res.text()}`);
    },
  };
}
