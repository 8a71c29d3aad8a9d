// A real X display (Xvfb) and its clipboard (xclip), for the program's clipboard watch.
import { spawn, spawnSync } from 'node:child_process';

// The tools this machine lacks, named; a suite skips itself when any is missing.
export const missingTools = ['Xvfb', 'xclip'].filter((tool) => spawnSync('sh', ['-c', `command -v ${tool}`]).status !== 0);

// Xvfb picks a free display number itself and writes it to the pipe, so that suites running side
// by side, here or in another checkout, never share a display and its clipboard.
export async function startDisplay() {
  const server = spawn('Xvfb', ['-displayfd', '3', '-nolisten', 'tcp'], { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
  let written = '';
  for await (const chunk of server.stdio[3]) {
    written += chunk;
    if (written.includes('\n')) break;
  }
  const number = written.trim();
  if (!/^\d+$/.test(number)) throw new Error('Xvfb did not start');
  return { display: `:${number}`, stop: () => server.kill('SIGTERM') };
}

// xclip keeps the selection from a process of its own until the next copy takes it over.
export function copy(display, text) {
  // Its background process must not hold our pipes open, or spawnSync would wait for it.
  const result = spawnSync('xclip', ['-selection', 'clipboard', '-i'], {
    input: text, stdio: ['pipe', 'ignore', 'ignore'], env: { ...process.env, DISPLAY: display },
  });
  if (result.status !== 0) throw new Error(`xclip ended with ${result.status}`);
  // The copy is done once the selection reads back as the new text; until then a reader may still
  // get the earlier owner's.
  for (let tries = 0; tries < 100; tries++) {
    const read = spawnSync('xclip', ['-selection', 'clipboard', '-o'], { encoding: 'utf8', env: { ...process.env, DISPLAY: display } });
    if (read.stdout === text) return;
    Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, 20);
  }
  throw new Error('the clipboard does not hold the copied text');
}
