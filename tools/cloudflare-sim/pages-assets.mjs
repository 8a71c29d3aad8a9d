// The static files of a Pages deployment, served as Pages serves them: folder and .html addresses,
// 308 redirects to the canonical form, the single-page fallback when there is no 404.html, the
// content type given at upload, default headers, and the rules of the deployment's `_headers` part.
import { applyHeaderRules, parseHeadersFile } from './headers-file.mjs';

const HIDDEN = new Set(['/_headers', '/_redirects', '/_routes.json', '/_worker.js']);
const TEXT_TYPE = /^(text\/|application\/(javascript|json|xml))/;

export class PagesAssets {
  #rules = new Map();

  constructor(registry) {
    this.registry = registry;
  }

  // request: anything with url, method and headers.get. Answers {status, headers, body}.
  serve(deployment, request) {
    const url = new URL(request.url);
    if (request.method !== 'GET' && request.method !== 'HEAD') {
      return { status: 405, headers: { allow: 'GET, HEAD', 'content-type': 'text/plain' }, body: 'Method Not Allowed' };
    }
    let pathname;
    try {
      pathname = decodeURIComponent(url.pathname);
    } catch {
      return { status: 400, headers: { 'content-type': 'text/plain' }, body: 'Bad Request' };
    }
    const found = this.#resolve(deployment.manifest, pathname);
    if (found.redirect) return { status: 308, headers: { location: found.redirect + url.search }, body: null };
    if (found.hash === null) return { status: 404, headers: { 'content-type': 'text/plain' }, body: 'Not Found' };
    const headers = this.#headers(deployment, found, url);
    const etag = `"${found.hash}"`;
    if (request.headers.get('if-none-match') === etag) return { status: 304, headers, body: null };
    const body = request.method === 'HEAD' ? null : this.registry.assetBytes(deployment.account, found.hash);
    return { status: found.status, headers, body };
  }

  // Returns {hash, status} of the file to send, {redirect} or, when nothing fits, the 404 answer.
  #resolve(manifest, pathname) {
    const has = (p) => !HIDDEN.has(p) && Object.hasOwn(manifest, p);
    const file = (p, status = 200) => ({ hash: manifest[p], status });
    if (pathname.endsWith('/index.html') && has(pathname)) return { redirect: pathname.slice(0, -'index.html'.length) };
    if (pathname.endsWith('.html') && has(pathname)) return { redirect: pathname.slice(0, -'.html'.length) };
    if (has(pathname)) return file(pathname);
    if (pathname.endsWith('/')) {
      if (has(`${pathname}index.html`)) return file(`${pathname}index.html`);
      if (pathname !== '/' && has(`${pathname.slice(0, -1)}.html`)) return { redirect: pathname.slice(0, -1) };
    } else {
      if (has(`${pathname}.html`)) return file(`${pathname}.html`);
      if (has(`${pathname}/index.html`)) return { redirect: `${pathname}/` };
    }
    return notFound(manifest, pathname, has, file);
  }

  #headers(deployment, found, url) {
    const contentType = this.registry.assetType(deployment.account, found.hash);
    const headers = new Map([
      ['content-type', TEXT_TYPE.test(contentType) && !/charset=/i.test(contentType) ? `${contentType}; charset=utf-8` : contentType],
      ['etag', `"${found.hash}"`],
      ['cache-control', 'public, max-age=0, must-revalidate'],
      ['access-control-allow-origin', '*'],
      ['referrer-policy', 'strict-origin-when-cross-origin'],
      ['x-content-type-options', 'nosniff'],
    ]);
    applyHeaderRules(this.#rulesOf(deployment), headers, url.hostname, url.pathname);
    return Object.fromEntries(headers);
  }

  #rulesOf(deployment) {
    if (!this.#rules.has(deployment.id)) {
      this.#rules.set(deployment.id, parseHeadersFile(deployment.headers ?? ''));
    }
    return this.#rules.get(deployment.id);
  }
}

// The nearest 404.html up the folders answers 404; a site without any serves its home page
// (the single-page application fallback); a site without either answers a bare 404.
function notFound(manifest, pathname, has, file) {
  const folders = pathname.split('/').slice(0, -1);
  for (let depth = folders.length; depth > 0; depth--) {
    const candidate = `${folders.slice(0, depth).join('/')}/404.html`;
    if (has(candidate)) return file(candidate, 404);
  }
  if (has('/index.html')) return file('/index.html');
  return { hash: null, status: 404 };
}
