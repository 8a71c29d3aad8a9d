// node tools/fakes/telegram/main.mjs --state <folder> [--port <n>]
import { announce, portFlag, readFlags } from '../../lib/cli.mjs';
import { startTelegramFake } from './telegram.mjs';

const usage = 'usage: node tools/fakes/telegram/main.mjs --state <folder> [--port <n>]';
const flags = readFlags(usage, { port: { type: 'string' } });
const fake = await startTelegramFake({ stateDir: flags.state, port: portFlag(flags, 'port') });
announce({ base: fake.base, admin: `${fake.base}/__fake` }, fake.close);
