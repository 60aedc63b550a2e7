// The page in the system's Chromium, driven by playwright-core: a file picked
// on the page served over http, a file dropped on it, and the page of the
// release archive opened from disk. Each shows the console text of the Linux
// build and saves its PELKORA.PL9, with no page error and no request that
// leaves the page's origin. Screenshots go to MORVATEL_WEB_SHOTS.
//
//   MORVATEL_WEB_PAGE=<build>/web/page MORVATEL_WEB_UNPACKED=<unpacked release folder>
//   MORVATEL_WEB_NODE=<folder with node_modules/playwright-core> MORVATEL_CHROMIUM=<chromium>
//   MORVATEL_WEB_SHOTS=<folder> MORVATEL_LINUX=<build>/morvatel MORVATEL_EXAMPLE=<addrbook.txt>
//   node --test browser.test.mjs

import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { pathToFileURL } from 'node:url';

import { linux } from './linux.mjs';

const env = process.env;
// Installed by the test web_setup, which runs first; without it this test
// fails and says so.
function playwright() {
  try {
    return createRequire(path.join(env.MORVATEL_WEB_NODE, 'package.json'))('playwright-core');
  } catch (error) {
    throw new Error(`playwright-core is not installed in ${env.MORVATEL_WEB_NODE}: ` +
                    `the test web_setup installs it (npm ci), and did not (${error.message})`);
  }
}
const { chromium } = playwright();

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'morvatel-browser-'));
fs.mkdirSync(env.MORVATEL_WEB_SHOTS, { recursive: true });

let browser;
let server;
let origin;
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

before(async () => {
  server = serve(env.MORVATEL_WEB_PAGE);
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `http://127.0.0.1:${server.address().port}`;
  browser = await chromium.launchPersistentContext(path.join(scratch, 'profile'), {
    executablePath: env.MORVATEL_CHROMIUM,
    headless: true,
    // The sandbox cannot start as root.
    chromiumSandbox: process.getuid?.() !== 0,
    acceptDownloads: true,
    args: [
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
});

after(async () => {
  await browser?.close();
  await new Promise((resolve) => (server ? server.close(resolve) : resolve()));
  fs.rmSync(scratch, { recursive: true, force: true });
});

// Opens `url`, hands the page a file with `give`, and returns what the page
// showed and saved. Fails on any page error and on any request that is not
// for the page's own files.
async function convertOnPage(url, shot, give, viewport = { width: 1280, height: 900 }) {
  const page = await browser.newPage();
  const faults = [];
  const requests = [];
  page.on('pageerror', (error) => faults.push(String(error)));
  page.on('console', (message) => message.type() === 'error' && faults.push(message.text()));
  page.on('request', (request) => requests.push(request.url()));
  page.on('worker', (worker) => worker.on('console', (m) => m.type() === 'error' && faults.push(m.text())));
  try {
    await page.setViewportSize(viewport);
    await page.goto(url);
    await give(page);
    await page.waitForFunction(() => ['done', 'failed'].includes(document.body.dataset.state));
    const shown = {
      state: await page.evaluate(() => document.body.dataset.state),
      console: await page.textContent('#console'),
      records: await page.$$eval('#records tr', (rows) => rows.map((row) => [...row.cells].map((c) => c.textContent))),
      file: null,
    };
    if (await page.isVisible('#save')) {
      const [download] = await Promise.all([page.waitForEvent('download'), page.click('#save')]);
      assert.equal(download.suggestedFilename(), 'PELKORA.PL9');
      shown.file = fs.readFileSync(await download.path());
    }
    await page.screenshot({ path: path.join(env.MORVATEL_WEB_SHOTS, `${shot}.png`), fullPage: true });
    const base = new URL('.', url).href;
    const foreign = requests.filter((r) => !r.startsWith(base) && !r.startsWith('blob:') && !r.startsWith('data:'));
    assert.deepEqual(foreign, [], 'requests outside the page');
    assert.deepEqual(faults, [], 'page errors');
    return shown;
  } finally {
    await page.close();
  }
}

// The page's text and file against the Linux build's on the same bytes.
function assertAsLinux(shown, input, name) {
  const expected = linux(input, name);
  assert.equal(shown.console, expected.console.toString('utf8'));
  assert.equal(shown.state, expected.status === 0 ? 'done' : 'failed');
  assert.deepEqual(shown.file, expected.status === 0 ? expected.file : null);
}

test('a file picked on the page served over http', async () => {
  const example = fs.readFileSync(env.MORVATEL_EXAMPLE);
  const file = path.join(scratch, 'addrbook.txt');
  fs.writeFileSync(file, example);
  const pick = (page) => page.setInputFiles('#file', file);
  const shown = await convertOnPage(`${origin}/`, 'http-desktop', pick);
  assertAsLinux(shown, example, 'addrbook.txt');
  // The first record as the table shows it, against the example's first line.
  const [name, value] = example.toString('latin1').split('\r\n')[0].split(/=(.*)/s);
  assert.deepEqual(shown.records[0], [name.replaceAll('_', ' '), value]);

  const phone = await convertOnPage(`${origin}/`, 'http-phone', pick, { width: 390, height: 844 });
  assertAsLinux(phone, example, 'addrbook.txt');
  assert.deepEqual(served.filter((url) => !['/', '/morvatel.js'].includes(url)), [], 'files asked of the server');
});

test('a file dropped on the page: some lines not converted, and the file still offered', async () => {
  const input = Buffer.from('Anna_Berg=Tel. 040 1234\r\nno equals sign\r\nLF_only=line\n\u00e9t\u00e9=\u00ff\0cut\r\n\x1a', 'latin1');
  const name = 'dropped book.txt';
  const shown = await convertOnPage(`${origin}/index.html`, 'dropped', async (page) => {
    const dataTransfer = await page.evaluateHandle(
      ([bytes, fileName]) => {
        const transfer = new DataTransfer();
        transfer.items.add(new File([new Uint8Array(bytes)], fileName));
        return transfer;
      },
      [[...input], name],
    );
    await page.dispatchEvent('#drop', 'drop', { dataTransfer });
  });
  assertAsLinux(shown, input, name);
  assert.deepEqual(shown.records[1], ['LF only', 'line\u21b5']);
});

test('a file larger than the slices the worker reads it in', async () => {
  const lines = Array.from({ length: 40000 }, (_, i) => `Name_${i}=${'v'.repeat(i % 300)}\r\n`);
  const block = Buffer.from(lines.join(''), 'latin1');
  const input = Buffer.concat(Array(6).fill(block));
  assert.ok(input.length > 2 * 16 * 1024 * 1024 + 1);
  const file = path.join(scratch, 'big.txt');
  fs.writeFileSync(file, input);
  const shown = await convertOnPage(`${origin}/`, 'big', (page) => page.setInputFiles('#file', file));
  assertAsLinux(shown, input, 'big.txt');
});

test('a file changed on disk while it is read: the read error, and nothing to save', async () => {
  // Big enough that the change comes long before the last slice is read.
  const file = path.join(scratch, 'changing.txt');
  fs.writeFileSync(file, Buffer.from('Name_x=value value value\r\n'.repeat(4e6)));
  const shown = await convertOnPage(`${origin}/`, 'changed', async (page) => {
    await page.setInputFiles('#file', file);
    const later = new Date(Date.now() + 10000);
    fs.utimesSync(file, later, later);
  });
  assert.equal(shown.console, '\nUnable to read changing.txt\nThe file cannot be read; has it changed since it was picked?\n');
  assert.equal(shown.state, 'failed');
  assert.equal(shown.file, null);
});

test('the release page opened from disk', async () => {
  const input = Buffer.from('K\u00f6ln_Amt=0221\r\n' + 'x'.repeat(300) + '=long\r\n', 'latin1');
  const name = 'Adreßbuch ä.txt';
  const file = path.join(scratch, name);
  fs.writeFileSync(file, input);
  const url = pathToFileURL(path.join(env.MORVATEL_WEB_UNPACKED, 'index.html')).href;
  const shown = await convertOnPage(url, 'file', (page) => page.setInputFiles('#file', file));
  assertAsLinux(shown, input, name);
});
