// The clipboard watch on a real X display (Xvfb): the program reads the CLIPBOARD selection that
// xclip holds, as it reads what the merchant copies in the Cloudflare dashboard.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { startProgram } from '../browser/program.mjs';
import { copy, missingTools as missing, startDisplay } from './display.mjs';
import { newAccountID, startSim } from './harness.mjs';

const NO_ACCOUNT = 'لم نجد رقم حسابك (Account ID). افتح dash.cloudflare.com وانسخ رابط الصفحة، أو الصق الرقم في خانة Account ID.';
const BAD_KEY = 'مفتاح Cloudflare غير صحيح. انسخه مرة أخرى كاملًا.';

describe('the clipboard watch', { skip: missing.length ? `not installed: ${missing.join(', ')}` : false }, () => {
  let x;
  let sim;
  let program;
  let hidden;
  const poll = async () => {
    const res = await fetch(`${program.origin}/api/keys/cloudflare/clipboard`, {
      method: 'POST',
      headers: { cookie: program.cookie, origin: program.origin, 'content-type': 'application/json' },
      body: '{}',
    });
    assert.equal(res.status, 200);
    return res.json();
  };

  before(async () => {
    x = await startDisplay();
    sim = await startSim();
    // A token that reaches its account only as a member, with the membership list closed to it:
    // Cloudflare then shows no account at all.
    hidden = { account: newAccountID(), token: `tok_${newAccountID()}${newAccountID()}` };
    await sim.addAccount(hidden.account, 'Hidden');
    await sim.defineToken({ token: hidden.token, memberships: [hidden.account], pages: true, d1: true });
    // GTK's accessibility bridge looks for a bus this display lacks; it is not what is tested.
    program = await startProgram([], {}, { env: { PRALUNEPAGES_CF: sim.api, DISPLAY: x.display, NO_AT_BRIDGE: '1' } });
  });
  after(async () => {
    await program?.stop();
    await sim?.stop();
    x?.stop();
  });

  test('text that is no token is left alone', async () => {
    copy(x.display, 'بعض النص');
    assert.deepEqual(await poll(), { waiting: true, needAccount: false });
  });

  test('a rejected token is reported once and not tried again', async () => {
    copy(x.display, `  tok_${'x'.repeat(44)}\n`);
    assert.deepEqual(await poll(), { error: BAD_KEY, needAccount: false });
    const seen = await sim.lastSeq();
    assert.deepEqual(await poll(), { waiting: true, needAccount: false });
    assert.deepEqual(await sim.requests(seen), []);
  });

  test('a token without a visible account waits for an account address', async () => {
    await sim.arm({ method: 'GET', path: '*/memberships', status: 200, contentType: 'application/json', body: JSON.stringify({ success: true, errors: [], messages: [], result: [] }) });
    copy(x.display, hidden.token);
    assert.deepEqual(await poll(), { error: NO_ACCOUNT, needAccount: true });
    const seen = await sim.lastSeq();
    assert.deepEqual(await poll(), { waiting: true, needAccount: true });
    assert.deepEqual(await sim.requests(seen), [], 'the same token is not tried again');

    copy(x.display, 'https://dash.cloudflare.com/profile/api-tokens');
    assert.deepEqual(await poll(), { waiting: true, needAccount: true });

    copy(x.display, `https://dash.cloudflare.com/${hidden.account}/workers-and-pages`);
    assert.deepEqual(await poll(), { connected: true, accountName: '' });
    const connected = await sim.requests(seen);
    assert.ok(connected.length > 0 && connected.every((r) => r.path.includes(hidden.account)), 'every request names the copied account');

    assert.deepEqual(await poll(), { waiting: true, needAccount: false });
    copy(x.display, hidden.token);
    assert.deepEqual(await poll(), { connected: true });
  });
});
