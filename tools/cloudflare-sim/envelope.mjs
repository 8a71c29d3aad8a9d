// Cloudflare's answer envelope and the small helpers every route uses.
import { HttpError, parseJson } from '../lib/http.mjs';

// Cloudflare's error envelope; an error without code and message gives an empty list.
export function errorEnvelope({ code, message }) {
  const errors = code || message ? [{ code: code ?? 0, message: message ?? '' }] : [];
  return { success: false, errors, messages: [], result: null };
}

export function one(result) {
  return { result };
}

// A list answer with result_info, paged by the page and per_page query parameters.
export function paged(items, url, defaultPerPage = 20) {
  const perPage = Math.min(Math.max(Number(url.searchParams.get('per_page')) || defaultPerPage, 1), 1000);
  const page = Math.max(Number(url.searchParams.get('page')) || 1, 1);
  const result = items.slice((page - 1) * perPage, page * perPage);
  return {
    result,
    result_info: {
      page,
      per_page: perPage,
      count: result.length,
      total_count: items.length,
      total_pages: Math.ceil(items.length / perPage),
    },
  };
}

// A JSON object body; code is the product's code for a malformed request.
export function jsonObject(body, code) {
  let value;
  try {
    value = parseJson(body);
  } catch {
    throw new HttpError(400, 'Request body is not valid JSON', code);
  }
  if (value === null || typeof value !== 'object' || Array.isArray(value)) {
    throw new HttpError(400, 'Request body must be a JSON object', code);
  }
  return value;
}
