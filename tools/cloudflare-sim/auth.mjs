// Who is calling: an API token defined through the admin interface, or the upload token (a JWT)
// that a project's upload-token route hands out for the three asset routes.
import { createHmac, timingSafeEqual } from 'node:crypto';
import { HttpError } from '../lib/http.mjs';

export const authError = {
  missing: () => new HttpError(400, 'Missing X-Auth-Key, X-Auth-Email or Authorization headers', 9106),
  malformed: () => new HttpError(400, 'Invalid request headers', 6003),
  unknown: () => new HttpError(401, 'Invalid API Token', 1000),
  account: () => new HttpError(403, 'Unauthorized to access requested resource', 9109),
  permission: () => new HttpError(403, 'Authentication error', 10000),
  upload: (why) => new HttpError(401, `Authentication error: ${why}`, 10000),
  // Pages' code for an upload token past its lifetime, on which wrangler fetches a new one.
  expired: () => new HttpError(401, 'Authorization failed: the upload token has expired', 8000013),
};

function bearer(req) {
  const header = req.headers.authorization;
  if (header === undefined) throw authError.missing();
  const match = /^Bearer ([A-Za-z0-9._~+/=-]+)$/.exec(header);
  if (!match) throw authError.malformed();
  return match[1];
}

export function apiToken(registry, req) {
  const token = registry.tokenFor(bearer(req));
  if (!token) throw authError.unknown();
  return token;
}

export function reachesAccount(token, accountId) {
  return token.accounts.includes(accountId) || token.memberships.includes(accountId);
}

// The account route guard: the token reaches the account and holds the product's permission.
export function requireAccount(token, accountId, permission) {
  if (!reachesAccount(token, accountId)) throw authError.account();
  if (!token[permission]) throw authError.permission();
}

// seconds: the token's lifetime; exp may have a fraction (RFC 7519 NumericDate), so that short
// lifetimes in tests are exact.
export function signUploadToken(secret, claims, seconds) {
  const now = Date.now() / 1000;
  const header = base64url({ alg: 'HS256', typ: 'JWT' });
  const payload = base64url({ ...claims, iat: Math.floor(now), exp: now + seconds });
  return `${header}.${payload}.${hmac(secret, `${header}.${payload}`)}`;
}

// Returns the claims {account, project} of a valid upload token, or throws 401.
export function verifyUploadToken(secret, req) {
  const token = bearer(req);
  const parts = token.split('.');
  if (parts.length !== 3) throw authError.upload('the asset routes take the upload token, not an API token');
  const expected = Buffer.from(hmac(secret, `${parts[0]}.${parts[1]}`));
  const given = Buffer.from(parts[2]);
  if (expected.length !== given.length || !timingSafeEqual(expected, given)) throw authError.upload('invalid upload token');
  const claims = JSON.parse(Buffer.from(parts[1], 'base64url').toString('utf8'));
  if (claims.exp < Date.now() / 1000) throw authError.expired();
  return claims;
}

function base64url(value) {
  return Buffer.from(JSON.stringify(value)).toString('base64url');
}

function hmac(secret, text) {
  return createHmac('sha256', secret).update(text).digest('base64url');
}
