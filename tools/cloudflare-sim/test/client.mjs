// What the simulator's tests need to talk to it: the API with a token, the hosted sites by Host
// header, and a hand-made direct upload.
import { blake3 } from '@noble/hashes/blake3.js';
import { bytesToHex } from '@noble/hashes/utils.js';
import http from 'node:http';

export function apiClient(apiBase) {
  return async (method, route, { token, body, headers = {} } = {}) => {
    const init = { method, headers: { ...headers } };
    if (token !== undefined) init.headers.authorization = `Bearer ${token}`;
    if (body instanceof FormData) init.body = body;
    else if (body !== undefined) {
      init.body = JSON.stringify(body);
      init.headers['content-type'] = 'application/json';
    }
    const res = await fetch(`${apiBase}${route}`, init);
    const text = await res.text();
    let json;
    try {
      json = JSON.parse(text);
    } catch {
      json = text;
    }
    return { status: res.status, body: json };
  };
}

// A request to the sites port with a chosen Host header (fetch would not send one).
export function siteRequest(pagesBase, host, path, { method = 'GET', headers = {}, body } = {}) {
  const { port } = new URL(pagesBase);
  return new Promise((resolve, reject) => {
    const req = http.request({ host: '127.0.0.1', port, path, method, headers: { host, ...headers } }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, text: Buffer.concat(chunks).toString('utf8') }));
    });
    req.on('error', reject);
    req.end(body);
  });
}

export function hashOf(path, bytes) {
  const name = path.slice(path.lastIndexOf('/') + 1);
  const dot = name.lastIndexOf('.');
  const extension = dot === -1 ? '' : name.slice(dot + 1);
  return bytesToHex(blake3(Buffer.from(Buffer.from(bytes).toString('base64') + extension))).slice(0, 32);
}

export function workerBundle(script, moduleType = 'application/javascript+module') {
  const bundle = new FormData();
  bundle.set('metadata', '{"main_module":"_worker.js"}');
  bundle.set('_worker.js', new Blob([script], { type: moduleType }), '_worker.js');
  return bundle;
}

// The form's own bytes and type, as a nested part of another form.
export async function asPart(form) {
  const response = new Response(form);
  return new Blob([await response.arrayBuffer()], { type: response.headers.get('content-type') });
}

// The form as wrangler sends it: `_headers` and `_routes.json` are files of their own, never assets.
export async function deploymentForm(manifest, { branch = 'main', worker, headers, routes } = {}) {
  const form = new FormData();
  form.set('manifest', JSON.stringify(manifest));
  form.set('branch', branch);
  if (headers !== undefined) form.set('_headers', new Blob([headers]), '_headers');
  if (worker !== undefined) form.set('_worker.bundle', await asPart(workerBundle(worker)), '_worker.bundle');
  if (routes !== undefined) form.set('_routes.json', new Blob([JSON.stringify(routes)]), '_routes.json');
  return form;
}

// Polls a deployment as wrangler does until its deploy stage ends; answers the last look at it.
export async function settled(cf, token, deploymentRoute) {
  for (;;) {
    const answer = await cf('GET', deploymentRoute, { token });
    const stage = answer.body.result?.latest_stage;
    if (answer.status !== 200 || (stage.name === 'deploy' && stage.status !== 'active')) return answer;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

// Walks a whole direct upload of {path: [type, text]} files; answers the deployment once it is
// built (or the refused request).
export async function deploy(cf, { token, account, project, files, worker, branch, headers, routes }) {
  const projectRoute = `/accounts/${account}/pages/projects/${project}`;
  const { body: upload } = await cf('GET', `${projectRoute}/upload-token`, { token });
  const jwt = upload.result.jwt;
  const manifest = {};
  const assets = new Map();
  for (const [path, [type, text]] of Object.entries(files)) {
    const hash = hashOf(path, Buffer.from(text));
    manifest[path] = hash;
    assets.set(hash, { key: hash, value: Buffer.from(text).toString('base64'), metadata: { contentType: type }, base64: true });
  }
  const missing = await cf('POST', '/pages/assets/check-missing', { token: jwt, body: { hashes: [...assets.keys()] } });
  const batch = missing.body.result.map((hash) => assets.get(hash));
  if (batch.length) await cf('POST', '/pages/assets/upload', { token: jwt, body: batch });
  await cf('POST', '/pages/assets/upsert-hashes', { token: jwt, body: { hashes: [...assets.keys()] } });
  const created = await cf('POST', `${projectRoute}/deployments`, { token, body: await deploymentForm(manifest, { branch, worker, headers, routes }) });
  if (created.status !== 200) return created;
  return settled(cf, token, `${projectRoute}/deployments/${created.body.result.id}`);
}
