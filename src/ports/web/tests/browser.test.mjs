// The page in a real browser of one engine (MORVATEL_BROWSER: chromium,
// firefox or webkit; engines.mjs drives each): a file picked on the page
// served over http, also at a phone's width, a file dropped on it, a file
// larger than the slices the page reads, a file changed on disk while it is
// read, and the page of the release archive opened from disk. Each shows the
// console text of the Linux build and saves its PELKORA.PL9, with no page
// error and no request that leaves the page's origin. Screenshots go to
// MORVATEL_WEB_SHOTS/<engine>.
//
//   MORVATEL_BROWSER=<engine> MORVATEL_WEB_PAGE=<build>/web/page
//   MORVATEL_WEB_UNPACKED=<unpacked release folder> MORVATEL_WEB_NODE=<folder with node_modules>
//   MORVATEL_WEB_SHOTS=<folder> MORVATEL_LINUX=<build>/morvatel MORVATEL_EXAMPLE=<addrbook.txt>
//   and the browser's programs: MORVATEL_CHROMIUM, MORVATEL_FIREFOX, or
//   MORVATEL_WEBKIT_DRIVER, MORVATEL_MINIBROWSER and MORVATEL_XVFB
//   node --test browser.test.mjs

import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { pathToFileURL } from 'node:url';

import { launch } from './engines.mjs';
import { linux } from './linux.mjs';

const env = process.env;
const engine = env.MORVATEL_BROWSER;
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), `morvatel-${engine}-`));
const downloads = path.join(scratch, 'downloads');
const shots = path.join(env.MORVATEL_WEB_SHOTS, engine);
fs.mkdirSync(downloads);
fs.mkdirSync(shots, { recursive: true });

const DESKTOP = { width: 1280, height: 900 };
const PHONE = { width: 390, height: 844 };
// The page reads the file in slices of this size.
const SLICE_SIZE = 16 * 1024 * 1024;

let browser;
let server;
let proxy;
let origin;
let proxied = 0;
const served = [];

// Serves the page's folder, and nothing outside it, on a port the system
// picks.
function serve(root) {
  const types = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8' };
  return http.createServer((request, response) => {
    served.push(request.url);
    const name = path.basename(new URL(request.url, 'http://x').pathname) || 'index.html';
    const file = path.join(root, name);
    if (!types[path.extname(name)] || !fs.existsSync(file)) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'Content-Type': types[path.extname(name)] });
    response.end(fs.readFileSync(file));
  });
}

const listen = (listener) => new Promise((resolve) => listener.listen(0, '127.0.0.1', () => resolve(listener.address().port)));

before(async () => {
  server = serve(env.MORVATEL_WEB_PAGE);
  origin = `http://127.0.0.1:${await listen(server)}`;
  // The browsers' own traffic ends here, on this machine: every connection
  // is closed at once.
  proxy = net.createServer((socket) => {
    proxied++;
    socket.destroy();
  });
  const proxyPort = await listen(proxy);
  browser = await launch(engine, { node: env.MORVATEL_WEB_NODE, scratch, downloads, proxy: proxyPort });
  console.log(browser.name);
});

after(async () => {
  await browser?.close();
  console.log(`the browser's own connections, ended at the dead proxy: ${proxied}`);
  await new Promise((resolve) => (server ? server.close(resolve) : resolve()));
  await new Promise((resolve) => (proxy ? proxy.close(resolve) : resolve()));
  fs.rmSync(scratch, { recursive: true, force: true });
});

// Waits until `fn`, run in the page, gives something true, and gives that.
async function until(page, fn, what, seconds = 60) {
  const end = Date.now() + seconds * 1000;
  for (;;) {
    const value = await page.evaluate(fn);
    if (value) return value;
    if (Date.now() > end) throw new Error(`waited ${seconds} s for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

// The file the browser saved in the download folder, once it is all there,
// removed from the folder for the next case.
async function saved(size) {
  const file = path.join(downloads, 'PELKORA.PL9');
  const end = Date.now() + 60000;
  for (;;) {
    const names = fs.readdirSync(downloads);
    if (names.length === 1 && names[0] === 'PELKORA.PL9' && fs.statSync(file).size === size) {
      const bytes = fs.readFileSync(file);
      fs.rmSync(file);
      return bytes;
    }
    if (Date.now() > end) throw new Error(`no PELKORA.PL9 of ${size} bytes saved; the download folder holds ${names}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

// Opens `url`, hands the page a file with `give`, and returns what the page
// showed and saved. Fails on any page error and on any request that is not
// for the page's own files.
async function convertOnPage(url, shot, give, viewport = DESKTOP) {
  const page = await browser.open(url, viewport);
  try {
    await until(page, () => document.body.dataset.state === 'ready', 'the page to start');
    // The page's narrow layout at a phone's width, and only there. (WebKit's
    // MiniBrowser is not made narrower than about 450 pixels.)
    const narrow = await page.evaluate(() => [window.innerWidth, matchMedia('(max-width: 30rem)').matches]);
    assert.equal(narrow[1], viewport === PHONE, `the narrow layout at ${narrow[0]} pixels`);
    await give(page);
    await until(page, () => ['done', 'failed'].includes(document.body.dataset.state), 'the conversion');
    const shown = await page.evaluate(() => ({
      state: document.body.dataset.state,
      console: document.getElementById('console').textContent,
      records: [...document.querySelectorAll('#records tr')].map((row) => [...row.cells].map((c) => c.textContent)),
      offered: !document.getElementById('result').hidden,
      size: document.getElementById('size').textContent,
    }));
    shown.file = null;
    if (shown.offered) {
      await page.click('#save');
      shown.file = await saved(Number(shown.size.replace(/\D/g, '')));
    }
    await page.screenshot(path.join(shots, `${shot}.png`));
    const base = new URL('.', url).href;
    const requests = await page.requests();
    const foreign = requests.filter((r) => !r.startsWith(base) && !r.startsWith('blob:') && !r.startsWith('data:'));
    assert.deepEqual(foreign, [], 'requests outside the page');
    // That the requests are seen at all: the page's script among them (a
    // browser may not count what it loads from disk).
    if (base.startsWith('http:')) assert.ok(requests.includes(`${base}morvatel.js`), `requests seen: ${requests}`);
    assert.deepEqual(await page.faults(), [], 'page errors');
    return shown;
  } finally {
    await page.close();
  }
}

// The page's text and file against the Linux build's on the same bytes, or
// against what is `expected` where the Linux build cannot show it.
function assertAsLinux(shown, input, name, expected = linux(input, name)) {
  assert.equal(shown.console, expected.console.toString('utf8'));
  assert.equal(shown.state, expected.status === 0 ? 'done' : 'failed');
  assert.deepEqual(shown.file, expected.status === 0 ? expected.file : null);
}

// A file on disk, picked in the page's file input.
function onDisk(name, bytes) {
  const file = path.join(scratch, name);
  fs.writeFileSync(file, bytes);
  return file;
}
const pick = (file) => (page) => page.pick('#file', file);

// A file dropped on the page, as the browser hands the page a dropped file.
function drop(name, bytes) {
  return (page) =>
    page.evaluate(
      (byteList, fileName) => {
        const transfer = new DataTransfer();
        transfer.items.add(new File([new Uint8Array(byteList)], fileName));
        const target = document.getElementById('drop');
        target.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
      },
      [...bytes],
      name,
    );
}

const example = fs.readFileSync(env.MORVATEL_EXAMPLE);
const [exampleName, exampleValue] = example.toString('latin1').split('\r\n')[0].split(/=(.*)/s);
const dropped = Buffer.from('Anna_Berg=Tel. 040 1234\r\nno equals sign\r\nLF_only=line\n\u00e9t\u00e9=\u00ff\0cut\r\n\x1a', 'latin1');
const lines = Array.from({ length: 40000 }, (_, i) => `Name_${i}=${'v'.repeat(i % 300)}\r\n`);
const big = Buffer.concat(Array(6).fill(Buffer.from(lines.join(''), 'latin1')));
const fromDisk = Buffer.from('K\u00f6ln_Amt=0221\r\n' + 'x'.repeat(300) + '=long\r\n', 'latin1');
// Big enough that the change comes long before the last slice is read.
const changing = Buffer.from('Name_x=value value value\r\n'.repeat(4e6));

// Each case: how the page is opened and handed the file, and what it must
// show beyond what the Linux build prints and saves.
const cases = [
  {
    what: 'a file picked on the page served over http',
    shot: 'http-desktop',
    url: () => `${origin}/`,
    name: 'addrbook.txt',
    input: example,
    give: (c) => pick(onDisk(c.name, c.input)),
    // The first record as the table shows it, against the example's first line.
    check: (shown) => assert.deepEqual(shown.records[0], [exampleName.replaceAll('_', ' '), exampleValue]),
  },
  {
    what: 'the same at a phone\'s width',
    shot: 'http-phone',
    url: () => `${origin}/`,
    viewport: PHONE,
    name: 'addrbook.txt',
    input: example,
    give: (c) => pick(onDisk(c.name, c.input)),
    check: () => assert.deepEqual(served.filter((url) => !['/', '/morvatel.js'].includes(url)), [], 'files asked of the server'),
  },
  {
    what: 'a file dropped on the page: some lines not converted, and the file still offered',
    shot: 'dropped',
    url: () => `${origin}/index.html`,
    name: 'dropped book.txt',
    input: dropped,
    give: (c) => drop(c.name, c.input),
    check: (shown) => assert.deepEqual(shown.records[1], ['LF only', 'line\u21b5']),
  },
  {
    what: 'a file larger than the slices the page reads it in',
    shot: 'big',
    url: () => `${origin}/`,
    name: 'big.txt',
    input: big,
    give: (c) => pick(onDisk(c.name, c.input)),
    check: () => assert.ok(big.length > 2 * SLICE_SIZE + 1),
  },
  {
    what: 'a file changed on disk while it is read: the read error, and nothing to save',
    shot: 'changed',
    url: () => `${origin}/`,
    name: 'changing.txt',
    input: changing,
    // Saved again, shorter and later, once picked: each engine notices one
    // or the other.
    give: (c) => async (page) => {
      const file = onDisk(c.name, c.input);
      await page.pick('#file', file);
      fs.truncateSync(file, 1000);
      const later = new Date(Date.now() + 10000);
      fs.utimesSync(file, later, later);
    },
    expected: {
      console: Buffer.from('\nUnable to read changing.txt\nThe file cannot be read; has it changed since it was picked?\n'),
      status: 1,
      file: null,
    },
  },
  {
    what: 'the release page opened from disk',
    shot: 'file',
    url: () => pathToFileURL(path.join(env.MORVATEL_WEB_UNPACKED, 'index.html')).href,
    name: 'Adreßbuch ä.txt',
    input: fromDisk,
    give: (c) => pick(onDisk(c.name, c.input)),
  },
];

for (const c of cases) {
  test(c.what, async () => {
    const shown = await convertOnPage(c.url(), c.shot, c.give(c), c.viewport);
    assertAsLinux(shown, c.input, c.name, c.expected);
    c.check?.(shown);
  });
}
