// Pages projects: list, look-up, creation, deployment configuration, upload token, deployments.
import { randomBytes, randomUUID } from 'node:crypto';
import { HttpError } from '../lib/http.mjs';
import { jsonObject, one, paged } from './envelope.mjs';
import { requireAccount, signUploadToken } from './auth.mjs';
import { createDeployment, deploymentLogs, deploymentView } from './deployments.mjs';

const PROJECT_NAME = /^[a-z0-9](?:[a-z0-9-]{0,56}[a-z0-9])?$/;
const DEFAULT_COMPATIBILITY_DATE = '2024-09-23';
const INVALID = 8000000;

const notFound = () =>
  new HttpError(404, 'Project not found. The specified project name does not match any of your existing projects.', 8000007);

export function pagesRoutes(router, sim) {
  const base = '/accounts/:account/pages/projects';
  const guarded = (handler) => (ctx) => {
    requireAccount(ctx.token, ctx.params.account, 'pages');
    return handler(ctx);
  };
  const withProject = (handler) =>
    guarded((ctx) => {
      const project = sim.registry.project(ctx.params.account, ctx.params.name);
      if (!project) throw notFound();
      return handler(ctx, project);
    });

  const withDeployment = (handler) =>
    withProject((ctx, project) => {
      const deployment = sim.registry.deployment(ctx.params.id);
      if (deployment?.project_id !== project.id) throw new HttpError(404, 'Deployment not found.', 8000009);
      return handler(ctx, project, deployment);
    });

  router
    .add('GET', base, guarded(({ params, url }) => paged(sim.registry.projectsOf(params.account).map((p) => projectView(sim, p)), url, 10)))
    .add('POST', base, guarded(({ params, body }) => one(projectView(sim, createProject(sim, params.account, jsonObject(body, INVALID))))))
    .add('GET', `${base}/:name`, withProject((ctx, project) => one(projectView(sim, project))))
    .add('PATCH', `${base}/:name`, withProject(({ body }, project) => one(projectView(sim, patchProject(sim, project, jsonObject(body, INVALID))))))
    .add('GET', `${base}/:name/upload-token`, withProject((ctx, project) =>
      one({
        jwt: signUploadToken(
          sim.registry.data.uploadSecret,
          { account: project.account, project: project.name, project_id: project.id },
          sim.registry.settings().uploadTokenSeconds,
        ),
      }),
    ))
    .add('GET', `${base}/:name/deployments`, withProject(({ url }, project) =>
      paged(sim.registry.deploymentsOf(project.id).reverse().map((d) => deploymentView(project, d)), url, 25),
    ))
    .add('POST', `${base}/:name/deployments`, withProject(async ({ req, body }, project) =>
      one(deploymentView(project, await createDeployment(sim, project, req.headers['content-type'], body))),
    ))
    .add('GET', `${base}/:name/deployments/:id`, withDeployment((ctx, project, deployment) => one(deploymentView(project, deployment))))
    .add('GET', `${base}/:name/deployments/:id/history/logs`, withDeployment((ctx, project, deployment) => one(deploymentLogs(deployment))));
}

function createProject(sim, accountId, spec) {
  const name = spec.name;
  if (typeof name !== 'string' || !PROJECT_NAME.test(name)) {
    throw new HttpError(
      400,
      'A project name must be 1 to 58 lower-case letters, digits or dashes, and must not begin or end with a dash.',
      8000011,
    );
  }
  if (sim.registry.project(accountId, name)) {
    throw new HttpError(409, 'A project with this name already exists. Choose a different project name.', 8000002);
  }
  const project = {
    id: randomUUID(),
    account: accountId,
    name,
    subdomain: freeSubdomain(sim.registry, name),
    production_branch: typeof spec.production_branch === 'string' && spec.production_branch ? spec.production_branch : 'main',
    created_on: new Date().toISOString(),
    deployment_configs: { preview: emptyConfig(), production: emptyConfig() },
  };
  if (spec.deployment_configs !== undefined) applyConfigs(sim, project, spec.deployment_configs);
  sim.registry.addProject(project);
  return project;
}

// pages.dev names are shared by every account: a name held elsewhere gets a random suffix.
function freeSubdomain(registry, name) {
  let subdomain = `${name}.pages.dev`;
  while (registry.subdomainTaken(subdomain)) subdomain = `${name}-${randomBytes(3).toString('hex').slice(0, 4)}.pages.dev`;
  return subdomain;
}

function emptyConfig() {
  return { compatibility_date: DEFAULT_COMPATIBILITY_DATE, compatibility_flags: [], d1_databases: {}, env_vars: {} };
}

function patchProject(sim, project, patch) {
  const updated = structuredClone(project);
  if (patch.production_branch !== undefined) {
    if (typeof patch.production_branch !== 'string' || !patch.production_branch) throw new HttpError(400, 'production_branch must be a branch name', INVALID);
    updated.production_branch = patch.production_branch;
  }
  if (patch.deployment_configs !== undefined) applyConfigs(sim, updated, patch.deployment_configs);
  Object.assign(project, updated);
  sim.registry.save();
  return project;
}

// Merges a deployment_configs patch: in env_vars and d1_databases a JSON null removes the entry.
function applyConfigs(sim, project, configs) {
  if (configs === null || typeof configs !== 'object') throw new HttpError(400, 'deployment_configs must be an object', INVALID);
  for (const [environment, patch] of Object.entries(configs)) {
    if (!['preview', 'production'].includes(environment)) throw new HttpError(400, `unknown environment ${environment}`, INVALID);
    if (patch === null) continue;
    if (typeof patch !== 'object') throw new HttpError(400, `deployment_configs.${environment} must be an object`, INVALID);
    mergeConfig(sim, project, project.deployment_configs[environment], patch, environment);
  }
}

function mergeConfig(sim, project, config, patch, environment) {
  for (const [key, value] of Object.entries(patch)) {
    const where = `deployment_configs.${environment}.${key}`;
    if (key === 'env_vars') mergeMap(config.env_vars, value, where, checkVariable);
    else if (key === 'd1_databases') mergeMap(config.d1_databases, value, where, (binding, v) => checkDatabase(sim, project, binding, v));
    else if (key === 'compatibility_date') {
      if (typeof value !== 'string' || !/^\d{4}-\d{2}-\d{2}$/.test(value)) throw new HttpError(400, `${where} must be a date YYYY-MM-DD`, INVALID);
      config.compatibility_date = value;
    } else if (key === 'compatibility_flags') {
      if (!Array.isArray(value) || value.some((f) => typeof f !== 'string')) throw new HttpError(400, `${where} must be a list of names`, INVALID);
      config.compatibility_flags = value;
    } else {
      config[key] = value;
    }
  }
}

function mergeMap(target, patch, where, check) {
  if (patch === null || typeof patch !== 'object' || Array.isArray(patch)) throw new HttpError(400, `${where} must be an object`, INVALID);
  for (const [name, value] of Object.entries(patch)) {
    if (value === null) delete target[name];
    else target[name] = check(name, value, `${where}.${name}`);
  }
}

function checkVariable(name, value) {
  if (!/^[A-Za-z_][A-Za-z0-9_]*$/.test(name)) throw new HttpError(400, `invalid variable name ${name}`, INVALID);
  if (typeof value !== 'object' || !['plain_text', 'secret_text'].includes(value.type) || typeof value.value !== 'string') {
    throw new HttpError(400, `variable ${name} must be {type: "plain_text" or "secret_text", value: text}`, INVALID);
  }
  return { type: value.type, value: value.value };
}

function checkDatabase(sim, project, binding, value) {
  if (typeof value !== 'object' || typeof value.id !== 'string' || !sim.registry.database(project.account, value.id)) {
    throw new HttpError(400, `D1 binding ${binding}: no database ${value?.id} in this account`, INVALID);
  }
  return { id: value.id };
}

export function projectView(sim, project) {
  const latest = sim.registry.latestDeployment(project.id, 'production');
  const latestView = latest ? deploymentView(project, latest) : null;
  return {
    id: project.id,
    name: project.name,
    subdomain: project.subdomain,
    domains: [project.subdomain],
    production_branch: project.production_branch,
    created_on: project.created_on,
    deployment_configs: {
      preview: configView(project.deployment_configs.preview),
      production: configView(project.deployment_configs.production),
    },
    latest_deployment: latestView,
    canonical_deployment: latestView,
    source: null,
  };
}

// Secret values are never shown back.
function configView(config) {
  const envVars = Object.fromEntries(
    Object.entries(config.env_vars).map(([name, v]) => [name, v.type === 'secret_text' ? { type: v.type } : v]),
  );
  return { ...config, env_vars: envVars };
}
