// The Linux programs, run as a user runs them: the input saved under its
// name in a folder of its own, and the program started there.

import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

let runs = 0;

function inFolder(input, name, run) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), `morvatel-web-${runs++}-`));
  try {
    if (input !== null) fs.writeFileSync(path.join(dir, name), input);
    else fs.mkdirSync(path.join(dir, name));
    return run(dir);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

// Runs morvatel on `input` (bytes, or null for a folder) named `name`, and
// returns its status, its console bytes and PELKORA.PL9 (null when it made
// none).
export function linux(input, name = 'book.txt') {
  return inFolder(input, name, (dir) => {
    const run = spawnSync(process.env.MORVATEL_LINUX, [name], {
      cwd: dir,
      stdio: ['ignore', 'pipe', 'inherit'],
    });
    const saved = path.join(dir, 'PELKORA.PL9');
    const file = fs.existsSync(saved) ? fs.readFileSync(saved) : null;
    return { status: run.status, console: run.stdout, file };
  });
}

// Runs pl9text on `input` named `name` in the same way, and returns its
// status, its messages (standard error) as `console`, and its text
// (standard output) as `file`, as the page shows and saves them.
export function linuxText(input, name = 'PELKORA.PL9') {
  const program = process.env.MORVATEL_PL9TEXT;
  if (!program || !fs.existsSync(program)) {
    throw new Error(`pl9text, the Linux program that the page's way back is compared with, is not there ` +
                    `(MORVATEL_PL9TEXT: ${program || 'not set'})`);
  }
  return inFolder(input, name, (dir) => {
    const run = spawnSync(program, [name], { cwd: dir, stdio: ['ignore', 'pipe', 'pipe'], maxBuffer: 1 << 30 });
    return { status: run.status, console: run.stderr, file: run.stdout };
  });
}

// `bytes` from one character set to another, as iconv converts them.
export function iconv(bytes, from, to) {
  const run = spawnSync('iconv', ['-f', from, '-t', to], { input: bytes, maxBuffer: 1 << 30 });
  if (run.error || run.status !== 0) {
    throw new Error(`iconv -f ${from} -t ${to} failed (Debian package libc-bin): ${run.error || run.stderr}`);
  }
  return run.stdout;
}
