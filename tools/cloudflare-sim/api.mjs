// The Cloudflare API v4 subset under /client/v4: envelope, routing, accounts and memberships.
import { HttpError, Router, sendJson } from '../lib/http.mjs';
import { apiToken } from './auth.mjs';
import { d1Routes } from './d1-api.mjs';
import { paged } from './envelope.mjs';
import { pagesRoutes } from './pages-api.mjs';
import { uploadRoutes } from './upload-api.mjs';

export const API_PREFIX = '/client/v4';

export function apiHandler(sim) {
  const router = new Router();
  router
    // /accounts may list accounts the token holds no membership in and cannot use ("listed");
    // wrangler keeps those out by crossing /accounts with /memberships, and takes /accounts alone
    // when /memberships refuses the token with 9106, as it refuses tokens owned by an account
    // (workers-sdk packages/wrangler/src/user/fetch-accounts.ts).
    .add('GET', '/accounts', ({ token, url }) => paged([...token.listed ?? [], ...token.accounts].map((id) => accountView(sim.registry.account(id))), url))
    .add('GET', '/memberships', ({ token, url }) => {
      if (token.accountOwned) throw new HttpError(403, 'Authentication failed', 9106);
      return paged([...token.accounts, ...token.memberships].map((id) => membershipView(sim.registry.account(id))), url);
    });
  pagesRoutes(router, sim);
  d1Routes(router, sim);
  const uploads = uploadRoutes(sim);

  return async ({ req, res, url, body, entry }) => {
    if (!url.pathname.startsWith(`${API_PREFIX}/`)) throw new HttpError(404, 'No route for that URI', 7000);
    const pathname = url.pathname.slice(API_PREFIX.length);
    const upload = uploads.match(req.method, pathname);
    const route = upload ?? router.match(req.method, pathname);
    if (!route) throw new HttpError(404, 'No route for that URI', 7000);
    if (route.methodMismatch) throw new HttpError(405, 'Method not allowed for this route', 10405);
    const context = { req, url, body, params: route.params, entry };
    if (!upload) {
      context.token = apiToken(sim.registry, req);
      entry.token = context.token.label;
    }
    const answer = await route.handler(context);
    sendJson(res, 200, { success: true, errors: [], messages: [], ...answer });
  };
}

function accountView(account) {
  return {
    id: account.id,
    name: account.name,
    type: 'standard',
    settings: { enforce_twofactor: false },
    created_on: account.created_on,
  };
}

function membershipView(account) {
  return {
    id: account.id.split('').reverse().join(''),
    status: 'accepted',
    account: { id: account.id, name: account.name },
    roles: ['Administrator'],
  };
}
