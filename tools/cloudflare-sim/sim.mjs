// The Cloudflare simulator: the API v4 subset on one port, deployed sites on another, and the
// Workers runtime (miniflare) that runs the sites' workers against the same D1 the API queries.
import path from 'node:path';
import { Router, closeServer, serverUrl } from '../lib/http.mjs';
import { StandIn } from '../lib/service.mjs';
import { API_PREFIX, apiHandler } from './api.mjs';
import { deploymentView } from './deployments.mjs';
import { errorEnvelope } from './envelope.mjs';
import { startHosting } from './hosting.mjs';
import { PagesAssets } from './pages-assets.mjs';
import { Registry } from './registry.mjs';
import { Runtime } from './runtime.mjs';

const API_BODY_LIMIT = 100 * 1024 * 1024;

export async function startCloudflareSim({ stateDir, port = 0, pagesPort = 0, telegram, verbose = false }) {
  const registry = new Registry(stateDir);
  if (telegram !== undefined) registry.updateSettings({ telegram });
  const assets = new PagesAssets(registry);
  const runtime = new Runtime({
    registry,
    persistDir: path.join(stateDir, 'd1'),
    serveAsset: (deployment, request) => assets.serve(deployment, request),
    verbose,
  });
  await runtime.start();
  const sim = { registry, runtime, assets };
  const standIn = new StandIn({
    adminPrefix: '/__sim',
    admin: adminRoutes(sim),
    handle: apiHandler(sim),
    errorBody: errorEnvelope,
    bodyLimit: API_BODY_LIMIT,
  });
  const base = serverUrl(await standIn.listen(port));
  const hosting = await startHosting({ registry, runtime, assets, port: pagesPort });
  return {
    base,
    api: `${base}${API_PREFIX}`,
    admin: `${base}/__sim`,
    pages: serverUrl(hosting),
    close: async () => {
      await Promise.all([standIn.close(), closeServer(hosting)]);
      await runtime.stop();
    },
  };
}

function adminRoutes({ registry, runtime }) {
  return new Router()
    .add('GET', '/accounts', () => registry.data.accounts)
    .add('POST', '/accounts', ({ json }) => registry.addAccount(json()))
    .add('GET', '/tokens', () => registry.tokens())
    .add('POST', '/tokens', ({ json }) => registry.defineToken(json()))
    .add('DELETE', '/tokens', ({ json }) => registry.removeToken(json().token))
    .add('GET', '/settings', () => registry.settings())
    .add('PUT', '/settings', async ({ json }) => {
      const changes = json();
      const settings = registry.updateSettings(changes);
      if ('telegram' in changes) await runtime.reloadAll();
      return settings;
    })
    .add('GET', '/projects', () =>
      registry.data.projects.map((project) => ({
        account: project.account,
        name: project.name,
        subdomain: project.subdomain,
        deployment_configs: project.deployment_configs,
        deployments: registry.deploymentsOf(project.id).map((d) => ({
          ...deploymentView(project, d),
          manifest: d.manifest,
          headers: d.headers,
          routes: d.routes,
        })),
      })),
    )
    .add('GET', '/databases', () => registry.data.databases)
    .add('GET', '/worker-calls', () => ({ count: runtime.workerCalls }));
}
