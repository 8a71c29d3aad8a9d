// D1: database list with a name filter, creation, and queries with bound parameters, run in the
// same D1 storage that deployed workers reach through their DB binding.
import { HttpError } from '../lib/http.mjs';
import { requireAccount } from './auth.mjs';
import { jsonObject, one, paged } from './envelope.mjs';
import { splitStatements } from './sql.mjs';

const SQL_ERROR = 7500;
const DATABASE_NAME = /^[A-Za-z0-9][A-Za-z0-9_-]{0,63}$/;

export function d1Routes(router, sim) {
  const base = '/accounts/:account/d1/database';
  const guarded = (handler) => (ctx) => {
    requireAccount(ctx.token, ctx.params.account, 'd1');
    return handler(ctx);
  };
  const withDatabase = (handler) =>
    guarded((ctx) => {
      const database = sim.registry.database(ctx.params.account, ctx.params.db);
      if (!database) throw new HttpError(404, `The database ${ctx.params.db} could not be found`, 7404);
      return handler(ctx, database);
    });

  router
    // As on Cloudflare, the name filter matches any database whose name contains it; the API
    // schema (SDK DatabaseListParams.per_page; api.cloudflare.com d1-list-databases) gives pages
    // of 10 to 10000.
    .add('GET', base, guarded(({ params, url }) => {
      const perPage = url.searchParams.get('per_page');
      if (perPage !== null && !(Number.isInteger(Number(perPage)) && Number(perPage) >= 10 && Number(perPage) <= 10000)) {
        throw new HttpError(400, 'per_page must be a whole number from 10 to 10000', 7400);
      }
      const filter = url.searchParams.get('name') ?? '';
      const found = sim.registry.databasesOf(params.account).filter((d) => d.name.includes(filter));
      return paged(found.map(databaseView), url, 1000);
    }))
    .add('POST', base, guarded(async ({ params, body }) => one(databaseView(await createDatabase(sim, params.account, jsonObject(body, SQL_ERROR))))))
    .add('GET', `${base}/:db`, withDatabase((ctx, database) => one(databaseView(database))))
    .add('POST', `${base}/:db/query`, withDatabase(async ({ body }, database) => one(await query(sim, database, jsonObject(body, SQL_ERROR)))));
}

async function createDatabase(sim, accountId, { name }) {
  if (typeof name !== 'string' || !DATABASE_NAME.test(name)) {
    throw new HttpError(400, 'A database name is 1 to 64 letters, digits, "-" or "_"', 7400);
  }
  if (sim.registry.databasesOf(accountId).some((d) => d.name === name)) {
    throw new HttpError(400, 'A database with that name already exists', 7502);
  }
  const database = sim.registry.addDatabase(accountId, name);
  await sim.runtime.addDatabase(database.uuid);
  return database;
}

// One result per statement of the SQL text; the params are bound in order across them.
async function query(sim, database, { sql, params = [] }) {
  if (typeof sql !== 'string') throw new HttpError(400, 'sql must be text', SQL_ERROR);
  if (!Array.isArray(params) || params.some((p) => p !== null && !['string', 'number', 'boolean'].includes(typeof p))) {
    throw new HttpError(400, 'params must be a list of strings, numbers, booleans or nulls', SQL_ERROR);
  }
  const statements = splitStatements(sql);
  if (statements.length === 0) throw new HttpError(400, 'No SQL statements detected.', SQL_ERROR);
  const wanted = statements.reduce((sum, s) => sum + s.parameters, 0);
  if (wanted !== params.length) {
    throw new HttpError(400, `Wrong number of parameter bindings for SQL query: ${wanted} expected, ${params.length} given`, SQL_ERROR);
  }
  let next = 0;
  const bound = statements.map((s) => ({ sql: s.sql, params: params.slice(next, (next += s.parameters)) }));
  const answer = await sim.runtime.query(database.uuid, bound);
  if (!answer.ok) throw new HttpError(400, answer.error.replace(/^D1_ERROR: /, ''), SQL_ERROR);
  return answer.results;
}

function databaseView(database) {
  return {
    uuid: database.uuid,
    name: database.name,
    version: database.version,
    created_at: database.created_at,
    num_tables: 0,
    file_size: 0,
  };
}
