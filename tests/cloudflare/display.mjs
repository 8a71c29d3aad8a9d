// A real X display (Xvfb) and its clipboard (xclip), for the program's clipboard watch.
import { spawn, spawnSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { setTimeout as sleep } from 'node:timers/promises';

// The tools this machine lacks, named; a suite skips itself when any is missing.
export const missingTools = ['Xvfb', 'xclip'].filter((tool) => spawnSync('sh', ['-c', `command -v ${tool}`]).status !== 0);

// `seed` tells apart the displays of suites that run side by side.
export async function startDisplay(seed = 0) {
  const number = 100 + ((process.pid + seed) % 800);
  const server = spawn('Xvfb', [`:${number}`, '-nolisten', 'tcp'], { stdio: 'ignore' });
  for (let i = 0; i < 100 && !existsSync(`/tmp/.X11-unix/X${number}`); i++) await sleep(50);
  return { display: `:${number}`, stop: () => server.kill('SIGTERM') };
}

// xclip keeps the selection from a process of its own until the next copy takes it over.
export function copy(display, text) {
  // Its background process must not hold our pipes open, or spawnSync would wait for it.
  const result = spawnSync('xclip', ['-selection', 'clipboard', '-i'], {
    input: text, stdio: ['pipe', 'ignore', 'ignore'], env: { ...process.env, DISPLAY: display },
  });
  if (result.status !== 0) throw new Error(`xclip ended with ${result.status}`);
}
