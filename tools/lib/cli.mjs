// Command-line frame of every stand-in: flags, the one ready line on stdout, clean stop on signals.
import path from 'node:path';
import { parseArgs } from 'node:util';

// options: node:util parseArgs options besides --state, which every stand-in requires.
export function readFlags(usage, options = {}) {
  let values;
  try {
    ({ values } = parseArgs({ options: { state: { type: 'string' }, ...options }, strict: true }));
  } catch (error) {
    fail(`${error.message}\n${usage}`);
  }
  if (!values.state) fail(`--state <folder> is required\n${usage}`);
  values.state = path.resolve(values.state);
  return values;
}

export function portFlag(values, name) {
  const text = values[name] ?? '0';
  const port = Number(text);
  if (!/^\d+$/.test(text) || port > 65535) fail(`--${name} must be a port number`);
  return port;
}

// Prints the ready line, then stops the service on SIGINT or SIGTERM and exits.
export function announce(addresses, stop) {
  process.stdout.write(`${JSON.stringify(addresses)}\n`);
  let stopping = false;
  const onSignal = async () => {
    if (stopping) return;
    stopping = true;
    try {
      await stop();
      process.exit(0);
    } catch (error) {
      console.error(error);
      process.exit(1);
    }
  };
  // Libraries (miniflare) install handlers that exit at once; the stand-in stops itself instead.
  for (const signal of ['SIGINT', 'SIGTERM']) {
    process.removeAllListeners(signal);
    process.on(signal, onSignal);
  }
}

function fail(message) {
  process.stderr.write(`${message}\n`);
  process.exit(2);
}
