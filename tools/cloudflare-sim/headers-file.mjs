// The `_headers` part of a Pages deployment: rules of a URL pattern and the headers it sets or
// removes. As Pages applies them (workers-sdk packages/pages-shared/asset-server/handler.ts,
// attachHeaders; developers.cloudflare.com/pages/configuration/headers/): every matching rule
// applies in file order, first its "! Name" detaches, then its sets; the first rule to set a header
// replaces the default value and later matching rules append to it (joined by ", "), unless a
// detach removed it in between.

const MAX_RULES = 100;
const MAX_LINE = 2000;

// Returns [{pattern, set: [[name, value]], unset: [name]}]; malformed lines are skipped, as Pages
// skips them with a warning.
export function parseHeadersFile(text) {
  const rules = [];
  let current = null;
  for (const rawLine of text.split(/\r?\n/)) {
    if (rawLine.length > MAX_LINE) continue;
    const line = rawLine.trim();
    if (line === '' || line.startsWith('#')) continue;
    if (!/^\s/.test(rawLine)) {
      current = null;
      if (rules.length >= MAX_RULES) continue;
      if (!line.startsWith('/') && !line.startsWith('https://')) continue;
      current = { pattern: line, matcher: ruleMatcher(line), set: [], unset: [] };
      rules.push(current);
    } else if (current) {
      addHeaderLine(current, line);
    }
  }
  return rules;
}

function addHeaderLine(rule, line) {
  if (line.startsWith('!')) {
    const name = line.slice(1).trim();
    if (name) rule.unset.push(name);
    return;
  }
  const colon = line.indexOf(':');
  if (colon <= 0) return;
  const name = line.slice(0, colon).trim();
  const value = line.slice(colon + 1).trim();
  const existing = rule.set.find(([n]) => n.toLowerCase() === name.toLowerCase());
  if (existing) existing[1] = `${existing[1]}, ${value}`;
  else rule.set.push([name, value]);
}

// "*" is a splat (any text), ":name" a placeholder for one path segment; both can be used in values.
function ruleMatcher(pattern) {
  const [first, ...rest] = pattern
    .split('*')
    .map((part) => part.replace(/[.+?^${}()|[\]\\]/g, '\\$&').replace(/:(\w+)/g, (match, name) => (name === 'splat' ? match : `(?<${name}>[^/]+)`)));
  const source = rest.length ? `${first}(?<splat>.*)${rest.join('.*')}` : first;
  return new RegExp(`^${source}$`);
}

// Applies the rules to a Map of lower-case header names to values, for a request's host and path.
export function applyHeaderRules(rules, headers, hostname, pathname) {
  const setHere = new Set();
  for (const rule of rules) {
    const subject = rule.pattern.startsWith('https://') ? `https://${hostname}${pathname}` : pathname;
    const match = rule.matcher.exec(subject);
    if (!match) continue;
    const groups = match.groups ?? {};
    for (const name of rule.unset) headers.delete(name.toLowerCase());
    for (const [name, value] of rule.set) {
      const key = name.toLowerCase();
      const filled = value.replace(/:(\w+)/g, (m, placeholder) => groups[placeholder] ?? m);
      headers.set(key, setHere.has(key) && headers.has(key) ? `${headers.get(key)}, ${filled}` : filled);
      setHere.add(key);
    }
  }
  return headers;
}
