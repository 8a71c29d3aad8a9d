// node tools/cloudflare-sim/main.mjs --state <folder> [--port <n>] [--pages-port <n>] [--telegram <base>] [--verbose]
import { announce, portFlag, readFlags } from '../lib/cli.mjs';
import { startCloudflareSim } from './sim.mjs';

const usage =
  'usage: node tools/cloudflare-sim/main.mjs --state <folder> [--port <n>] [--pages-port <n>] [--telegram <base>] [--verbose]';
const flags = readFlags(usage, {
  port: { type: 'string' },
  'pages-port': { type: 'string' },
  telegram: { type: 'string' },
  verbose: { type: 'boolean' },
});
const sim = await startCloudflareSim({
  stateDir: flags.state,
  port: portFlag(flags, 'port'),
  pagesPort: portFlag(flags, 'pages-port'),
  telegram: flags.telegram,
  verbose: flags.verbose ?? false,
});
announce({ api: sim.api, admin: sim.admin, pages: sim.pages }, sim.close);
