// Splits the SQL text of a D1 query into its statements and counts each one's parameters, so that
// the bound params can be handed out in order and each statement answered on its own.

const TRIGGER = /^\s*CREATE\s+(?:TEMP\w*\s+)?TRIGGER\b/i;

// Returns [{sql, parameters}]; statements that hold only space and comments are dropped.
export function splitStatements(text) {
  const statements = [];
  let start = 0;
  let parameters = new ParameterCount();
  let hasCode = false;
  for (let i = 0; i < text.length; i++) {
    const ch = text[i];
    const skipped = skipQuotedOrComment(text, i);
    if (skipped !== i) {
      if (!isComment(text, i)) hasCode = true;
      i = skipped - 1;
      continue;
    }
    if (ch === ';') {
      const sql = text.slice(start, i);
      // A trigger body holds statements of its own; it ends at "END;".
      if (TRIGGER.test(sql) && !/\bEND\s*$/i.test(sql)) continue;
      if (hasCode) statements.push({ sql: sql.trim(), parameters: parameters.total });
      start = i + 1;
      parameters = new ParameterCount();
      hasCode = false;
      continue;
    }
    if (/\s/.test(ch)) continue;
    hasCode = true;
    if (ch === '?' || ch === ':' || ch === '@' || ch === '$') i = parameters.read(text, i) - 1;
  }
  if (hasCode) statements.push({ sql: text.slice(start).trim(), parameters: parameters.total });
  return statements;
}

// SQLite numbers "?" one above the largest number so far, "?NNN" as written, and each distinct
// ":name", "@name" or "$name" one above the largest so far.
class ParameterCount {
  total = 0;
  #names = new Set();

  // Reads the parameter at i and returns the index after it.
  read(text, i) {
    const match = /^(\?)(\d*)|^([:@$])([A-Za-z_]\w*)/.exec(text.slice(i, i + 64));
    if (!match) return i + 1;
    if (match[1] && match[2]) this.total = Math.max(this.total, Number(match[2]));
    else if (match[1]) this.total += 1;
    else if (!this.#names.has(match[4])) {
      this.#names.add(match[4]);
      this.total += 1;
    }
    return i + match[0].length;
  }
}

function isComment(text, i) {
  return text.startsWith('--', i) || text.startsWith('/*', i);
}

// Returns the index after a quoted text, bracketed name or comment that begins at i, else i.
function skipQuotedOrComment(text, i) {
  const ch = text[i];
  if (ch === "'" || ch === '"' || ch === '`') {
    let j = i + 1;
    while (j < text.length) {
      if (text[j] === ch && text[j + 1] === ch) j += 2;
      else if (text[j] === ch) return j + 1;
      else j++;
    }
    return text.length;
  }
  if (ch === '[') return endAfter(text, ']', i + 1);
  if (text.startsWith('--', i)) return endAfter(text, '\n', i + 2);
  if (text.startsWith('/*', i)) return endAfter(text, '*/', i + 2);
  return i;
}

function endAfter(text, end, from) {
  const at = text.indexOf(end, from);
  return at === -1 ? text.length : at + end.length;
}
