// The web page's speed and memory: converts address books of 100 MB and
// 1 GB on the page in headless Chromium and prints MB/s and the peak memory
// of the browser's processes. Run by hand; not one of the tests.
//
//   cmake --build build --target morvatel_web && (cd build && ctest -R web_setup)
//   node src/ports/web/bench.mjs build [MB ...]      # default: 100 1000
//
// The inputs are made in a scratch folder under the system's temporary folder
// (TMPDIR), which needs room for the largest, and removed afterwards.

import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';

const [buildArgument, ...sizeArguments] = process.argv.slice(2);
if (!buildArgument) {
  console.error('usage: node bench.mjs BUILD_DIR [MB ...]');
  process.exit(2);
}
const build = path.resolve(buildArgument);
const sizes = (sizeArguments.length > 0 ? sizeArguments : ['100', '1000']).map(Number);
const pageDir = path.join(build, 'web', 'page');
const nodeDir = path.join(build, 'web', 'node');
if (!fs.existsSync(path.join(nodeDir, 'node_modules', 'playwright-core'))) {
  console.error(`no playwright-core in ${nodeDir}: run ctest -R web_setup in ${build} first`);
  process.exit(1);
}
const { chromium } = createRequire(path.join(nodeDir, 'package.json'))('playwright-core');
const chromiumPath = execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim();

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'morvatel-web-bench-'));
const profile = path.join(scratch, 'profile');

// An address book of `megabytes` MB (10^6 bytes) of ordinary lines.
function makeInput(megabytes) {
  const file = path.join(scratch, `book-${megabytes}MB.txt`);
  const lines = [];
  for (let i = 0; i < 50000; i++) {
    lines.push(`Person_${i}_Surname=+46 8 ${String(i * 7919).padStart(7, '0')} street ${i % 97}\r\n`);
  }
  const block = Buffer.from(lines.join(''), 'latin1');
  const total = megabytes * 1e6;
  const fd = fs.openSync(file, 'w');
  for (let written = 0; written < total; written += block.length) {
    fs.writeSync(fd, block, 0, Math.min(block.length, total - written));
  }
  fs.closeSync(fd);
  return file;
}

// The resident memory of every process of this browser (its profile is in
// the command line of each), in bytes: in all, and of the largest renderer,
// which runs the page and its worker.
function browserMemory() {
  let total = 0;
  let renderer = 0;
  for (const pid of fs.readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    try {
      const commandLine = fs.readFileSync(`/proc/${pid}/cmdline`, 'latin1');
      if (!commandLine.includes(profile)) continue;
      const rss = Number(/VmRSS:\s+(\d+) kB/.exec(fs.readFileSync(`/proc/${pid}/status`, 'latin1'))[1]) * 1024;
      total += rss;
      if (commandLine.includes('--type=renderer')) renderer = Math.max(renderer, rss);
    } catch {
      // The process ended meanwhile.
    }
  }
  return { total, renderer };
}

const server = http.createServer((request, response) => {
  const name = path.basename(new URL(request.url, 'http://x').pathname) || 'index.html';
  const file = path.join(pageDir, name);
  if (!['index.html', 'morvatel.js'].includes(name)) {
    response.writeHead(404).end();
    return;
  }
  response.writeHead(200, { 'Content-Type': name.endsWith('.js') ? 'text/javascript' : 'text/html' });
  response.end(fs.readFileSync(file));
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));

const browser = await chromium.launchPersistentContext(profile, {
  executablePath: chromiumPath,
  headless: true,
  chromiumSandbox: process.getuid?.() !== 0,
  args: [
    '--disable-gpu',
    '--disable-quic',
    '--no-first-run',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
  ],
});

const MB = 1e6;
const MiB = 1024 * 1024;
try {
  console.log(`Chromium ${browser.browser()?.version() ?? ''} at ${chromiumPath}`);
  console.log('input     time     speed       output        peak renderer   peak all   (idle renderer, all)');
  for (const megabytes of sizes) {
    const input = makeInput(megabytes);
    const page = await browser.newPage();
    await page.goto(`http://127.0.0.1:${server.address().port}/`);
    const idle = browserMemory();
    let peak = idle;
    const sampler = setInterval(() => {
      const now = browserMemory();
      peak = { total: Math.max(peak.total, now.total), renderer: Math.max(peak.renderer, now.renderer) };
    }, 50);
    const start = process.hrtime.bigint();
    await page.setInputFiles('#file', input);
    await page.waitForFunction(() => ['done', 'failed'].includes(document.body.dataset.state), null, {
      timeout: 0,
      polling: 20,
    });
    const seconds = Number(process.hrtime.bigint() - start) / 1e9;
    clearInterval(sampler);
    const state = await page.evaluate(() => document.body.dataset.state);
    const output = await page.textContent('#size');
    if (state !== 'done') throw new Error(`the page failed: ${await page.textContent('#console')}`);
    console.log(
      `${String(megabytes).padStart(5)} MB ${seconds.toFixed(2).padStart(6)} s ` +
        `${(fs.statSync(input).size / MB / seconds).toFixed(0).padStart(5)} MB/s  ${output.padStart(18)}  ` +
        `${(peak.renderer / MiB).toFixed(0).padStart(7)} MiB  ${(peak.total / MiB).toFixed(0).padStart(8)} MiB` +
        `   (${(idle.renderer / MiB).toFixed(0)}, ${(idle.total / MiB).toFixed(0)} MiB)`,
    );
    await page.close();
    fs.rmSync(input);
  }
} finally {
  await browser.close();
  server.close();
  fs.rmSync(scratch, { recursive: true, force: true });
}
