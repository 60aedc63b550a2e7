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
import { iconv, linux, linuxText } from './linux.mjs';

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
// all there (`size` bytes, or, when it is not known, the same size twice in
// a row), removed from the folder for the next case.
async function saved(name, size = null) {
  const file = path.join(downloads, name);
  const end = Date.now() + 60000;
  let seen = -1;
  for (;;) {
    const names = fs.readdirSync(downloads);
    const now = names.length === 1 && names[0] === name ? fs.statSync(file).size : -2;
    const whole = size === null ? now >= 0 && now === seen : now === size;
    seen = now;
    if (whole) {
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
    changes: $('changes').hidden ? null : {
      summary: $('changes-summary').textContent,
      counts: [...document.querySelectorAll('#change-counts li')].map((item) => [item.dataset.kind, item.textContent]),
      lines: rows('change-list'),
    },
    // The console's first line feeds: in its text, but shown as nothing.
    consoleLead: (() => {
      const lead = document.querySelector('#console .lead');
      return lead ? [lead.textContent, getComputedStyle(lead).display] : null;
    })(),
    characters: $('characters').hidden ? null : {
      utf8: !$('utf8-note').hidden,
      codePage: $('codepage').value,
      write: document.querySelector('input[name="write"]:checked').value,
    },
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
// The bytes above 0x7F are shown in a DOS code page, 437 unless another is
// chosen.
function entriesOf(text, codePage = '437') {
  const decoded = iconv(text, `CP${codePage}`, 'UTF-8').toString('utf8');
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

// A book with a line of each kind that does not reach PELKORA.PL9 whole, at
// known line numbers, and what the page says of each: the line's number,
// its start as shown, and what happened to it.
const everyKind = Buffer.concat([
  Buffer.from('Anna_Berg=Tel. 040 1234\r\n'),                       // 1
  Buffer.from('\r\n'),                                              // 2: blank
  Buffer.from(`Notes=${'n'.repeat(292)}\r\n`),                       // 3: 300 bytes
  Buffer.from(`${'Long_name_'.repeat(10)}=040 55\r\n`),              // 4: a 100-byte name
  Buffer.from('Carl=one\rtwo\r\n'),                                 // 5: CR in the value
  Buffer.from('Dora\0=040 66\r\n'),                                 // 6: zero before "="
  Buffer.from('Eva=040\0 77\r\n'),                                  // 7: zero in the value
  Buffer.from('no equals sign\r\n'),                                // 8
  Buffer.from(`${'m'.repeat(79)}\u00fcller=1\r\n`, 'utf8'),         // 9: cut inside ü
  Buffer.from('Last=line\r\n\x1a'),                                 // 10, 11: lone 0x1A
]);
const everyKindLines = [
  [2, '␍↵', 'not converted: no "=" (a blank line)'],
  [3, `Notes=${'n'.repeat(58)}…`, '300 bytes, longer than the 254 bytes the converter reads at a time: read in 2 ' +
    'pieces; piece 1 became an entry, piece 2 (without "=") not converted'],
  [4, `${'Long_name_'.repeat(6)}Long…`, 'its name of 100 bytes cut to 80'],
  [5, 'Carl=one␍two␍↵', 'a carriage return at byte 9 ends the value: the 4 bytes after it dropped'],
  [6, 'Dora␀=040 66␍↵', 'not converted: a zero byte at byte 5 ends its text before any "="'],
  [7, 'Eva=040␀ 77␍↵', 'a zero byte at byte 8: the line ends there for the converter'],
  [8, 'no equals sign␍↵', 'not converted: no "="'],
  [9, `${'m'.repeat(64)}…`, 'its name of 85 bytes cut to 80, inside a character'],
  [11, '␚', 'not converted: no "=" (a lone 0x1A byte)'],
].map(([number, start, what]) => [String(number), start, what]);
const everyKindCounts = [
  ['without', '4 without "=": not converted'],
  ['pieces', '1 longer than the 254 bytes read at a time: read in pieces'],
  ['name', '2 a name longer than 80 bytes: cut to 80'],
  ['return', '1 a carriage return inside the value: the rest of the line dropped'],
  ['zero', '2 a zero byte: the line ends there'],
];

// A text as a modern editor saves it, in UTF-8; € is in neither code page,
// Ø in 850 only. With each character a code page lacks as ?, iconv makes
// the text that the page must convert.
const modern = Buffer.from('M\u00fcller_J\u00fcrgen=Stra\u00dfe 5\r\nJos\u00e9=Peña\r\n' +
  'Preis=5 \u20ac\r\n\u00d8rsted=Kø\r\nPlain=ascii\r\n', 'utf8');
const modernIn = (codePage, lacking) =>
  iconv(Buffer.from(modern.toString('utf8').replace(lacking, '?'), 'utf8'), 'UTF-8', `CP${codePage}`);
// A PELKORA.PL9 whose names and values are in code page 850.
const dosPl9 = linux(modernIn('850', /\u20ac/g)).file;

// Sets the code page and the choice to write a UTF-8 text in it, as a user
// does, and waits for the page to have converted the file again.
async function chooseCharacters(page, codePage, write) {
  await page.evaluate((number, value) => {
    document.querySelector(`input[name="write"][value="${value}"]`).click();
    const select = document.getElementById('codepage');
    select.value = number;
    select.dispatchEvent(new Event('change'));
  }, codePage, write ? 'codepage' : 'bytes');
  await until(page, () => ['done', 'partial', 'failed'].includes(document.body.dataset.state) &&
    !document.getElementById('status').textContent.startsWith('Opening'), 'the conversion again');
  return page.evaluate(readPage);
}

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
  // At a phone's width the four buttons keep one row.
  const rows = await page.evaluate(() => ['first', 'previous', 'next', 'last'].map((id) => document.getElementById(id).offsetTop));
  assert.equal(new Set(rows).size, 1, `the pager's buttons at ${rows}`);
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
    viewport: PHONE,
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
    what: 'a line of each kind that does not reach PELKORA.PL9 whole: counted, listed by number, and the list saved',
    shot: 'every-kind',
    url: () => `${origin}/`,
    name: 'every kind.txt',
    input: everyKind,
    give: (c) => pick(onDisk(c.name, c.input)),
    act: async (page) => {
      await page.click('#save-changes');
      return (await saved('LINES.TXT')).toString('utf8');
    },
    check: (shown) => {
      assert.match(shown.status, /^Some lines not converted: they are listed below/);
      assert.equal(shown.changes.summary, '9 lines did not reach PELKORA.PL9 whole:');
      assert.deepEqual(shown.changes.counts, everyKindCounts);
      assert.deepEqual(shown.changes.lines, everyKindLines);
      const saved = shown.acted.split('\r\n');
      assert.equal(saved[0], 'Lines of every kind.txt that did not reach PELKORA.PL9 whole: 9');
      assert.deepEqual(saved.slice(2, -1), everyKindLines.flatMap(([number, start, what]) => [`Line ${number}: ${what}`, `    ${start}`]));
      assert.deepEqual(shown.consoleLead, ['\n', 'none']);
      assert.equal(shown.characters.utf8, true);
    },
  },
  {
    what: 'a UTF-8 text converted as it is, then in code page 437 and 850: each file as iconv and morvatel make it',
    shot: 'code-pages',
    url: () => `${origin}/`,
    name: 'modern.txt',
    input: modern,
    give: (c) => pick(onDisk(c.name, c.input)),
    act: async (page) => {
      const inPage = {};
      for (const [codePage, write] of [['437', true], ['850', true]]) {
        const shown = await chooseCharacters(page, codePage, write);
        await page.click('#save');
        shown.file = await saved('PELKORA.PL9', Number(shown.size.replace(/\D/g, '')));
        inPage[codePage] = shown;
      }
      // The choice is kept for the next file; back to the default.
      await page.pick('#file', onDisk('modern.txt', modern));
      await until(page, () => document.body.dataset.state === 'done', 'the next file');
      inPage.next = await page.evaluate(readPage);
      inPage.reset = await chooseCharacters(page, '437', false);
      return inPage;
    },
    check: (shown) => {
      assert.deepEqual(shown.characters, { utf8: true, codePage: '437', write: 'bytes' });
      assert.equal(shown.changes.summary, 'Every line reached PELKORA.PL9 whole.');
      const lines = {
        437: [['3', 'Preis=5 €␍↵', '“€” not in code page 437: written as ? (1 time)'],
              ['4', 'Ørsted=Kø␍↵', '“Ø”, “ø” not in code page 437: written as ? (2 times)']],
        850: [['3', 'Preis=5 €␍↵', '“€” not in code page 850: written as ? (1 time)']],
      };
      for (const [codePage, lacking] of [['437', /[\u20ac\u00d8\u00f8]/g], ['850', /\u20ac/g]]) {
        const inPage = shown.acted[codePage];
        assertAsLinux(inPage, modernIn(codePage, lacking), 'modern.txt');
        assert.deepEqual(inPage.changes.lines, lines[codePage]);
        assert.equal(inPage.state, 'done');
      }
      assert.deepEqual(shown.acted.next.characters, { utf8: true, codePage: '850', write: 'codepage' });
      assert.deepEqual(shown.acted.reset.characters, { utf8: true, codePage: '437', write: 'bytes' });
    },
  },
  {
    what: 'a PELKORA.PL9 in code page 850: shown in 437, then in 850, and saved as UTF-8 text',
    shot: 'book-code-page',
    url: () => `${origin}/`,
    name: 'PELKORA.PL9',
    input: dosPl9,
    back: true,
    give: (c) => pick(onDisk(c.name, c.input)),
    act: async (page) => {
      const in850 = await chooseCharacters(page, '850', false);
      await page.click('#save-utf8');
      in850.utf8 = await saved('ADDRBOOK-UTF8.TXT');
      const back = await chooseCharacters(page, '437', false);
      return { in850, back };
    },
    check: (shown, expected) => {
      // Ø and ø of 850 are ¥ and ¢ in 437.
      assert.deepEqual(shown.entries[3], ['\u00a5rsted', 'K\u00a2']);
      const { in850, back } = shown.acted;
      assert.deepEqual(in850.entries, entriesOf(expected.file, '850'));
      assert.deepEqual(in850.entries[0], ['M\u00fcller J\u00fcrgen', 'Stra\u00dfe 5']);
      assert.deepEqual(in850.entries[3], ['\u00d8rsted', 'K\u00f8']);
      assert.deepEqual(in850.utf8, iconv(expected.file, 'CP850', 'UTF-8'));
      assert.deepEqual(back.entries, entriesOf(expected.file));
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
