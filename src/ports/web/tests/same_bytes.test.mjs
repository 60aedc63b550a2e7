// The web build against the Linux build: the same input gives the same
// PELKORA.PL9, the same console bytes and the same status, however the page
// hands the file over in slices, and whether the module has its bytes at
// once or must wait for each read.
//
//   MORVATEL_WEB_SCRIPT=<build>/web/page/morvatel.js MORVATEL_LINUX=<build>/morvatel \
//   MORVATEL_EXAMPLE=examples/addrbook.txt node --test same_bytes.test.mjs

import assert from 'node:assert/strict';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import { test } from 'node:test';

import { linux } from './linux.mjs';

const { MORVATEL_WEB_SCRIPT, MORVATEL_EXAMPLE } = process.env;
const { runModule, wasmBytes } = createRequire(import.meta.url)(MORVATEL_WEB_SCRIPT);
const module = new WebAssembly.Module(wasmBytes());

// The web build on `input`, given out by the page's reader at most `slice`
// bytes a read; `failAt` makes the read that would pass that many bytes fail
// instead, as a file changed on disk since it was picked fails; `waits`
// makes every read, write and close a promise, which pauses the module until
// it settles.
async function web(input, { name = 'book.txt', slice = Infinity, failAt = Infinity, isDirectory = false, waits = false } = {}) {
  const parts = [];
  const consoleParts = [];
  let closed = false;
  const reader = {
    isDirectory,
    read(position, size) {
      const end = Math.min(input.length, position + size, position + slice);
      const failed = end > failAt || (position >= failAt && failAt < input.length);
      const changed = () => Object.assign(new Error('changed'), { name: 'NotReadableError' });
      if (waits) return failed ? Promise.reject(changed()) : Promise.resolve(input.subarray(position, end));
      if (failed) throw changed();
      return input.subarray(position, end);
    },
  };
  const later = (value) => (waits ? Promise.resolve(value) : value);
  const output = {
    truncate: () => parts.splice(0),
    write: (bytes) => later(parts.push(Buffer.from(bytes))),
    close: () => later((closed = true)),
  };
  const status = await runModule(module, 'convert', name, reader, output, (bytes) => consoleParts.push(Buffer.from(bytes)));
  return { status, console: Buffer.concat(consoleParts), file: closed ? Buffer.concat(parts) : null };
}

async function assertSame(input, options = {}) {
  const expected = linux(input, options.name);
  const got = await web(input ?? Buffer.alloc(0), options);
  const what = `${JSON.stringify(options)} on ${input ? input.length : "no"} bytes`;
  assert.equal(got.status, expected.status, `status, ${what}`);
  assert.equal(got.console.toString('latin1'), expected.console.toString('latin1'), `console, ${what}`);
  // Where Linux made a file, the page has one too, closed.
  assert.deepEqual(got.file, expected.file, `PELKORA.PL9, ${what}`);
}

const bytes = (...parts) =>
  Buffer.concat(parts.map((part) => (typeof part === 'string' ? Buffer.from(part, 'latin1') : Buffer.from(part))));
const line = (length, fill = 'v') => `n=${fill.repeat(Math.max(0, length - 4))}\r\n`;

const NASTY = {
  empty: bytes(''),
  'zero bytes': bytes('a\0b=c\r\n', 'ab=c\0d\r\n', '\0=x\r\n', 'k=\0\r\n'),
  '0x1A at the end': bytes('a=b\r\n', [0x1a]),
  '0x1A inside': bytes('a=b', [0x1a], 'c\r\n', [0x1a], '=z\r\n'),
  'lines of 251 to 256 bytes': bytes(...[251, 252, 253, 254, 255, 256].map((n) => line(n))),
  'lines of 500 and 1000 bytes': bytes(line(500), line(1000, '='), 'x'.repeat(1000), '=\r\n'),
  'LF only': bytes('a=b\n', 'c_d=e_f\n', '\n', 'g=h'),
  'CR alone': bytes('a=b\rc=d\re\r\n', '\r=x\r\n', 'p\rq=r\r\n'),
  'high bytes': bytes([0xe4, 0xf6, 0xfc, 0x3d, 0xff, 0x80, 0x0d, 0x0a, 0xc3, 0xa9, 0x5f, 0x3d, 0xa0, 0x0d, 0x0a]),
  'no =': bytes('just text\r\nmore\r\n'),
  'names of 80 and 81 bytes': bytes('_'.repeat(80), '=v\r\n', 'N'.repeat(81), '=w\r\n', 'M'.repeat(200), '=\r\n'),
  'no line end at the end': bytes('a=b\r\nlast=one'),
  'blank lines': bytes('\r\n\r\n', 'a=b\r\n', '\n'),
};

test('the example address book', async () => {
  const example = fs.readFileSync(MORVATEL_EXAMPLE);
  for (const slice of [Infinity, 1, 100]) {
    for (const waits of [false, true]) await assertSame(example, { name: 'addrbook.txt', slice, waits });
  }
});

test('nasty inputs, read whole and in short slices of odd sizes, at once and waiting', async () => {
  for (const [what, input] of Object.entries(NASTY)) {
    for (const slice of [Infinity, 1, 2, 3, 7, 253, 254, 255, 509]) {
      for (const waits of [false, true]) {
        await assert.doesNotReject(() => assertSame(input, { slice, waits }), what);
      }
    }
  }
});

test('names as given: spaces, UTF-8, and a folder is refused as Linux refuses it', async () => {
  for (const name of ['my book.txt', 'Adreßbuch – ÄÖÜ.txt', '名簿.txt', '-', 'PELKORA.TXT']) {
    await assertSame(NASTY['zero bytes'], { name });
  }
  await assertSame(null, { name: 'folder', isDirectory: true });
});

test('inputs longer than the module reads at a time', async () => {
  const random = seeded(1);
  const lines = [];
  for (let size = 0; size < 3.5 * 1024 * 1024; ) {
    const text = randomLine(random);
    lines.push(text);
    size += text.length;
  }
  const input = Buffer.concat(lines);
  await assertSame(input);
  await assertSame(input, { slice: 65537 });
  await assertSame(input, { slice: 65537, waits: true });
});

test('seeded random inputs', async () => {
  const random = seeded(20261222);
  for (let run = 0; run < 150; run++) {
    const count = Math.floor(random() * 40);
    const input = Buffer.concat(Array.from({ length: count }, () => randomLine(random)));
    const slice = [Infinity, 1, 5, 64, 253, 254, 1000][run % 7];
    const waits = run % 2 === 1;
    await assert.doesNotReject(() => assertSame(input, { slice, waits }), `run ${run}, seed 20261222`);
  }
});

test('a read that fails midway: the message, and the records of the lines read before it', async () => {
  const input = bytes(...Array.from({ length: 60 }, (_, i) => `name_${i}=value ${i}\r\n`));
  const message = (name) =>
    `\nUnable to read ${name}\nThe file cannot be read; has it changed since it was picked?\n`;
  for (const failAt of [0, 1, 17, 18, 300, input.length - 1]) {
    for (const [slice, waits] of [[Infinity, false], [7, false], [64, false], [64, true]]) {
      const got = await web(input, { failAt, slice, waits });
      // Without slices the first read fails; else the lines wholly read count.
      const read = slice === Infinity ? 0 : Math.floor(failAt / slice) * slice;
      const lines = read === 0 ? 0 : input.lastIndexOf('\n', read - 1) + 1;
      const before = linux(input.subarray(0, lines));
      const what = `failing at ${failAt}, slices of ${slice}${waits ? ', waiting' : ''}`;
      assert.equal(got.status, 1, what);
      assert.equal(got.console.toString(), message('book.txt'), what);
      assert.ok(got.file.equals(before.file), what);
    }
  }
});

test('a write that fails, at once or later: the message, and no success', async () => {
  const input = bytes('a=b\r\n');
  const full = 'Unable to write to PELKORA.PL9\nNot enough memory to hold PELKORA.PL9';
  const quota = () => Object.assign(new Error('no room'), { name: 'QuotaExceededError' });
  const failing = [
    [{ write: () => { throw new RangeError('Array buffer allocation failed'); } }, full],
    [{ write: () => Promise.reject(quota()) }, full],
    [{ close: () => Promise.reject(quota()) }, full],
  ];
  for (const [calls, expected] of failing) {
    const consoleParts = [];
    const status = await runModule(
      module,
      'convert',
      'book.txt',
      { read: (position, size) => input.subarray(position, position + size) },
      { truncate() {}, write() {}, close() {}, ...calls },
      (bytes) => consoleParts.push(Buffer.from(bytes)),
    );
    assert.equal(status, 1);
    assert.equal(Buffer.concat(consoleParts).toString(), expected);
  }
});

// A small seeded generator (mulberry32), so that a failing run can be rerun.
function seeded(seed) {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// A line made mostly of the bytes the format gives a meaning to.
function randomLine(random) {
  const special = [0x3d, 0x5f, 0x0d, 0x0a, 0x00, 0x1a, 0x20, 0xff, 0x80];
  const length = random() < 0.1 ? Math.floor(random() * 700) : Math.floor(random() * 40);
  const text = Buffer.alloc(length);
  for (let i = 0; i < length; i++) {
    text[i] = random() < 0.25 ? special[Math.floor(random() * special.length)] : 0x61 + Math.floor(random() * 26);
  }
  const end = random();
  return Buffer.concat([text, Buffer.from(end < 0.7 ? '\r\n' : end < 0.9 ? '\n' : '')]);
}
