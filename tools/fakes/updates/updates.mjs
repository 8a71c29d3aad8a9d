// A stand-in for the maker's update server: it serves the files of its state folder (latest.json,
// its detached signature latest.json.sig and the executables it names) as a plain static server.
// Releases are signed with the test release key of fixtures/, whose public half test builds of the
// program trust; a release can also be left unsigned or signed with another key.
import { generateKeyPairSync, sign } from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { HttpError, Router, send } from '../../lib/http.mjs';
import { StandIn } from '../../lib/service.mjs';
import { ensureDir, writeFileAtomic } from '../../lib/state.mjs';

const FILE_NAME = /^[A-Za-z0-9][A-Za-z0-9._-]{0,127}$/;
const fixtures = path.join(path.dirname(fileURLToPath(import.meta.url)), 'fixtures');
const releaseKey = fs.readFileSync(path.join(fixtures, 'test-release-key.pem'));
const SIGNERS = {
  maker: () => releaseKey,
  other: () => generateKeyPairSync('ed25519').privateKey,
};

export async function startUpdateFake({ stateDir, port = 0 }) {
  const files = new FileFolder(ensureDir(path.join(stateDir, 'files')));
  const standIn = new StandIn({
    adminPrefix: '/__fake',
    admin: adminRoutes(files),
    handle: ({ req, res, url }) => files.serve(req, res, url),
    errorBody: ({ message }) => ({ error: message }),
    bodyLimit: 64 * 1024,
  });
  const server = await standIn.listen(port);
  return { base: `http://127.0.0.1:${server.address().port}`, standIn, close: () => standIn.close() };
}

class FileFolder {
  constructor(dir) {
    this.dir = dir;
  }

  path(name) {
    if (!FILE_NAME.test(name)) throw new HttpError(400, 'a file name is one path segment of letters, digits, ".", "_" or "-"');
    return path.join(this.dir, name);
  }

  write(name, bytes) {
    writeFileAtomic(this.path(name), bytes);
    return { name, bytes: bytes.length };
  }

  remove(name) {
    fs.rmSync(this.path(name), { force: true });
  }

  list() {
    return fs.readdirSync(this.dir).filter((n) => !n.endsWith('.tmp')).sort()
      .map((name) => ({ name, bytes: fs.statSync(path.join(this.dir, name)).size }));
  }

  // Writes latest.json exactly as given (an object is written as compact JSON) and its signature:
  // sign is "maker" (the test release key), "other" (a key nobody trusts), "garbage" (not Base64)
  // or "none" (no signature file).
  release({ manifest, sign: signer = 'maker' }) {
    if (manifest === undefined) throw new HttpError(400, 'manifest is required');
    const text = typeof manifest === 'string' ? manifest : JSON.stringify(manifest);
    this.write('latest.json', Buffer.from(text));
    let signature = null;
    if (signer === 'garbage') signature = 'not a signature!';
    else if (signer !== 'none') {
      if (!SIGNERS[signer]) throw new HttpError(400, 'sign must be maker, other, garbage or none');
      signature = sign(null, Buffer.from(text), SIGNERS[signer]()).toString('base64');
    }
    if (signature === null) this.remove('latest.json.sig');
    else this.write('latest.json.sig', Buffer.from(`${signature}\n`));
    return { manifest: text, signature };
  }

  serve(req, res, url) {
    if (req.method !== 'GET') throw new HttpError(405, 'method not allowed');
    const name = url.pathname.slice(1);
    let bytes;
    try {
      bytes = fs.readFileSync(this.path(name));
    } catch (error) {
      if (error.code !== 'ENOENT' && !(error instanceof HttpError)) throw error;
      return send(res, 404, '404 page not found\n', { 'content-type': 'text/plain; charset=utf-8' });
    }
    const type = name.endsWith('.json') ? 'application/json' : name.endsWith('.sig') ? 'text/plain' : 'application/octet-stream';
    send(res, 200, bytes, { 'content-type': type, 'cache-control': 'no-cache' });
  }
}

function adminRoutes(files) {
  return new Router()
    .add('GET', '/files', () => files.list())
    .add('PUT', '/files/:name', ({ params, body }) => files.write(params.name, body))
    .add('DELETE', '/files/:name', ({ params }) => files.remove(params.name))
    .add('POST', '/release', ({ json }) => files.release(json()));
}
