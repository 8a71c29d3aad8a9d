// Test helpers: start a stand-in as its own process and talk to its admin interface.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';

export function tempDir(prefix) {
  return fs.mkdtempSync(path.join(os.tmpdir(), prefix));
}

// Runs `node <script> <args>` and resolves with {addresses, child, stop} once it prints its line.
export function startStandIn(script, args) {
  const child = spawn(process.execPath, [script, ...args], { stdio: ['ignore', 'pipe', 'inherit'] });
  const exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
  const stop = async () => {
    if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
    return exited;
  };
  return new Promise((resolve, reject) => {
    const lines = createInterface({ input: child.stdout });
    lines.once('line', (line) => {
      try {
        resolve({ addresses: JSON.parse(line), child, stop, exited });
      } catch (error) {
        reject(new Error(`not a JSON ready line: ${line}`));
      }
    });
    exited.then(({ code }) => reject(new Error(`${script} exited with ${code} before it was ready`)));
  });
}

// A JSON client for an admin interface; failures throw with the answer's text.
export function adminClient(base) {
  const call = async (method, route, body) => {
    const res = await fetch(`${base}${route}`, {
      method,
      headers: body === undefined ? {} : { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const text = await res.text();
    if (!res.ok) throw new Error(`${method} ${route}: ${res.status} ${text}`);
    return JSON.parse(text);
  };
  return {
    get: (route) => call('GET', route),
    post: (route, body) => call('POST', route, body ?? {}),
    put: (route, body) => call('PUT', route, body ?? {}),
    del: (route, body) => call('DELETE', route, body),
  };
}
