// The page in a real browser of one engine (MORVATEL_BROWSER: chromium,
// firefox or webkit; engines.mjs drives each): a file picked on the page
// served over http, also at a phone's width, a file dropped on it, a file
// larger than the slices the page reads, a file changed on disk while it is
// read, a UTF-16 text, and the page of the release archive opened from disk,
// each showing the console text of the Linux morvatel and saving its
// PELKORA.PL9; and PELKORA.PL9 files, whole and damaged, each showing the
// messages of the Linux pl9text, its entries in the table, turned through
// in pages and filtered, and saving its text. No case has a page error or a
// request that leaves the page's origin. Screenshots go to
// MORVATEL_WEB_SHOTS/<engine>.
//
//   MORVATEL_BROWSER=<engine> MORVATEL_WEB_PAGE=<build>/web/page
//   MORVATEL_WEB_UNPACKED=<unpacked release folder> MORVATEL_WEB_NODE=<folder with node_modules>
//   MORVATEL_WEB_SHOTS=<folder> MORVATEL_LINUX=<build>/morvatel MORVATEL_PL9TEXT=<build>/pl9text
//   MORVATEL_EXAMPLE=<addrbook.txt>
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
import { linux, linuxText } from './linux.mjs';

const env = process.env;
const engine = env.MORVATEL_BROWSER;
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), `morvatel-${engine}-`));
const downloads = path.join(scratch, 'downloads');
const shots = path.join(env.MORVATEL_WEB_SHOTS, engine);
fs.mkdirSync(downloads);
fs.mkdirSync(shots, { recursive: true });

const DESKTOP = { width: 1280, height: 900 };
const PHONE = { width: 390, height: 844 };
// The page reads the file in slices of this size, and shows the table of
// entries in pages of so many rows.
const SLICE_SIZE = 16 * 1024 * 1024;
const PAGE_ROWS = 100;
// What the converter prints when some lines had no "=".
const SOME_LINES_NOT_CONVERTED = '\nSome lines not converted correctly!\n';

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

// Waits until `fn`, run in the page with `args`, gives something true, and
// gives that.
async function until(page, fn, what, seconds = 60, ...args) {
  const end = Date.now() + seconds * 1000;
  for (;;) {
    const value = await page.evaluate(fn, ...args);
    if (value) return value;
    if (Date.now() > end) throw new Error(`waited ${seconds} s for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

// The file the browser saved in the download folder as `name`, once it is
// all there, removed from the folder for the next case.
async function saved(name, size) {
  const file = path.join(downloads, name);
  const end = Date.now() + 60000;
  for (;;) {
    const names = fs.readdirSync(downloads);
    if (names.length === 1 && names[0] === name && fs.statSync(file).size === size) {
      const bytes = fs.readFileSync(file);
      fs.rmSync(file);
      return bytes;
    }
    if (Date.now() > end) throw new Error(`no ${name} of ${size} bytes saved; the download folder holds ${names}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

// What the page shows, read in the page.
function readPage() {
  const $ = (id) => document.getElementById(id);
  const rows = (id) => [...document.querySelectorAll(`#${id} tr`)].map((row) => [...row.cells].map((c) => c.textContent));
  return {
    state: document.body.dataset.state,
    status: $('status').textContent,
    warning: $('warning').hidden ? null : $('warning').textContent,
    console: $('console').textContent,
    records: rows('records'),
    entries: rows('entries'),
    range: $('range').textContent,
    query: $('book').dataset.query,
    offered: !$('result').hidden ? 'PELKORA.PL9' : !$('book').hidden ? 'ADDRBOOK.TXT' : null,
    size: (!$('result').hidden ? $('size') : $('text-size')).textContent,
  };
}

// Opens `url`, hands the page a file with `give`, lets `act` use the page
// once it is done (what it gives is returned as `acted`), and returns what
// the page showed and saved. Fails on any page error and on any request that
// is not for the page's own files.
async function convertOnPage(url, shot, give, viewport = DESKTOP, act = null) {
  const page = await browser.open(url, viewport);
  try {
    await until(page, () => document.body.dataset.state === 'ready', 'the page to start');
    // The page's narrow layout at a phone's width, and only there. (WebKit's
    // MiniBrowser is not made narrower than about 450 pixels.)
    const narrow = await page.evaluate(() => [window.innerWidth, matchMedia('(max-width: 30rem)').matches]);
    assert.equal(narrow[1], viewport === PHONE, `the narrow layout at ${narrow[0]} pixels`);
    await give(page);
    await until(page, () => ['done', 'partial', 'failed'].includes(document.body.dataset.state), 'the conversion');
    const shown = await page.evaluate(readPage);
    if (act) shown.acted = await act(page);
    shown.file = null;
    if (shown.offered) {
      await page.click(shown.offered === 'PELKORA.PL9' ? '#save' : '#save-text');
      shown.file = await saved(shown.offered, Number(shown.size.replace(/\D/g, '')));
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

// The page's text and file against morvatel's on the same bytes, or against
// what is `expected` where the Linux build cannot show it: PELKORA.PL9 after
// a conversion, also one where some lines had no "=" (which the status says),
// and nothing after a failure.
function assertAsLinux(shown, input, name, expected = linux(input, name)) {
  assert.equal(shown.console, expected.console.toString('utf8'));
  const partial = expected.console.includes(SOME_LINES_NOT_CONVERTED);
  assert.equal(shown.state, expected.status !== 0 ? 'failed' : partial ? 'partial' : 'done', shown.status);
  assert.deepEqual(shown.file, expected.status === 0 ? expected.file : null);
  assert.equal(shown.offered, expected.status === 0 ? 'PELKORA.PL9' : null);
  return expected;
}

// The way back against pl9text's: its messages, and its text offered and
// listed in the table after a whole file, or with a status that says not
// all was converted after a flawed or damaged one, and nothing when no text
// came of it.
function assertAsPl9text(shown, input, name) {
  const expected = linuxText(input, name);
  assert.equal(shown.console, expected.console.toString('utf8'));
  const state = expected.status === 0 ? 'done' : expected.file.length > 0 ? 'partial' : 'failed';
  assert.equal(shown.state, state, shown.status);
  assert.deepEqual(shown.file, state === 'failed' ? null : expected.file);
  if (state === 'failed') return expected;
  assert.equal(shown.offered, 'ADDRBOOK.TXT');
  const all = entriesOf(expected.file);
  assert.deepEqual(shown.entries, all.slice(0, PAGE_ROWS));
  assert.equal(shown.range, all.length === 0 ? 'No entries.' : `1–${Math.min(all.length, PAGE_ROWS)} of ${all.length} entries`);
  return expected;
}

// The entries of a text that pl9text wrote, as the table shows them: each
// line is name=value and CR LF, or a lone LF that belongs to the value; a
// line feed shows as ↵, another control byte as its symbol.
function entriesOf(text) {
  let decoded;
  try {
    decoded = new TextDecoder('utf-8', { fatal: true }).decode(text);
  } catch {
    decoded = new TextDecoder('windows-1252').decode(text);
  }
  const symbols = (part) => part.replace(/[\u0000-\u001f]/g, (c) => (c === '\n' ? '\u21b5' : String.fromCharCode(0x2400 + c.charCodeAt(0))));
  return decoded.split(/(?<=\n)/).filter((line) => line !== '').map((line) => {
    const equals = line.indexOf('=');
    const value = line.slice(equals + 1);
    return [line.slice(0, equals), value.endsWith('\r\n') ? value.slice(0, -2) : value].map(symbols);
  });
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
// A "Unicode" save of a Windows editor: UTF-16, little-endian, with its
// byte-order mark.
const unicode = Buffer.concat([Buffer.from([0xff, 0xfe]), Buffer.from('Anna_Berg=Tel. 040 1234\r\nK\u00f6ln_Amt=0221\r\n', 'utf16le')]);
// PELKORA.PL9 files as the converter makes them: of the example, and of
// more entries than a page of the table shows, some of whose values end
// with their own line feed; and one damaged, with an entry whose name holds
// "=" and the file cut short.
const examplePl9 = linux(example, 'addrbook.txt').file;
const manyPl9 = linux(Buffer.from(Array.from({ length: 250 }, (_, i) =>
  `Kontakt_${i}=+46 8 ${String(i * 7919).padStart(7, '0')}${i % 7 === 3 ? '\n' : '\r\n'}`).join(''), 'latin1')).file;
const damagedPl9 = Buffer.concat([examplePl9, Buffer.from('\0a=b\nv\n\n\0after\nthe flaw\n\n')]).subarray(0, -3);
const FILTER = 'kontakt 24';

// The table turned through to its next and last pages, and filtered by
// typing into the filter box: what the page shows after each.
async function turnAndFilter(page) {
  const range = () => page.evaluate(() => document.getElementById('range').textContent);
  const look = async (doing, what) => {
    const before = await range();
    await doing();
    await until(page, (text) => document.getElementById('range').textContent !== text, what, 60, before);
    return page.evaluate(readPage);
  };
  const next = await look(() => page.click('#next'), 'the next page');
  const last = await look(() => page.click('#last'), 'the last page');
  await page.type('#filter', FILTER);
  await until(page, (query) => document.getElementById('book').dataset.query === query, 'the filter', 60, FILTER);
  return { next, last, filtered: await page.evaluate(readPage) };
}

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
    check: (shown) => {
      assert.deepEqual(shown.records[0], [exampleName.replaceAll('_', ' '), exampleValue]);
      assert.equal(shown.status, 'Converted: save PELKORA.PL9 below.');
    },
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
    check: (shown) => {
      assert.deepEqual(shown.records[1], ['LF only', 'line\u21b5']);
      assert.match(shown.status, /^Some lines not converted/);
    },
  },
  {
    what: 'a "Unicode" text from a Windows editor: said to be no plain text, and converted as it is',
    shot: 'unicode',
    url: () => `${origin}/`,
    viewport: PHONE,
    name: 'unicode.txt',
    input: unicode,
    give: (c) => pick(onDisk(c.name, c.input)),
    warned: true,
    check: (shown) => assert.match(shown.warning, /UTF-16.*Save the address book as plain text/s),
  },
  {
    what: 'a PELKORA.PL9 picked: pl9text\'s messages, every entry in the table, and its text saved',
    shot: 'book',
    url: () => `${origin}/`,
    name: 'PELKORA.PL9',
    input: examplePl9,
    back: true,
    give: (c) => pick(onDisk(c.name, c.input)),
    check: (shown) => {
      assert.equal(shown.entries.length, 4);
      assert.equal(shown.status, 'Converted to text: save ADDRBOOK.TXT below.');
    },
  },
  {
    what: 'a PELKORA.PL9 of more entries than a page: its pages turned, and the filter typed in',
    shot: 'book-filtered',
    url: () => `${origin}/`,
    name: 'PELKORA.PL9',
    input: manyPl9,
    back: true,
    give: (c) => drop(c.name, c.input),
    act: turnAndFilter,
    check: (shown, expected) => {
      const all = entriesOf(expected.file);
      const { next, last, filtered } = shown.acted;
      assert.deepEqual([next.range, next.entries], ['101–200 of 250 entries', all.slice(100, 200)]);
      assert.deepEqual([last.range, last.entries], ['201–250 of 250 entries', all.slice(200)]);
      const found = all.filter(([name, value]) => `${name}=${value}`.toLowerCase().includes(FILTER));
      assert.equal(found.length, 11);
      assert.deepEqual([filtered.range, filtered.entries], ['1–11 of 11 found (of 250 entries)', found]);
    },
  },
  {
    what: 'a damaged PELKORA.PL9: pl9text\'s messages, and the entries before the damage to save',
    shot: 'book-damaged',
    url: () => `${origin}/`,
    name: 'damaged.PL9',
    input: damagedPl9,
    back: true,
    give: (c) => pick(onDisk(c.name, c.input)),
    check: (shown) => {
      assert.match(shown.console, /Its name holds an equals sign.*It ends inside an entry/s);
      assert.match(shown.status, /^Some entries not converted/);
    },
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
    // or the other. Its time an hour back when picked, so that the cut
    // alone moves it on, also in a browser that counts whole seconds and
    // reads before the time is set.
    give: (c) => async (page) => {
      const file = onDisk(c.name, c.input);
      const earlier = new Date(Date.now() - 3600000);
      fs.utimesSync(file, earlier, earlier);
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
    const shown = await convertOnPage(c.url(), c.shot, c.give(c), c.viewport, c.act);
    const expected = c.back ? assertAsPl9text(shown, c.input, c.name) : assertAsLinux(shown, c.input, c.name, c.expected);
    assert.equal(shown.warning !== null, Boolean(c.warned), `the warning: ${shown.warning}`);
    c.check?.(shown, expected);
  });
}
