// node tools/fakes/stock/main.mjs --state <folder> [--port <n>] [--admin-port <n>]
// The state folder is the stock app's data folder: point PRALUNEPAGES_STOCK_DATA at it.
import { announce, portFlag, readFlags } from '../../lib/cli.mjs';
import { startStockFake } from './stock.mjs';

const usage = 'usage: node tools/fakes/stock/main.mjs --state <folder> [--port <n>] [--admin-port <n>]';
const flags = readFlags(usage, { port: { type: 'string' }, 'admin-port': { type: 'string' } });
const fake = await startStockFake({
  stateDir: flags.state,
  port: portFlag(flags, 'port'),
  adminPort: portFlag(flags, 'admin-port'),
});
announce({ app: fake.app, admin: fake.admin, dataDir: flags.state }, fake.close);
