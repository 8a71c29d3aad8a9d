// The three asset routes of a Pages direct upload. They take the upload token of one project and
// hold assets for that project's account.
import { blake3 } from '@noble/hashes/blake3.js';
import { bytesToHex } from '@noble/hashes/utils.js';
import { HttpError, Router } from '../lib/http.mjs';
import { verifyUploadToken } from './auth.mjs';
import { one } from './envelope.mjs';

const KEY = /^[0-9a-f]{32}$/;
const MAX_ASSET_BYTES = 25 * 1024 * 1024;
const INVALID = 8000000;

// The key Pages gives a file: the first 32 hex digits of BLAKE3 over its Base64 text followed by
// the extension of the path's last segment.
export function assetKey(base64Text, pathname) {
  const lastSegment = pathname.slice(pathname.lastIndexOf('/') + 1);
  const dot = lastSegment.lastIndexOf('.');
  const extension = dot === -1 ? '' : lastSegment.slice(dot + 1);
  return bytesToHex(blake3(Buffer.from(base64Text + extension, 'utf8'))).slice(0, 32);
}

export function uploadRoutes(sim) {
  const claimsOf = (ctx) => {
    const claims = verifyUploadToken(sim.registry.data.uploadSecret, ctx.req);
    ctx.entry.token = `upload:${claims.project}`;
    if (!sim.registry.project(claims.account, claims.project)) throw new HttpError(404, 'Project not found.', 8000007);
    return claims;
  };
  return new Router()
    .add('POST', '/pages/assets/check-missing', (ctx) => {
      const { account } = claimsOf(ctx);
      return one(hashList(ctx.body).filter((hash) => !sim.registry.hasAsset(account, hash)));
    })
    .add('POST', '/pages/assets/upload', (ctx) => {
      const { account } = claimsOf(ctx);
      const assets = uploadedAssets(ctx.body);
      sim.registry.putAssets(account, assets);
      return one({ successful_key_count: assets.length, unsuccessful_keys: [] });
    })
    .add('POST', '/pages/assets/upsert-hashes', (ctx) => {
      const { account } = claimsOf(ctx);
      const unknown = hashList(ctx.body).filter((hash) => !sim.registry.hasAsset(account, hash));
      if (unknown.length) throw new HttpError(400, `upsert-hashes names assets that were never uploaded: ${unknown.join(', ')}`, INVALID);
      return one(null);
    });
}

function parse(body) {
  try {
    return JSON.parse(body.toString('utf8'));
  } catch {
    throw new HttpError(400, 'Request body is not valid JSON', INVALID);
  }
}

function hashList(body) {
  const { hashes } = parse(body) ?? {};
  if (!Array.isArray(hashes) || hashes.some((h) => typeof h !== 'string' || !KEY.test(h))) {
    throw new HttpError(400, 'hashes must be a list of 32 lower-case hexadecimal digits each', INVALID);
  }
  return hashes;
}

// Checks every asset of an upload batch; the batch is refused whole when one is malformed.
function uploadedAssets(body) {
  const batch = parse(body);
  if (!Array.isArray(batch)) throw new HttpError(400, 'the upload body is a JSON array of assets', INVALID);
  return batch.map((asset, index) => {
    const where = `asset ${index}`;
    if (asset === null || typeof asset !== 'object') throw new HttpError(400, `${where} is not an object`, INVALID);
    if (typeof asset.key !== 'string' || !KEY.test(asset.key)) throw new HttpError(400, `${where}: key must be 32 lower-case hexadecimal digits`, INVALID);
    if (asset.base64 !== true) throw new HttpError(400, `${where} (${asset.key}): base64 must be true`, INVALID);
    if (typeof asset.value !== 'string') throw new HttpError(400, `${where} (${asset.key}): value must be Base64 text`, INVALID);
    const bytes = Buffer.from(asset.value, 'base64');
    // Only standard padded Base64 hashes the way the key was made.
    if (bytes.toString('base64') !== asset.value) throw new HttpError(400, `${where} (${asset.key}): value is not standard padded Base64`, INVALID);
    if (bytes.length > MAX_ASSET_BYTES) throw new HttpError(400, `${where} (${asset.key}) is larger than 25 MiB`, INVALID);
    const contentType = asset.metadata?.contentType;
    if (typeof contentType !== 'string' || contentType === '') throw new HttpError(400, `${where} (${asset.key}): metadata.contentType is required`, INVALID);
    return { key: asset.key, bytes, contentType };
  });
}
