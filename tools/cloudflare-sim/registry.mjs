// Everything the simulated Cloudflare keeps: accounts, API tokens, Pages projects and their
// deployments, D1 databases, uploaded assets and the simulator's own settings. Records live in
// state.json; asset bodies and worker scripts are files beside it.
import { createHash, randomBytes, randomUUID } from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { HttpError } from '../lib/http.mjs';
import { ensureDir, readJson, writeFileAtomic, writeJson } from '../lib/state.mjs';

const ACCOUNT_ID = /^[0-9a-f]{32}$/;
// buildMs: how long a deployment stays queued before its deploy stage; workerStartupError: while
// set, every worker fails to start with it (as one over its start-up CPU limit does);
// uploadTokenSeconds: the lifetime of upload tokens handed out from then on.
const DEFAULT_SETTINGS = { telegram: null, clientIp: null, workerStartupError: null, buildMs: 200, uploadTokenSeconds: 3600 };
const NUMERIC_SETTINGS = ['buildMs', 'uploadTokenSeconds'];

export class Registry {
  constructor(dir) {
    this.dir = ensureDir(dir);
    this.file = path.join(dir, 'state.json');
    const saved = readJson(this.file, {});
    this.data = {
      accounts: [],
      tokens: [],
      projects: [],
      deployments: [],
      databases: [],
      assets: {},
      uploadSecret: randomBytes(32).toString('hex'),
      ...saved,
      settings: { ...DEFAULT_SETTINGS, ...saved.settings },
    };
    this.save();
  }

  save() {
    writeJson(this.file, this.data);
  }

  // Accounts and tokens, defined through the admin interface.

  addAccount({ id = randomBytes(16).toString('hex'), name = 'Simulated account' }) {
    if (!ACCOUNT_ID.test(id)) throw new HttpError(400, 'an account id is 32 lower-case hexadecimal digits');
    const account = { id, name: String(name), created_on: new Date().toISOString() };
    this.data.accounts = this.data.accounts.filter((a) => a.id !== id).concat(account);
    this.save();
    return account;
  }

  account(id) {
    return this.data.accounts.find((a) => a.id === id) ?? null;
  }

  // Tokens are kept as hashes: the simulator only needs to recognise them.
  defineToken({ token, label, accounts = [], memberships = [], listed = [], accountOwned = false, pages = true, d1 = true }) {
    if (typeof token !== 'string' || !/^[A-Za-z0-9_-]{8,}$/.test(token)) {
      throw new HttpError(400, 'a token is 8 or more letters, digits, "_" or "-"');
    }
    for (const id of [...accounts, ...memberships, ...listed]) {
      if (!this.account(id)) throw new HttpError(400, `unknown account ${id}`);
    }
    const hash = hashToken(token);
    const record = {
      hash,
      label: String(label ?? `token-${hash.slice(0, 8)}`),
      accounts,
      memberships,
      listed,
      accountOwned: Boolean(accountOwned),
      pages: Boolean(pages),
      d1: Boolean(d1),
    };
    this.data.tokens = this.data.tokens.filter((t) => t.hash !== hash).concat(record);
    this.save();
    return publicToken(record);
  }

  removeToken(token) {
    const hash = hashToken(String(token));
    const before = this.data.tokens.length;
    this.data.tokens = this.data.tokens.filter((t) => t.hash !== hash);
    if (this.data.tokens.length === before) throw new HttpError(404, 'no such token');
    this.save();
  }

  tokens() {
    return this.data.tokens.map(publicToken);
  }

  tokenFor(secret) {
    const hash = hashToken(secret);
    return this.data.tokens.find((t) => t.hash === hash) ?? null;
  }

  // Pages projects and deployments.

  projectsOf(accountId) {
    return this.data.projects.filter((p) => p.account === accountId);
  }

  project(accountId, name) {
    return this.data.projects.find((p) => p.account === accountId && p.name === name) ?? null;
  }

  projectById(id) {
    return this.data.projects.find((p) => p.id === id);
  }

  addProject(project) {
    this.data.projects.push(project);
    this.save();
  }

  subdomainTaken(subdomain) {
    return this.data.projects.some((p) => p.subdomain === subdomain);
  }

  deploymentsOf(projectId) {
    return this.data.deployments.filter((d) => d.project_id === projectId);
  }

  deployment(id) {
    return this.data.deployments.find((d) => d.id === id) ?? null;
  }

  // The live one: the latest that deployed successfully.
  latestDeployment(projectId, environment) {
    return this.deploymentsOf(projectId).filter((d) => d.environment === environment && isLive(d)).at(-1) ?? null;
  }

  addDeployment(deployment, workerScript) {
    if (workerScript !== null) writeFileAtomic(this.workerFile(deployment.id), workerScript);
    this.data.deployments.push(deployment);
    this.save();
  }

  updateDeployment(id, change) {
    const deployment = this.deployment(id);
    if (!deployment) return;
    change(deployment);
    this.save();
  }

  workerFile(deploymentId) {
    return path.join(this.dir, 'deployments', deploymentId, '_worker.js');
  }

  workerScript(deploymentId) {
    return fs.readFileSync(this.workerFile(deploymentId), 'utf8');
  }

  // "<project subdomain>" is the latest production deployment; "<short id>.<subdomain>" is that
  // deployment itself.
  deploymentForHost(host) {
    const project = this.data.projects.find((p) => p.subdomain === host);
    if (project) return this.latestDeployment(project.id, 'production');
    const dot = host.indexOf('.');
    const owner = this.data.projects.find((p) => p.subdomain === host.slice(dot + 1));
    if (!owner) return null;
    return this.deploymentsOf(owner.id).find((d) => d.short_id === host.slice(0, dot) && isLive(d)) ?? null;
  }

  // D1 databases.

  databasesOf(accountId) {
    return this.data.databases.filter((d) => d.account === accountId);
  }

  database(accountId, uuid) {
    return this.data.databases.find((d) => d.account === accountId && d.uuid === uuid) ?? null;
  }

  addDatabase(accountId, name) {
    const database = { uuid: randomUUID(), name, account: accountId, created_at: new Date().toISOString(), version: 'production' };
    this.data.databases.push(database);
    this.save();
    return database;
  }

  allDatabaseIds() {
    return this.data.databases.map((d) => d.uuid);
  }

  // Uploaded assets, held per account under their key.

  hasAsset(accountId, hash) {
    return Boolean(this.data.assets[accountId]?.[hash]);
  }

  putAssets(accountId, assets) {
    const held = (this.data.assets[accountId] ??= {});
    for (const { key, bytes, contentType } of assets) {
      writeFileAtomic(this.assetFile(accountId, key), bytes);
      held[key] = { contentType };
    }
    this.save();
  }

  assetType(accountId, hash) {
    return this.data.assets[accountId]?.[hash]?.contentType ?? 'application/octet-stream';
  }

  assetBytes(accountId, hash) {
    return fs.readFileSync(this.assetFile(accountId, hash));
  }

  assetFile(accountId, hash) {
    return path.join(this.dir, 'assets', accountId, hash);
  }

  settings() {
    return this.data.settings;
  }

  updateSettings(changes) {
    for (const key of ['telegram', 'clientIp', 'workerStartupError']) {
      if (key in changes) this.data.settings[key] = changes[key] === null ? null : String(changes[key]);
    }
    for (const key of NUMERIC_SETTINGS) {
      if (!(key in changes)) continue;
      if (typeof changes[key] !== 'number' || !(changes[key] >= 0)) throw new HttpError(400, `${key} must be a number, 0 or more`);
      this.data.settings[key] = changes[key];
    }
    this.save();
    return this.data.settings;
  }
}

function isLive(deployment) {
  return deployment.stage.name === 'deploy' && deployment.stage.status === 'success';
}

function hashToken(token) {
  return createHash('sha256').update(token).digest('hex');
}

function publicToken({ hash, ...token }) {
  return token;
}
