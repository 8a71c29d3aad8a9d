// A Pages deployment from a direct upload: the multipart form (manifest, branch, the `_headers` and
// `_routes.json` files and the nested _worker.bundle, as wrangler sends them in
// packages/wrangler/src/api/pages/deploy.ts; SDK DeploymentCreateParams) is checked the way a
// careful server would, so that a client's mistakes show up as a 400 with a clear message instead
// of a site that misbehaves later.
import { randomUUID } from 'node:crypto';
import { HttpError } from '../lib/http.mjs';
import { parseRoutesFile } from './routes-file.mjs';
import { assetKey } from './upload-api.mjs';

const INVALID = 8000000;
const FORM_FIELDS = new Set(['manifest', 'branch', '_headers', '_routes.json', '_worker.bundle']);
const MODULE_TYPE = 'application/javascript+module';

const invalid = (message) => new HttpError(400, message, INVALID);

export async function createDeployment(sim, project, contentType, body) {
  const form = await multipart(contentType, body, 'the deployment form');
  checkFieldNames(form, FORM_FIELDS, 'the deployment form');
  const manifest = checkManifest(sim.registry, project.account, textField(form, 'manifest', 'the deployment form'));
  const branch = form.has('branch') ? textField(form, 'branch', 'the deployment form') : project.production_branch;
  if (branch.trim() === '') throw invalid('branch must not be empty');
  const script = form.has('_worker.bundle') ? await workerFromBundle(form.get('_worker.bundle')) : null;
  // Header rules come only from their part: a "/_headers" in the manifest is just a file.
  const headers = form.has('_headers') ? await fileField(form, '_headers') : '';
  const routes = form.has('_routes.json') ? parseRoutesFile(await fileField(form, '_routes.json'), invalid) : null;

  const id = randomUUID();
  const environment = branch === project.production_branch ? 'production' : 'preview';
  const deployment = {
    id,
    short_id: id.slice(0, 8),
    project_id: project.id,
    project: project.name,
    account: project.account,
    environment,
    branch,
    created_on: new Date().toISOString(),
    manifest,
    headers,
    routes,
    // Configuration changes reach a project's sites only with their next deployment.
    config: structuredClone(project.deployment_configs[environment]),
    has_worker: script !== null,
    stage: { name: 'queued', status: 'active' },
    logs: [],
  };
  sim.registry.addDeployment(deployment, script);
  setTimeout(() => build(sim, deployment).catch((error) => console.error(error)), sim.registry.settings().buildMs);
  return deployment;
}

// Pages answers the POST with the deployment queued and builds it afterwards; wrangler polls
// GET …/deployments/{id} until latest_stage is deploy with success or failure, and reads why it
// failed from …/history/logs (workers-sdk packages/wrangler/src/pages/deploy.ts). A worker that
// does not start fails the deploy stage; only a successful deployment is ever served.
async function build(sim, deployment) {
  const advance = (name, status, line) => sim.registry.updateDeployment(deployment.id, (d) => {
    d.stage = { name, status };
    if (line) d.logs.push({ ts: new Date().toISOString(), line });
  });
  advance('deploy', 'active', 'Deploying your site to Cloudflare\'s global network...');
  if (deployment.has_worker) {
    try {
      const { workerStartupError } = sim.registry.settings();
      if (workerStartupError !== null) throw new Error(workerStartupError);
      await sim.runtime.load(deployment);
    } catch (error) {
      advance('deploy', 'failure', `Error: Failed to publish your Function. Got error: ${error.message}`);
      return;
    }
  }
  advance('deploy', 'success', 'Success: Your site was deployed!');
}

async function multipart(contentType, body, what) {
  if (!/^multipart\/form-data;\s*boundary=/i.test(contentType ?? '')) throw invalid(`${what} must be multipart/form-data with a boundary`);
  try {
    return await new Response(body, { headers: { 'content-type': contentType } }).formData();
  } catch {
    throw invalid(`${what} is not well-formed multipart/form-data`);
  }
}

function checkFieldNames(form, allowed, what) {
  const seen = new Set();
  for (const name of form.keys()) {
    if (!allowed.has(name)) throw invalid(`${what} has an unexpected part "${name}"`);
    if (seen.has(name)) throw invalid(`${what} has the part "${name}" twice`);
    seen.add(name);
  }
}

function textField(form, name, what) {
  const value = form.get(name);
  if (value === null) throw invalid(`${what} has no "${name}" part`);
  if (typeof value !== 'string') throw invalid(`"${name}" in ${what} must be a text field, not a file`);
  return value;
}

async function fileField(form, name) {
  const value = form.get(name);
  if (typeof value === 'string') throw invalid(`${name} must be a file part`);
  return value.text();
}

// Every path maps to a held asset whose key is the hash of its content and the path's extension.
function checkManifest(registry, accountId, text) {
  let manifest;
  try {
    manifest = JSON.parse(text);
  } catch {
    throw invalid('manifest is not valid JSON');
  }
  if (manifest === null || typeof manifest !== 'object' || Array.isArray(manifest)) throw invalid('manifest must be a JSON object from path to hash');
  const hashChecked = new Map();
  for (const [pathname, hash] of Object.entries(manifest)) {
    if (!pathname.startsWith('/')) throw invalid(`manifest path "${pathname}" must begin with "/"`);
    if (typeof hash !== 'string' || !/^[0-9a-f]{32}$/.test(hash)) throw invalid(`manifest entry ${pathname}: "${hash}" is not a 32-digit hash`);
    if (!registry.hasAsset(accountId, hash)) throw invalid(`manifest entry ${pathname} names ${hash}, which was never uploaded`);
    const base64 = hashChecked.get(hash) ?? registry.assetBytes(accountId, hash).toString('base64');
    hashChecked.set(hash, base64);
    if (assetKey(base64, pathname) !== hash) {
      throw invalid(`manifest entry ${pathname}: ${hash} is not the hash of its content and the extension of ${pathname}`);
    }
  }
  return manifest;
}

// The bundle is itself a multipart body: metadata {"main_module": name} and that module.
async function workerFromBundle(bundle) {
  if (typeof bundle === 'string') throw invalid('_worker.bundle must be a file part');
  const form = await multipart(bundle.type, await bundle.arrayBuffer(), '_worker.bundle');
  let metadata;
  try {
    metadata = JSON.parse(textField(form, 'metadata', '_worker.bundle'));
  } catch (error) {
    throw error instanceof HttpError ? error : invalid('_worker.bundle metadata is not valid JSON');
  }
  const main = metadata?.main_module;
  if (typeof main !== 'string' || main === '') throw invalid('_worker.bundle metadata must name its main_module');
  checkFieldNames(form, new Set(['metadata', main]), '_worker.bundle');
  const module = form.get(main);
  if (module === null || typeof module === 'string') throw invalid(`_worker.bundle has no module part "${main}"`);
  if (module.type !== MODULE_TYPE) throw invalid(`module ${main} must have the content type ${MODULE_TYPE}, not "${module.type}"`);
  return module.text();
}

// The stages of a direct upload, in order (SDK Deployment.stages; the API schema's stage names).
const STAGES = ['queued', 'initialize', 'clone_repo', 'build', 'deploy'];

export function deploymentView(project, deployment) {
  const current = STAGES.indexOf(deployment.stage.name);
  const stageView = (name, index) => ({
    name,
    status: index < current ? 'success' : index === current ? deployment.stage.status : 'idle',
    started_on: index <= current ? deployment.created_on : null,
    ended_on: index < current || (index === current && deployment.stage.status !== 'active') ? deployment.created_on : null,
  });
  const stages = STAGES.map(stageView);
  return {
    id: deployment.id,
    short_id: deployment.short_id,
    project_id: project.id,
    project_name: project.name,
    environment: deployment.environment,
    url: `https://${deployment.short_id}.${project.subdomain}`,
    created_on: deployment.created_on,
    modified_on: deployment.created_on,
    aliases: null,
    latest_stage: stages[current],
    stages,
    deployment_trigger: { type: 'ad_hoc', metadata: { branch: deployment.branch, commit_hash: '', commit_message: '', commit_dirty: false } },
    is_skipped: false,
    production_branch: project.production_branch,
  };
}

// As GET …/deployments/{id}/history/logs answers.
export function deploymentLogs(deployment) {
  return { total: deployment.logs.length, includes_container_logs: false, data: deployment.logs };
}
