// The web build against the Linux build: the same input gives the same
// PELKORA.PL9, the same console bytes and the same status as morvatel, and
// the way back the same text, messages and status as pl9text, however the
// page hands the file over in slices, and whether the module has its bytes
// at once or must wait for each read.
//
//   MORVATEL_WEB_SCRIPT=<build>/web/page/morvatel.js MORVATEL_LINUX=<build>/morvatel \
//   MORVATEL_PL9TEXT=<build>/pl9text MORVATEL_EXAMPLE=examples/addrbook.txt \
//   node --test same_bytes.test.mjs

import assert from 'node:assert/strict';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import { test } from 'node:test';

import { iconv, linux, linuxText } from './linux.mjs';

const { MORVATEL_WEB_SCRIPT, MORVATEL_EXAMPLE } = process.env;
const { runModule, fileKind, holdsUtf8, codePageWriter, CODE_PAGES, wasmBytes } = createRequire(import.meta.url)(MORVATEL_WEB_SCRIPT);
const module = new WebAssembly.Module(wasmBytes());

// The web build's program `entry` on `input`, given out by the page's reader
// at most `slice` bytes a read; `failAt` makes the read that would pass that
// many bytes fail instead, as a file changed on disk since it was picked
// fails; `waits` makes every read, write and close a promise, which pauses
// the module until it settles.
async function web(input, { entry = 'convert', name = 'book.txt', slice = Infinity, failAt = Infinity, isDirectory = false, waits = false } = {}) {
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
  const notes = [];
  const status = await runModule(module, entry, name, reader, output, (bytes) => consoleParts.push(Buffer.from(bytes)),
    (note) => notes.push(note));
  return { status, console: Buffer.concat(consoleParts), file: closed ? Buffer.concat(parts) : null, notes };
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

// The way back: the web build's export_text against pl9text. The text, as
// the page saves it, is what pl9text writes to standard output, and the
// console what it writes to standard error; where no text was begun (the
// file cannot be opened), pl9text's output is empty.
async function assertSameText(input, options = {}) {
  const name = options.name ?? 'PELKORA.PL9';
  const expected = linuxText(input, name);
  const got = await web(input ?? Buffer.alloc(0), { ...options, name, entry: 'export_text' });
  const what = `${JSON.stringify(options)} on ${input ? input.length : 'no'} bytes`;
  assert.equal(got.status, expected.status, `status, ${what}`);
  assert.equal(got.console.toString('latin1'), expected.console.toString('latin1'), `messages, ${what}`);
  assert.ok((got.file ?? Buffer.alloc(0)).equals(expected.file), `text, ${what}`);
}

const SIGNATURE = 'Tiravel Oskum (c) 1995 Version 1.84';
const record = (name, value) => bytes([0], name, '\n', value, '\n\n');
const addressBook = (...records) => bytes(SIGNATURE, ...records);
const pl9 = (text) => {
  const made = linux(text).file;
  assert.ok(made, 'morvatel made PELKORA.PL9');
  return made;
};

const SMALL_BOOK = addressBook(record('Anna Berg', 'Tel. 040'), record('LF', 'ends\n'), record('', ''));
const NASTY_BOOKS = {
  empty: bytes(''),
  'the signature cut short': bytes(SIGNATURE.slice(0, 20)),
  'only the signature': bytes(SIGNATURE),
  'another signature': bytes(SIGNATURE.replace('1.84', '1.85'), record('a', 'b')),
  'a text address book': bytes('Anna_Berg=Tel. 040\r\n'),
  'empty names and values, a value ending with its line feed': addressBook(
    record('', 'v'), record('n', ''), record('', ''), record('n', '\n'), record('a b', 'xyz\n'), record('', '\n')),
  'names of 80 and 81 bytes, 253 and 254 bytes together': addressBook(
    record('N'.repeat(80), 'v'), record('N'.repeat(81), 'v'), record('n'.repeat(80), 'v'.repeat(173)),
    record('n'.repeat(80), 'v'.repeat(174)), record('', 'v'.repeat(253)), record('', 'v'.repeat(254)),
    record('n', 'v'.repeat(251) + '\n'), record('n', 'v'.repeat(252) + '\n'), record('n', 'v'.repeat(1000))),
  'every flaw, each between good entries': addressBook(
    record('ok', '1'), record('a=b', 'v'), record('ok', '2'), record('a_b', 'v'), record('a\0b', 'v'),
    record('n', 'v\0w'), record('n', 'v\rw'), record('n', '\r'), record('n', 'v\r\n'), record('=_\0', '\0\r'),
    record('ok', '3')),
  'high and control bytes': addressBook(record('\xe4\xf6\xfc \xc3\xa9', '\xff\x80\x1a\t'), record('\x1a', '\x7f')),
  'no 00 where an entry starts': addressBook(record('a', 'b'), 'A', record('c', 'd')),
  'no empty line where an entry ends': addressBook(record('a', 'b'), [0], 'c\nd\ne'),
  'a value with a line feed inside': addressBook(record('a', 'b\nc')),
  'no line feed after the name': addressBook(record('a', 'b'), [0], 'name only'),
  'two entries without a separator': addressBook([0], 'a\nb\n', [0], 'c\nd\n\n'),
  'three line feeds and more': addressBook([0], 'a\nb\n\n\n\n', record('c', 'd')),
};

test('the way back: PELKORA.PL9 files the converter made, read whole and in slices, at once and waiting', async () => {
  const texts = [fs.readFileSync(MORVATEL_EXAMPLE), ...Object.values(NASTY)];
  for (const text of texts) {
    const input = pl9(text);
    for (const slice of [Infinity, 1, 2, 35, 36, 64, 255]) {
      for (const waits of [false, true]) await assertSameText(input, { slice, waits });
    }
  }
});

test('the way back: nasty and damaged files, read whole and in short slices of odd sizes', async () => {
  for (const [what, input] of Object.entries(NASTY_BOOKS)) {
    for (const slice of [Infinity, 1, 2, 3, 7, 34, 35, 36, 253, 254, 255, 509]) {
      for (const waits of [false, true]) {
        await assert.doesNotReject(() => assertSameText(input, { slice, waits }), what);
      }
    }
  }
});

test('the way back: a file cut at every byte, as a failed write leaves it', async () => {
  for (let size = 0; size <= SMALL_BOOK.length; size++) {
    await assert.doesNotReject(() => assertSameText(SMALL_BOOK.subarray(0, size), { slice: 3, waits: size % 2 === 1 }), `${size} bytes`);
  }
});

test('the way back: names as given, and a folder refused as Linux refuses it', async () => {
  for (const name of ['my book.PL9', 'Adreßbuch – ÄÖÜ.PL9', '名簿.PL9', '-', 'PELKORA.TXT']) {
    await assertSameText(NASTY_BOOKS['every flaw, each between good entries'], { name });
  }
  await assertSameText(null, { name: 'folder', isDirectory: true });
});

test('the way back: files longer than the module reads at a time, one of them flawed and damaged', async () => {
  const random = seeded(2);
  const lines = [];
  for (let size = 0; size < 3.5 * 1024 * 1024; ) {
    const text = randomLine(random);
    lines.push(text);
    size += text.length;
  }
  const input = pl9(Buffer.concat(lines));
  await assertSameText(input);
  await assertSameText(input, { slice: 65537, waits: true });
  // A flawed entry about every 1000 bytes, and the file cut short.
  const damaged = Buffer.from(input.subarray(0, input.length - 7));
  for (let at = 1000; at < damaged.length; at += 1000) if (damaged[at] === 0x20) damaged[at] = 0x5f;
  await assertSameText(damaged, { slice: 65537 });
});

test('the way back: seeded random records, and the converter\'s files with bytes changed', async () => {
  const random = seeded(20261225);
  const pick = (list) => list[Math.floor(random() * list.length)];
  const part = () => {
    const special = ['\0', '\n', '\r', '=', '_', ' ', '\xff'];
    const length = random() < 0.1 ? Math.floor(random() * 300) : Math.floor(random() * 12);
    return Array.from({ length }, () => (random() < 0.1 ? pick(special) : pick(['a', 'b', 'c']))).join('');
  };
  for (let run = 0; run < 150; run++) {
    const slice = [Infinity, 1, 5, 35, 64, 253, 254][run % 7];
    const waits = run % 2 === 1;
    let input;
    if (run % 3 === 0) {
      // Records of any bytes, some of them flawed or breaking the format.
      input = addressBook(...Array.from({ length: Math.floor(random() * 30) }, () => record(part(), part())));
    } else {
      // The converter's file of random lines, with a few bytes changed, put
      // in or left out.
      const text = Buffer.concat(Array.from({ length: Math.floor(random() * 30) }, () => randomLine(random)));
      const made = [...pl9(text)];
      for (let change = Math.floor(random() * 4); change > 0; change--) {
        const at = SIGNATURE.length + Math.floor(random() * (made.length - SIGNATURE.length + 1));
        const byte = pick([0x00, 0x0a, 0x0d, 0x3d, 0x5f, 0x41]);
        const how = random();
        if (how < 0.4) made[at] = byte;
        else if (how < 0.7) made.splice(at, 0, byte);
        else made.splice(at, 1);
      }
      input = Buffer.from(made);
    }
    await assert.doesNotReject(() => assertSameText(input, { slice, waits }), `run ${run}, seed 20261225`);
  }
});

test('the way back: a read that fails midway: the message, and the entries read before it', async () => {
  const text = bytes(...Array.from({ length: 60 }, (_, i) => `name_${i}=value ${i}\r\n`));
  const input = pl9(text);
  const whole = linuxText(input).file.toString('latin1');
  for (const failAt of [0, 1, 35, 36, 300, input.length - 1]) {
    for (const [slice, waits] of [[Infinity, false], [7, false], [64, true]]) {
      const got = await web(input, { entry: 'export_text', name: 'PELKORA.PL9', failAt, slice, waits });
      const what = `failing at ${failAt}, slices of ${slice}${waits ? ', waiting' : ''}`;
      const written = got.file.toString('latin1');
      const entries = written.split('\n').length - 1;
      assert.equal(got.status, 1, what);
      assert.equal(got.console.toString(),
        '\nUnable to read PELKORA.PL9\nThe file cannot be read; has it changed since it was picked?\n' +
        `\nPELKORA.PL9 not converted completely!\nEntries written: ${entries}\n`, what);
      // The text of the entries wholly read, and no more.
      assert.ok(whole.startsWith(written), what);
      const read = slice === Infinity ? 0 : Math.floor(failAt / slice) * slice;
      assert.ok(written.length <= Math.max(0, read - SIGNATURE.length), what);
    }
  }
});

test('the way back: a write that fails, at once or later: the message, and no success', async () => {
  const input = addressBook(record('a', 'b'));
  const failing = [
    { write: () => { throw new RangeError('Array buffer allocation failed'); } },
    { write: () => Promise.reject(Object.assign(new Error('no room'), { name: 'QuotaExceededError' })) },
    { close: () => Promise.reject(Object.assign(new Error('no room'), { name: 'QuotaExceededError' })) },
  ];
  for (const calls of failing) {
    const consoleParts = [];
    const status = await runModule(
      module,
      'export_text',
      'PELKORA.PL9',
      { read: (position, size) => input.subarray(position, position + size) },
      { truncate() {}, write() {}, close() {}, ...calls },
      (bytes) => consoleParts.push(Buffer.from(bytes)),
    );
    assert.equal(status, 1);
    assert.equal(Buffer.concat(consoleParts).toString(),
      '\nUnable to write to standard output\nNot enough memory to hold ADDRBOOK.TXT\n');
  }
});

// How the page tells the files apart by their first bytes: the converter's
// files by the signature, and UTF-16 from plain text, which it warns about.
test('files told apart: PELKORA.PL9, UTF-16 text, plain text', () => {
  const utf16 = (text, order) => {
    const units = Buffer.from(text, 'utf16le');
    return order === 'be' ? units.swap16() : units;
  };
  const line = 'Anna_Berg=Tel. 040 1234\r\n';
  const kinds = [
    ['book', pl9(fs.readFileSync(MORVATEL_EXAMPLE))],
    ['book', bytes(SIGNATURE)],
    ['text', bytes(SIGNATURE.slice(0, 34))],
    ['utf16', bytes([0xff, 0xfe], utf16(line))],
    ['utf16', bytes([0xfe, 0xff], utf16(line, 'be'))],
    ['utf16', bytes([0xff, 0xfe])],
    ['utf16', utf16(line)],
    ['utf16', utf16(line, 'be')],
    ['utf16', utf16('K\u00f6ln=0221\r\n')],
    // Too short to tell, and a text with a few zero bytes among the others.
    ['text', utf16('a=b')],
    ...Object.values(NASTY).map((input) => ['text', input]),
  ];
  for (const [kind, input] of kinds) assert.equal(fileKind(input.subarray(0, 4096)), kind, JSON.stringify(input.toString('latin1')));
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

test('the lines not converted whole, as the module notes them, the same however the input comes', async () => {
  const input = Buffer.concat([
    Buffer.from('A=1\r\n\r\n'),
    Buffer.from(`L=${'x'.repeat(600)}=y\r\n`),
    Buffer.from(`${'N'.repeat(90)}=v\r\nC=a\rb\r\nD\0=x\r\nE=x\0y\r\n\x1a`),
  ]);
  const whole = await web(input);
  assert.deepEqual(whole.file, linux(input).file);
  const brief = ({ number, size, pieces, entries, entryPieces, withoutEquals, nameSize, carriageReturn, dropped, zeroByte }) =>
    [number, size, pieces, entries, entryPieces, withoutEquals, nameSize, carriageReturn, dropped, zeroByte];
  assert.deepEqual(whole.notes.map(brief), [
    [2, 2, 1, 0, 0n, true, 0, 0, 0, 0],
    [3, 606, 3, 2, 5n, true, 94, 0, 0, 0],
    [4, 94, 1, 1, 1n, false, 90, 0, 0, 0],
    [5, 7, 1, 1, 1n, false, 0, 4, 2, 0],
    [6, 6, 1, 0, 0n, true, 0, 0, 0, 2],
    [7, 7, 1, 1, 1n, false, 0, 0, 0, 4],
    [8, 1, 1, 0, 0n, true, 0, 0, 0, 0],
  ]);
  assert.deepEqual(Buffer.from(whole.notes[1].start), input.subarray(7, 7 + 64));
  for (const options of [{ slice: 1 }, { slice: 253, waits: true }, { slice: 255 }]) {
    assert.deepEqual((await web(input, options)).notes, whole.notes, JSON.stringify(options));
  }
});

test('a UTF-8 text written in each code page: as iconv writes it, with ? for a character the code page lacks', () => {
  const pool = ['a', '=', '\r\n', '\n', ' ', '\u00fc', '\u00df', '\u00e9', '\u00d8', '\u20ac', '\u0416', '\u0141', '\u00e6', '\u{1f600}', '\u2591'];
  let seed = 1995;
  const random = (n) => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed % n;
  };
  const text = Array.from({ length: 3000 }, () => pool[random(pool.length)]).join('');
  const bytes = Buffer.from(text, 'utf8');
  assert.ok(holdsUtf8(bytes, false));
  assert.ok(!holdsUtf8(Buffer.from('M\u00fcller', 'latin1'), false));
  for (const codePage of Object.keys(CODE_PAGES)) {
    const lacks = (c) => c.codePointAt(0) > 0x7f && !CODE_PAGES[codePage].high.includes(c);
    const expected = iconv(Buffer.from([...text].map((c) => (lacks(c) ? '?' : c)).join(''), 'utf8'), 'UTF-8', `CP${codePage}`);
    const lines = text.split('\n');
    const lacking = lines.map((line, i) => [i + 1, [...line].filter(lacks).length]).filter(([, count]) => count > 0);
    // Cut into slices anywhere, also inside a character.
    for (const size of [1, 2, 3, 5, 4096, bytes.length]) {
      const writer = codePageWriter(CODE_PAGES[codePage].high);
      const out = [];
      for (let at = 0; at < bytes.length; at += size) out.push(writer.push(bytes.subarray(at, at + size), at + size >= bytes.length));
      assert.deepEqual(Buffer.concat(out), expected, `code page ${codePage}, slices of ${size}`);
      assert.deepEqual(writer.missing.map((note) => [note.number, note.count]), lacking, `code page ${codePage}`);
    }
  }
  // Bytes that are not UTF-8 stay as they are, a sequence cut by the end too.
  const writer = codePageWriter(CODE_PAGES['850'].high);
  assert.deepEqual(Buffer.from(writer.push(Buffer.from([0x41, 0xff, 0x81, 0xc3, 0x28, 0xe2, 0x82]), true)),
    Buffer.from([0x41, 0xff, 0x81, 0xc3, 0x28, 0xe2, 0x82]));
});
