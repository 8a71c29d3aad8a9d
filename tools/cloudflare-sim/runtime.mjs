// The Workers runtime behind the simulator: one miniflare instance holding a small D1 gateway
// worker (which the query route uses) and the _worker.js of each deployment being served. All of
// them share one D1 storage, so a row a deployed worker writes is the row the API reads.
import { Log, LogLevel, Miniflare, Response as RuntimeResponse } from 'miniflare';

const GATEWAY = 'sim-d1-gateway';
const GATEWAY_SCRIPT = `export default {
  async fetch(request, env) {
    const { db, statements } = await request.json();
    const database = env[db];
    if (!database) return Response.json({ ok: false, error: 'database is not bound' });
    try {
      const results = await database.batch(statements.map((s) => database.prepare(s.sql).bind(...s.params)));
      return Response.json({ ok: true, results });
    } catch (error) {
      return Response.json({ ok: false, error: error.message });
    }
  },
};`;
// Deployments stay loaded while in use; the least recently used go when more are needed.
const MAX_LOADED = 32;

export class Runtime {
  #mf = null;
  #databases;
  #loaded = new Map();
  #queue = Promise.resolve();

  // registry: the simulator's records; serveAsset(deployment, request) answers the ASSETS binding.
  constructor({ registry, persistDir, serveAsset, verbose = false }) {
    this.registry = registry;
    this.persistDir = persistDir;
    this.serveAsset = serveAsset;
    this.verbose = verbose;
    this.#databases = new Set(registry.allDatabaseIds());
  }

  async start() {
    this.#mf = new Miniflare(this.#options());
    await this.#mf.ready;
  }

  async stop() {
    await this.#queue;
    await this.#mf?.dispose();
  }

  addDatabase(uuid) {
    this.#databases.add(uuid);
    return this.#update();
  }

  // Makes sure a deployment's worker runs; rejects when the worker does not start.
  async load(deployment) {
    if (this.#loaded.has(deployment.id)) {
      this.#touch(deployment);
      return this.#queue;
    }
    this.#touch(deployment);
    try {
      await this.#update();
    } catch (error) {
      this.#loaded.delete(deployment.id);
      await this.#update();
      throw error;
    }
  }

  // Settings such as TG_API reach workers when they are loaded again.
  reloadAll() {
    return this.#update();
  }

  // Requests that reached a deployed worker, as Cloudflare counts them against the daily limit.
  workerCalls = 0;

  async dispatch(deployment, url, init) {
    this.workerCalls += 1;
    await this.load(deployment);
    return this.#mf.dispatchFetch(url, { ...init, headers: [...init.headers, ['MF-Route-Override', workerName(deployment)]] });
  }

  // Runs bound statements as one batch; answers {ok, results} or {ok: false, error}.
  async query(databaseId, statements) {
    await this.#queue;
    const answer = await this.#mf.dispatchFetch('http://d1.internal/query', {
      method: 'POST',
      headers: { 'MF-Route-Override': GATEWAY, 'content-type': 'application/json' },
      body: JSON.stringify({ db: databaseId, statements }),
    });
    return answer.json();
  }

  #touch(deployment) {
    this.#loaded.delete(deployment.id);
    this.#loaded.set(deployment.id, deployment);
    while (this.#loaded.size > MAX_LOADED) this.#loaded.delete(this.#loaded.keys().next().value);
  }

  // Option changes restart the runtime, so they run one after another.
  #update() {
    const run = this.#queue.then(() => this.#mf.setOptions(this.#options()));
    this.#queue = run.catch(() => {});
    return run;
  }

  #options() {
    const gateway = {
      name: GATEWAY,
      modules: [{ type: 'ESModule', path: 'gateway.mjs', contents: GATEWAY_SCRIPT }],
      compatibilityDate: '2024-09-23',
      d1Databases: Object.fromEntries([...this.#databases].map((id) => [id, id])),
    };
    return {
      workers: [gateway, ...[...this.#loaded.values()].map((d) => this.#workerOptions(d))],
      d1Persist: this.persistDir,
      log: this.verbose ? new Log(LogLevel.INFO) : undefined,
    };
  }

  #workerOptions(deployment) {
    const { config } = deployment;
    const variables = Object.fromEntries(Object.entries(config.env_vars).map(([name, v]) => [name, v.value]));
    const { telegram } = this.registry.settings();
    if (telegram && !('TG_API' in variables)) variables.TG_API = telegram;
    return {
      name: workerName(deployment),
      modules: [{ type: 'ESModule', path: '_worker.js', contents: this.registry.workerScript(deployment.id) }],
      compatibilityDate: config.compatibility_date,
      compatibilityFlags: config.compatibility_flags,
      bindings: variables,
      d1Databases: Object.fromEntries(Object.entries(config.d1_databases).map(([binding, { id }]) => [binding, id])),
      serviceBindings: {
        ASSETS: async (request) => {
          const answer = this.serveAsset(deployment, request);
          return new RuntimeResponse(answer.body, { status: answer.status, headers: answer.headers });
        },
      },
    };
  }
}

function workerName(deployment) {
  return `deployment-${deployment.id}`;
}
