// The `_routes.json` part of a Pages deployment: which paths run its worker. Checked and matched
// as Pages documents it (developers.cloudflare.com/pages/functions/routing/, "Create a _routes.json
// file"; workers-sdk packages/wrangler/src/pages/functions/routes-validation.ts): version 1, at
// least one include rule, at most 100 rules of at most 100 characters each, every rule beginning
// with "/", "*" matching any text, and an excluded path never running the worker.
const MAX_RULES = 100;
const MAX_RULE_LENGTH = 100;

// Returns {include, exclude} or throws invalid(message).
export function parseRoutesFile(text, invalid) {
  let routes;
  try {
    routes = JSON.parse(text);
  } catch {
    throw invalid('_routes.json is not valid JSON');
  }
  if (routes?.version !== 1) throw invalid('_routes.json must have "version": 1');
  const { include, exclude = [] } = routes;
  if (!Array.isArray(include) || include.length === 0) throw invalid('_routes.json must include at least one rule');
  if (!Array.isArray(exclude)) throw invalid('_routes.json exclude must be a list');
  if (include.length + exclude.length > MAX_RULES) throw invalid(`_routes.json has more than ${MAX_RULES} rules`);
  for (const rule of [...include, ...exclude]) {
    if (typeof rule !== 'string' || !rule.startsWith('/')) throw invalid(`_routes.json rule ${JSON.stringify(rule)} must begin with "/"`);
    if (rule.length > MAX_RULE_LENGTH) throw invalid(`_routes.json rule ${rule} is longer than ${MAX_RULE_LENGTH} characters`);
  }
  return { include, exclude };
}

// Whether a request for pathname runs the worker; without _routes.json every path does.
export function runsWorker(routes, pathname) {
  if (!routes) return true;
  const matches = (rule) => new RegExp(`^${rule.split('*').map((part) => part.replace(/[.+?^${}()|[\]\\]/g, '\\$&')).join('.*')}$`).test(pathname);
  return !routes.exclude.some(matches) && routes.include.some(matches);
}
