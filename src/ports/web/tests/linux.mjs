// The Linux program, run as a user runs it: the input saved under its name in
// a folder of its own, and the program started there.

import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

let runs = 0;

// Runs the program on `input` (bytes, or null for a folder) named `name`, and
// returns its status, its console bytes and PELKORA.PL9 (null when it made
// none).
export function linux(input, name = 'book.txt') {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), `morvatel-web-${runs++}-`));
  try {
    if (input !== null) fs.writeFileSync(path.join(dir, name), input);
    else fs.mkdirSync(path.join(dir, name));
    const run = spawnSync(process.env.MORVATEL_LINUX, [name], {
      cwd: dir,
      stdio: ['ignore', 'pipe', 'inherit'],
    });
    const saved = path.join(dir, 'PELKORA.PL9');
    const file = fs.existsSync(saved) ? fs.readFileSync(saved) : null;
    return { status: run.status, console: run.stdout, file };
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}
