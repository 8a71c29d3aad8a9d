// The second port: deployed sites, chosen by the Host header. "<subdomain>" serves a project's
// latest production deployment, "<short id>.<subdomain>" one deployment; a ".localhost" suffix is
// ignored so that a browser can open them without a resolver. Paths that `_routes.json` leaves out
// are served as static files without waking the worker. Workers see the connecting address
// (or the one a test set) as cf-connecting-ip, never one the client sent.
import { listen, readBody, send } from '../lib/http.mjs';
import { runsWorker } from './routes-file.mjs';

const BODY_LIMIT = 100 * 1024 * 1024;
const NOT_FORWARDED = new Set([
  'host', 'connection', 'keep-alive', 'proxy-connection', 'transfer-encoding', 'upgrade', 'te',
  'cf-connecting-ip', 'true-client-ip', 'x-real-ip', 'x-forwarded-for',
]);
const NOT_RELAYED = new Set(['connection', 'keep-alive', 'transfer-encoding', 'content-length', 'content-encoding', 'set-cookie']);

export function startHosting({ registry, runtime, assets, port = 0 }) {
  return listen((req, res) => {
    serveSite({ registry, runtime, assets }, req, res).catch((error) => {
      console.error(error);
      if (res.headersSent) res.destroy();
      else send(res, 502, `The site's worker failed: ${error.message}\n`, { 'content-type': 'text/plain' });
    });
  }, port);
}

export function siteHost(hostHeader) {
  return (hostHeader ?? '').toLowerCase().replace(/:\d+$/, '').replace(/\.$/, '').replace(/\.localhost$/, '');
}

async function serveSite({ registry, runtime, assets }, req, res) {
  const deployment = registry.deploymentForHost(siteHost(req.headers.host));
  if (!deployment) return send(res, 404, 'No Pages site at this address\n', { 'content-type': 'text/plain' });
  const url = `http://${req.headers.host}${req.url}`;
  const headers = forwardedHeaders(req, registry.settings().clientIp);
  if (!deployment.has_worker || !runsWorker(deployment.routes, new URL(url).pathname)) {
    const answer = assets.serve(deployment, { url, method: req.method, headers: new Headers(headers) });
    return send(res, answer.status, answer.body ?? '', answer.headers);
  }
  const body = req.method === 'GET' || req.method === 'HEAD' ? undefined : await readBody(req, BODY_LIMIT);
  const response = await runtime.dispatch(deployment, url, { method: req.method, headers, body, redirect: 'manual' });
  await relay(res, response);
}

function forwardedHeaders(req, clientIp) {
  const headers = [];
  for (let i = 0; i < req.rawHeaders.length; i += 2) {
    if (!NOT_FORWARDED.has(req.rawHeaders[i].toLowerCase())) headers.push([req.rawHeaders[i], req.rawHeaders[i + 1]]);
  }
  headers.push(['cf-connecting-ip', clientIp ?? req.socket.remoteAddress.replace(/^::ffff:/, '')]);
  return headers;
}

async function relay(res, response) {
  const headers = {};
  for (const [name, value] of response.headers) {
    if (!NOT_RELAYED.has(name) && !name.startsWith('mf-')) headers[name] = value;
  }
  const cookies = response.headers.getSetCookie();
  if (cookies.length) headers['set-cookie'] = cookies;
  res.writeHead(response.status, headers);
  if (response.body) for await (const chunk of response.body) res.write(chunk);
  res.end();
}
