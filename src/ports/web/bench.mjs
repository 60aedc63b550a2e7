// The web page's speed, memory and responsiveness, in a browser of each
// engine named (chromium, firefox, webkit; by default chromium), driven as
// the page's tests drive them (tests/engines.mjs). Run by hand; not one of
// the tests.
//
// By default it converts address books of 100 MB and 1 GB on the page, and
// prints MB/s, the peak memory of the browser's processes, and the page's
// longest stall while it converts (the longest gap between ticks of a 10 ms
// timer in the page). With "table" it opens PELKORA.PL9 files of 100,000
// entries (or of the counts given) instead, and prints how long the page
// takes to show the table, to filter it as a user types (from the key to the
// rows on the screen) and to turn its pages, with the same memory and stall.
//
//   cmake --build build --target morvatel_web && (cd build && ctest -R web_setup)
//   node src/ports/web/bench.mjs build [ENGINE ...] [MB ...]   # default: chromium 100 1000
//   node src/ports/web/bench.mjs build table [ENGINE ...] [ENTRIES ...]   # default: chromium 100000
//
// The browsers are found as the tests find them (chromium, firefox-esr,
// WebKitWebDriver and Xvfb on PATH, MiniBrowser beside WebKit's library),
// or in the tests' variables (MORVATEL_CHROMIUM, ...). The inputs are made in
// a scratch folder under the system's temporary folder (TMPDIR), which needs
// room for the largest, and removed afterwards; PELKORA.PL9 files are made
// by the build's morvatel.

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
const tables = rest[0] === 'table';
const words = tables ? rest.slice(1) : rest;
const engines = words.filter((word) => !/^\d+$/.test(word));
const sizes = words.filter((word) => /^\d+$/.test(word)).map(Number);
if (engines.length === 0) engines.push('chromium');
if (sizes.length === 0) sizes.push(...(tables ? [100000] : [100, 1000]));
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

// A PELKORA.PL9 of `count` entries, made by the build's converter from
// lines as a user's address book holds them.
function makeAddressBook(count) {
  const folder = fs.mkdtempSync(path.join(scratch, 'book-'));
  const lines = [];
  for (let i = 0; i < count; i++) {
    lines.push(`Person_${i}_Surname=+46 8 ${String(i * 7919).padStart(7, '0')} street ${i % 97}\r\n`);
  }
  fs.writeFileSync(path.join(folder, 'book.txt'), lines.join(''), 'latin1');
  execFileSync(path.join(build, 'morvatel'), ['book.txt'], { cwd: folder, stdio: 'ignore' });
  return path.join(folder, 'PELKORA.PL9');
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

// Starts the page's record of its longest stall.
function watchStalls() {
  window.morvatelStall = 0;
  let last = performance.now();
  setInterval(() => {
    const now = performance.now();
    window.morvatelStall = Math.max(window.morvatelStall, now - last);
    last = now;
  }, 10);
}

// Picks `input` on the page and waits for the page to be done with it: the
// seconds it took, and the peak memory of the browser meanwhile and before.
async function openOnPage(page, input) {
  const idle = browserMemory();
  let peak = idle;
  const sampler = setInterval(() => (peak = Math.max(peak, browserMemory())), 50);
  const start = process.hrtime.bigint();
  await page.pick('#file', input);
  let state;
  while (!['done', 'partial', 'failed'].includes((state = await page.evaluate(() => document.body.dataset.state)))) {
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  const seconds = Number(process.hrtime.bigint() - start) / 1e9;
  clearInterval(sampler);
  if (state !== 'done') {
    throw new Error(`the page failed: ${await page.evaluate(() => document.getElementById('console').textContent)}`);
  }
  return { seconds, peak, idle };
}

const memory = ({ peak, idle }) => `${(peak / MiB).toFixed(0).padStart(8)} MiB (${(idle / MiB).toFixed(0)})`;

async function conversions(browser) {
  console.log('  input      time    speed              output   peak memory (idle)   longest stall');
  for (const megabytes of sizes) {
    const input = makeInput(megabytes);
    const page = await browser.open(`${origin}/`, { width: 1280, height: 900 });
    await page.evaluate(watchStalls);
    const opened = await openOnPage(page, input);
    const [output, stall] = await page.evaluate(() => [document.getElementById('size').textContent, window.morvatelStall]);
    console.log(
      `${String(megabytes).padStart(5)} MB ${opened.seconds.toFixed(2).padStart(7)} s ` +
        `${(fs.statSync(input).size / MB / opened.seconds).toFixed(0).padStart(5)} MB/s ${output.padStart(19)} ` +
        `${memory(opened)}${stall.toFixed(0).padStart(13)} ms`,
    );
    await page.close();
    fs.rmSync(input);
  }
}

// In the page: types `query` into the filter box as one key would, and
// gives the milliseconds until the rows are shown and until the browser has
// drawn them, and the line that says what is shown.
async function filterInPage(query) {
  const filter = document.getElementById('filter');
  const book = document.getElementById('book');
  const start = performance.now();
  filter.value = query;
  filter.dispatchEvent(new Event('input', { bubbles: true }));
  while (book.dataset.query !== query) await new Promise((resolve) => setTimeout(resolve, 0));
  const shown = performance.now() - start;
  await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
  return [shown, performance.now() - start, document.getElementById('range').textContent];
}

// In the page: presses the pager's button `id`, the same.
async function turnInPage(id) {
  const start = performance.now();
  document.getElementById(id).click();
  const shown = performance.now() - start;
  await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
  return [shown, performance.now() - start, document.getElementById('range').textContent];
}

async function tablesOfEntries(browser) {
  const steps = [
    ['filter "person 4"', filterInPage, 'person 4'],
    ['filter "street 96"', filterInPage, 'street 96'],
    ['filter "nobody"', filterInPage, 'nobody'],
    ['filter cleared', filterInPage, ''],
    ['next page', turnInPage, 'next'],
    ['last page', turnInPage, 'last'],
    ['first page', turnInPage, 'first'],
  ];
  for (const count of sizes) {
    const input = makeAddressBook(count);
    const page = await browser.open(`${origin}/`, { width: 1280, height: 900 });
    await page.evaluate(watchStalls);
    const opened = await openOnPage(page, input);
    const [range, stall] = await page.evaluate(() => [document.getElementById('range').textContent, window.morvatelStall]);
    console.log(`  ${count.toLocaleString('en')} entries, ${(fs.statSync(input).size / MB).toFixed(1)} MB: ` +
                `shown in ${(opened.seconds * 1000).toFixed(0)} ms (${range}); peak memory${memory(opened)}; ` +
                `longest stall ${stall.toFixed(0)} ms`);
    console.log('    step                 rows shown   drawn   what the page shows');
    for (const [what, step, argument] of steps) {
      const [shown, drawn, now] = await page.evaluate(step, argument);
      console.log(`    ${what.padEnd(20)} ${shown.toFixed(1).padStart(7)} ms ${drawn.toFixed(0).padStart(4)} ms   ${now}`);
    }
    await page.close();
    fs.rmSync(path.dirname(input), { recursive: true });
  }
}

try {
  for (const engine of engines) {
    const browser = await launch(engine, { node: nodeDir, scratch, downloads, proxy: proxyPort });
    try {
      console.log(`${browser.name}`);
      await (tables ? tablesOfEntries(browser) : conversions(browser));
    } finally {
      await browser.close();
    }
  }
} finally {
  server.close();
  proxy.close();
  fs.rmSync(scratch, { recursive: true, force: true });
}
