// node tools/fakes/updates/main.mjs --state <folder> [--port <n>]
// Point the program at it with PRALUNEPAGES_UPDATES=<base>.
import { announce, portFlag, readFlags } from '../../lib/cli.mjs';
import { startUpdateFake } from './updates.mjs';

const usage = 'usage: node tools/fakes/updates/main.mjs --state <folder> [--port <n>]';
const flags = readFlags(usage, { port: { type: 'string' } });
const fake = await startUpdateFake({ stateDir: flags.state, port: portFlag(flags, 'port') });
announce({ base: fake.base, admin: `${fake.base}/__fake` }, fake.close);
