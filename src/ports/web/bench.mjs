// The web page's speed, memory and responsiveness: converts address books of
// 100 MB and 1 GB on the page in a browser of each engine named (chromium,
// firefox, webkit; by default chromium), driven as the page's tests drive
// them (tests/engines.mjs), and prints MB/s, the peak memory of the browser's
// processes, and the page's longest stall while it converts (the longest gap
// between ticks of a 10 ms timer in the page). Run by hand; not one of the
// tests.
//
//   cmake --build build --target morvatel_web && (cd build && ctest -R web_setup)
//   node src/ports/web/bench.mjs build [ENGINE ...] [MB ...]   # default: chromium 100 1000
//
// The browsers are found as the tests find them (chromium, firefox-esr,
// WebKitWebDriver and Xvfb on PATH, MiniBrowser beside WebKit's library),
// or in the tests' variables (MORVATEL_CHROMIUM, ...). The inputs are made in
// a scratch folder under the system's temporary folder (TMPDIR), which needs
// room for the largest, and removed afterwards.

import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';

import { launch } from './tests/engines.mjs';

const [buildArgument, ...rest] = process.argv.slice(2);
if (!buildArgument) {
  console.error('usage: node bench.mjs BUILD_DIR [ENGINE ...] [MB ...]');
  process.exit(2);
}
const build = path.resolve(buildArgument);
const engines = rest.filter((word) => !/^\d+$/.test(word));
const sizes = rest.filter((word) => /^\d+$/.test(word)).map(Number);
if (engines.length === 0) engines.push('chromium');
if (sizes.length === 0) sizes.push(100, 1000);
const pageDir = path.join(build, 'web', 'page');
const nodeDir = path.join(build, 'web', 'node');

const onPath = (name) => {
  try {
    return execFileSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' }).trim();
  } catch {
    return '';
  }
};
const multiarch = onPath('gcc') ? execFileSync('gcc', ['-dumpmachine'], { encoding: 'utf8' }).trim() : '';
process.env.MORVATEL_CHROMIUM ||= onPath('chromium');
process.env.MORVATEL_FIREFOX ||= onPath('firefox-esr');
process.env.MORVATEL_WEBKIT_DRIVER ||= onPath('WebKitWebDriver');
process.env.MORVATEL_XVFB ||= onPath('Xvfb');
process.env.MORVATEL_MINIBROWSER ||= `/usr/lib/${multiarch}/webkit2gtk-4.1/MiniBrowser`;

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'morvatel-web-bench-'));
const downloads = path.join(scratch, 'downloads');
fs.mkdirSync(downloads);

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

// The resident memory of every process this one has started, and theirs,
// but a display server: the browser's, in bytes.
function browserMemory() {
  const children = new Map();
  const rss = new Map();
  for (const pid of fs.readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    try {
      const stat = fs.readFileSync(`/proc/${pid}/stat`, 'latin1');
      const [, command, fields] = /^\d+ \((.*)\) (.*)$/s.exec(stat);
      const parent = Number(fields.split(' ')[1]);
      if (!children.has(parent)) children.set(parent, []);
      children.get(parent).push(Number(pid));
      const kb = /VmRSS:\s+(\d+) kB/.exec(fs.readFileSync(`/proc/${pid}/status`, 'latin1'));
      rss.set(Number(pid), command === 'Xvfb' || !kb ? 0 : Number(kb[1]) * 1024);
    } catch {
      // The process ended meanwhile.
    }
  }
  let total = 0;
  const pending = [...(children.get(process.pid) ?? [])];
  while (pending.length > 0) {
    const pid = pending.pop();
    total += rss.get(pid) ?? 0;
    pending.push(...(children.get(pid) ?? []));
  }
  return total;
}

const server = http.createServer((request, response) => {
  const name = path.basename(new URL(request.url, 'http://x').pathname) || 'index.html';
  if (!['index.html', 'morvatel.js'].includes(name)) {
    response.writeHead(404).end();
    return;
  }
  response.writeHead(200, { 'Content-Type': name.endsWith('.js') ? 'text/javascript' : 'text/html' });
  response.end(fs.readFileSync(path.join(pageDir, name)));
});
const proxy = net.createServer((socket) => socket.destroy());
const listen = (listener) => new Promise((resolve) => listener.listen(0, '127.0.0.1', () => resolve(listener.address().port)));
const origin = `http://127.0.0.1:${await listen(server)}`;
const proxyPort = await listen(proxy);

const MB = 1e6;
const MiB = 1024 * 1024;
try {
  const inputs = new Map(sizes.map((megabytes) => [megabytes, makeInput(megabytes)]));
  for (const engine of engines) {
    const browser = await launch(engine, { node: nodeDir, scratch, downloads, proxy: proxyPort });
    try {
      console.log(`${browser.name}`);
      console.log('  input      time    speed              output   peak memory (idle)   longest stall');
      for (const [megabytes, input] of inputs) {
        const page = await browser.open(`${origin}/`, { width: 1280, height: 900 });
        await page.evaluate(() => {
          window.morvatelStall = 0;
          let last = performance.now();
          setInterval(() => {
            const now = performance.now();
            window.morvatelStall = Math.max(window.morvatelStall, now - last);
            last = now;
          }, 10);
        });
        const idle = browserMemory();
        let peak = idle;
        const sampler = setInterval(() => (peak = Math.max(peak, browserMemory())), 50);
        const start = process.hrtime.bigint();
        await page.pick('#file', input);
        let state;
        while (!['done', 'failed'].includes((state = await page.evaluate(() => document.body.dataset.state)))) {
          await new Promise((resolve) => setTimeout(resolve, 20));
        }
        const seconds = Number(process.hrtime.bigint() - start) / 1e9;
        clearInterval(sampler);
        const [output, stall, shown] = await page.evaluate(() => [
          document.getElementById('size').textContent,
          window.morvatelStall,
          document.getElementById('console').textContent,
        ]);
        if (state !== 'done') throw new Error(`the page failed: ${shown}`);
        console.log(
          `${String(megabytes).padStart(5)} MB ${seconds.toFixed(2).padStart(7)} s ` +
            `${(fs.statSync(input).size / MB / seconds).toFixed(0).padStart(5)} MB/s ${output.padStart(19)} ` +
            `${(peak / MiB).toFixed(0).padStart(8)} MiB (${(idle / MiB).toFixed(0)})` +
            `${stall.toFixed(0).padStart(13)} ms`,
        );
        await page.close();
      }
    } finally {
      await browser.close();
    }
  }
} finally {
  server.close();
  proxy.close();
  fs.rmSync(scratch, { recursive: true, force: true });
}
