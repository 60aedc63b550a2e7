// The converter in a web page, both ways: the page's controls, the worker that
// runs the programs, and the calls that the programs (morvatel.wasm, embedded
// below) make into their surroundings. One file serves the page, its worker
// (made from the two functions runModule and workerMain) and, through
// module.exports, Node.
//
// Copyright 2026 morvatel developers. Free software under the MIT licence:
// see LICENSE.TXT beside this file.
'use strict';

// morvatel.wasm as hex digits: embedded, so that the page also works when it
// is opened from disk, where a script may fetch nothing.
const MORVATEL_WASM_HEX = '@MORVATEL_WASM_HEX@';

// Runs the module's program `entry` (its export: "convert", the converter,
// or "export_text", the way back) on one input in a fresh instance of the
// module, and resolves to its exit status. The program calls back:
//
//   input.read(position, size)  the next bytes of the input, at most `size`;
//                               none at its end
//   input.isDirectory           true when a folder was dropped
//   output.truncate()           the program's file: PELKORA.PL9, or the text
//   output.write(bytes)         ADDRBOOK.TXT; `bytes` is a view into the
//   output.close()              module's memory, valid only during the call
//   writeConsole(bytes)         the console text (also what the program
//                               writes to standard error), a copy, UTF-8
//   lineChanged(note)           the converter's note of a line that did not
//                               reach PELKORA.PL9 whole (line_report.h), as
//                               it goes: { number, size, start (a copy of
//                               its first bytes), pieces, entries,
//                               entryPieces (a BigInt, bit i for piece
//                               i + 1), withoutEquals, nameSize,
//                               cutInCharacter, carriageReturn, dropped,
//                               zeroByte }
//
// Each of read, write and close may throw, or give a promise (of the bytes,
// for a read), which pauses the program until it settles: the module's
// calls in progress are saved in its pause buffer (the module is built able
// to do that, with binaryen's asyncify), the entry returns, and once the
// promise has settled the entry is called again and takes the calls up where
// they stopped, the paused call with what the promise gave. So the input can
// come, and the output go, wherever they must be awaited, with the program's
// own code unchanged.
//
// Nothing here may refer to anything outside the function: the worker is
// made from its text.
async function runModule(module, entry, name, input, output, writeConsole, lineChanged = () => {}) {
  const INPUT = 3;
  const OUTPUT = 4;
  const encoder = new TextEncoder();
  const open = new Set();
  let exports = null;
  let position = 0;
  // The output's name, as the program opened it, for its error texts.
  let outputName = 'the output';

  // The error numbers are indexes into this list, from 1 on.
  const errorTexts = [];
  const error = (text) => {
    const known = errorTexts.indexOf(text);
    if (known >= 0) return known + 1;
    errorTexts.push(text);
    return errorTexts.length;
  };
  const badFile = () => error('Bad file descriptor');
  const readError = (thrown) => {
    switch (thrown && thrown.name) {
      case 'NotFoundError':
        return error('No such file or directory');
      case 'NotReadableError':
        return error('The file cannot be read; has it changed since it was picked?');
      default:
        return error(String((thrown && thrown.message) || thrown || 'Input/output error'));
    }
  };
  const writeError = (thrown) =>
    thrown instanceof RangeError || (thrown && thrown.name === 'QuotaExceededError')
      ? error(`Not enough memory to hold ${outputName}`)
      : error(String((thrown && thrown.message) || thrown || 'Input/output error'));
  const bytesAt = (pointer, size) => new Uint8Array(exports.memory.buffer, pointer, size);
  const textAt = (pointer) => {
    const memory = new Uint8Array(exports.memory.buffer);
    return new TextDecoder().decode(memory.subarray(pointer, memory.indexOf(0, pointer)));
  };

  // The paused call: the promise it waits for, and then what came of it.
  let awaited = null;
  let settled = null;
  // An import that may pause: `start` checks its arguments and either gives
  // the import's result at once ({ result }) or makes the call ({ value });
  // `done` turns the call's value, `failed` what it threw, into the result.
  // Taken up again after a pause, the import is called with the same
  // arguments, and only `done` or `failed` runs.
  const pausable = (start, done, failed) => {
    if (settled) {
      exports.asyncify_stop_rewind();
      const outcome = settled;
      settled = null;
      return outcome.failed ? failed(outcome.thrown) : done(outcome.value);
    }
    let started;
    try {
      started = start();
    } catch (thrown) {
      return failed(thrown);
    }
    if ('result' in started) return started.result;
    if (!started.value || typeof started.value.then !== 'function') return done(started.value);
    awaited = started.value;
    const buffer = exports.pause_buffer();
    // Where the saved calls go: from just after this header to the buffer's
    // end.
    new Int32Array(exports.memory.buffer, buffer, 2).set([buffer + 8, buffer + exports.pause_capacity()]);
    exports.asyncify_start_unwind(buffer);
    return 0;
  };

  const imports = {
    morvatel: {
      open_read() {
        if (input.isDirectory) return -error('Is a directory');
        open.add(INPUT);
        return INPUT;
      },
      open_write(path) {
        outputName = textAt(path);
        open.add(OUTPUT);
        return OUTPUT;
      },
      truncate(file) {
        if (file !== OUTPUT || !open.has(file)) return badFile();
        try {
          output.truncate();
          return 0;
        } catch (thrown) {
          return writeError(thrown);
        }
      },
      read(file, pointer, size) {
        return pausable(
          () => (file !== INPUT || !open.has(file) ? { result: -badFile() } : { value: input.read(position, size) }),
          (bytes) => {
            const count = Math.min(bytes.length, size);
            bytesAt(pointer, count).set(count === bytes.length ? bytes : bytes.subarray(0, count));
            position += count;
            return count;
          },
          (thrown) => -readError(thrown),
        );
      },
      write(file, pointer, size) {
        return pausable(
          () => (file !== OUTPUT || !open.has(file) ? { result: badFile() } : { value: output.write(bytesAt(pointer, size)) }),
          () => 0,
          writeError,
        );
      },
      close(file) {
        return pausable(
          () => {
            if (!open.delete(file)) return { result: badFile() };
            return file === OUTPUT ? { value: output.close() } : { result: 0 };
          },
          () => 0,
          writeError,
        );
      },
      write_console(pointer, size) {
        writeConsole(bytesAt(pointer, size).slice());
      },
      line_changed(number, size, start, startSize, pieces, entries, low, high, flags, nameSize, carriageReturn, dropped, zeroByte) {
        lineChanged({
          number,
          size,
          start: bytesAt(start, startSize).slice(),
          pieces,
          entries,
          entryPieces: (BigInt(high >>> 0) << 32n) | BigInt(low >>> 0),
          withoutEquals: (flags & 1) !== 0,
          nameSize,
          cutInCharacter: (flags & 2) !== 0,
          carriageReturn,
          dropped,
          zeroByte,
        });
      },
      error_text(number, pointer, size) {
        const text = errorTexts[number - 1] || `Unknown error ${number}`;
        return encoder.encodeInto(text, bytesAt(pointer, size)).written;
      },
    },
  };

  exports = new WebAssembly.Instance(module, imports).exports;
  // The name as UTF-8, cut to the buffer at a character's start.
  const encoded = encoder.encode(name);
  let size = Math.min(encoded.length, exports.name_capacity());
  while (size > 0 && size < encoded.length && (encoded[size] & 0xc0) === 0x80) size--;
  bytesAt(exports.name_buffer(), size).set(encoded.subarray(0, size));
  let status = exports[entry](size);
  while (awaited) {
    exports.asyncify_stop_unwind();
    const promise = awaited;
    awaited = null;
    try {
      settled = { value: await promise };
    } catch (thrown) {
      settled = { failed: true, thrown };
    }
    exports.asyncify_start_rewind(exports.pause_buffer());
    status = exports[entry](size);
  }
  return status;
}

// The worker: runs a program of the module on the input that the page reads
// for it, and hands its output file to the page as it goes.
//
// The page and the worker say, in messages with a `kind`:
//
//   page to worker  run       { wasm, entry, name, size, isDirectory,
//                             codePage, shown }: codePage the code page to
//                             write a UTF-8 text in ({ number, high }) or
//                             null; shown as describeLine takes it
//                   slice     { position, bytes } or { position, error }, the
//                             answer to a read
//                   written   {} or { error }, the answer to a write
//   worker to page  read      { position, size }: the input's bytes from there
//                   truncate  {}: the output is empty again
//                   write     { bytes }: the output's next bytes
//                   console   { bytes }: the program's console text, UTF-8
//                   progress  { done, total }: bytes of the input read
//                   lines     { counts, first, total, list }: the lines not
//                             converted whole, counted by kind, the first
//                             LISTED_LINES of them described, and all of
//                             them as a plain text list (a Blob), before
//                             done
//                   done      { status }: the program's exit status
//                   fault     { message }: the program stopped without one
//
// with `bytes` an ArrayBuffer, handed over, and `error` { name, message }.
//
// The page reads the input, not the worker: a worker of a page opened from
// disk may not read the user's file in every browser. The worker asks for
// the input a slice at a time, a few slices ahead of the program, so that the
// page reads the next while the program converts this one; and it hands the
// output over in blocks, at most a few ahead of the page, which keeps them as
// a blob and answers once the browser has them: a browser that is handed a
// blob's bytes faster than it can store them may lose them. So no more than
// those few slices and blocks are ever held, and a program that outruns the
// page waits for it.
function workerMain() {
  const SLICE_SIZE = 16 * 1024 * 1024;
  const SLICES_AHEAD = 2;
  const BLOCK_SIZE = 16 * 1024 * 1024;
  const BLOCKS_AHEAD = 2;
  const PROGRESS_STEP_MS = 100;
  // The lines not converted whole that the page lists (all are saved).
  const LISTED_LINES = 1000;

  const failure = (error) => Object.assign(new Error(error.message), { name: error.name });

  // The input of `size` bytes, as the page hands over its slices, each
  // written in a code page first when a `writer` (codePageWriter) is given.
  const pageInput = (size, isDirectory, writer) => {
    let slice = new Uint8Array(0);
    // Where the slice starts in what the program reads, and the bytes of
    // the file asked for and taken in.
    let sliceStart = 0;
    let asked = 0;
    let taken = 0;
    let lastProgress = 0;
    const arrived = [];
    let wake = null;
    const ask = () => {
      const length = Math.min(SLICE_SIZE, size - asked);
      if (length <= 0) return;
      self.postMessage({ kind: 'read', position: asked, size: length });
      asked += length;
    };
    const take = (message) => {
      if (message.error) throw failure(message.error);
      const bytes = new Uint8Array(message.bytes);
      taken = message.position + bytes.length;
      sliceStart += slice.length;
      slice = writer ? writer.push(bytes, taken >= size) : bytes;
      ask();
    };
    return {
      isDirectory,
      arrived(message) {
        if (wake) wake(message);
        else arrived.push(message);
      },
      // The program reads the input in order, from its start.
      read(position, count) {
        const now = Date.now();
        if (now - lastProgress >= PROGRESS_STEP_MS) {
          lastProgress = now;
          self.postMessage({ kind: 'progress', done: writer ? taken : position, total: size });
        }
        if (position - sliceStart < slice.length) {
          return slice.subarray(position - sliceStart, position - sliceStart + count);
        }
        if (taken >= size) return new Uint8Array(0);
        if (asked === 0) {
          for (let i = 0; i < SLICES_AHEAD; i++) ask();
        }
        if (arrived.length > 0) {
          take(arrived.shift());
          return this.read(position, count);
        }
        return new Promise((resolve) => (wake = resolve)).then((message) => {
          wake = null;
          take(message);
          return this.read(position, count);
        });
      },
    };
  };

  // The output, handed to the page in blocks.
  const pageOutput = () => {
    let block = new Uint8Array(BLOCK_SIZE);
    let filled = 0;
    let unanswered = 0;
    let failed = null;
    let wake = null;
    const send = () => {
      const bytes = filled === block.length ? block.buffer : block.slice(0, filled).buffer;
      self.postMessage({ kind: 'write', bytes }, [bytes]);
      unanswered++;
      block = new Uint8Array(BLOCK_SIZE);
      filled = 0;
    };
    // Nothing, or a promise that settles once the page has room for more
    // (`most` blocks unanswered), or has failed to keep one.
    const room = (most) => {
      if (failed) throw failed;
      if (unanswered <= most) return undefined;
      return new Promise((resolve) => (wake = resolve)).then(() => {
        wake = null;
        return room(most);
      });
    };
    return {
      answered(message) {
        unanswered--;
        if (message.error && !failed) failed = failure(message.error);
        if (wake) wake();
      },
      truncate() {
        block = new Uint8Array(BLOCK_SIZE);
        filled = 0;
        self.postMessage({ kind: 'truncate' });
      },
      write(bytes) {
        for (let at = 0; at < bytes.length; ) {
          const count = Math.min(bytes.length - at, block.length - filled);
          block.set(bytes.subarray(at, at + count), filled);
          filled += count;
          at += count;
          if (filled === block.length) send();
        }
        return room(BLOCKS_AHEAD - 1);
      },
      close() {
        if (filled > 0) send();
        return room(0);
      },
    };
  };

  // The lines not converted whole: the converter's notes, with the code
  // page writer's lines of missing characters (which runs ahead of the
  // converter) merged in by line number.
  const lineList = (name, writer, shown, codePage) => {
    const counts = {};
    const first = [];
    const parts = [];
    let total = 0;
    let waiting = 0;
    const add = (note, missing) => {
      const line = describeLine(note, missing, shown, codePage);
      total++;
      for (const kind of line.kinds) counts[kind] = (counts[kind] || 0) + 1;
      if (first.length < LISTED_LINES) first.push(line);
      parts.push(`Line ${line.number}: ${line.what}\r\n    ${line.start}\r\n`);
    };
    const missingBefore = (number) => {
      const missing = writer ? writer.missing : [];
      while (waiting < missing.length && missing[waiting].number < number) add(null, missing[waiting++]);
      return waiting < missing.length && missing[waiting].number === number ? missing[waiting++] : null;
    };
    return {
      changed(note) {
        add(note, missingBefore(note.number));
      },
      finish() {
        missingBefore(Infinity);
        const heading = total === 0
          ? `Every line of ${name} reached PELKORA.PL9 whole.\r\n`
          : `Lines of ${name} that did not reach PELKORA.PL9 whole: ${total}\r\n\r\n`;
        return { counts, first, total, list: new Blob([heading, ...parts], { type: 'text/plain' }) };
      },
    };
  };

  let input = null;
  let output = null;
  self.onmessage = async ({ data }) => {
    if (data.kind === 'slice') {
      input.arrived(data);
    } else if (data.kind === 'written') {
      output.answered(data);
    } else if (data.kind === 'run') {
      const writer = data.codePage ? codePageWriter(data.codePage.high) : null;
      input = pageInput(data.size, data.isDirectory, writer);
      output = pageOutput();
      const lines = lineList(data.name, writer, data.shown, data.codePage && data.codePage.number);
      const writeConsole = (bytes) => self.postMessage({ kind: 'console', bytes }, [bytes.buffer]);
      try {
        const module = new WebAssembly.Module(data.wasm);
        const status = await runModule(module, data.entry, data.name, input, output, writeConsole, lines.changed);
        if (data.entry === 'convert') self.postMessage({ kind: 'lines', ...lines.finish() });
        self.postMessage({ kind: 'done', status });
      } catch (thrown) {
        self.postMessage({ kind: 'fault', message: String((thrown && thrown.message) || thrown) });
      }
    }
  };
}

// The first bytes of every PELKORA.PL9.
const PL9_SIGNATURE = 'Tiravel Oskum (c) 1995 Version 1.84';

// What a file is, from its first few thousand bytes `head`: "book" for a
// PELKORA.PL9, which begins with the signature; "utf16" for a text that
// plainly is not plain text but UTF-16, as an editor's "Unicode" saves it,
// with its byte-order mark or, without one, with a zero byte every other
// byte (and only there); else "text".
function fileKind(head) {
  if (head.length >= PL9_SIGNATURE.length && [...PL9_SIGNATURE].every((c, i) => head[i] === c.charCodeAt(0))) {
    return 'book';
  }
  if ((head[0] === 0xff && head[1] === 0xfe) || (head[0] === 0xfe && head[1] === 0xff)) return 'utf16';
  const pairs = Math.floor(head.length / 2);
  if (pairs >= 4) {
    const zeros = [0, 0];
    for (let i = 0; i < 2 * pairs; i++) if (head[i] === 0) zeros[i % 2]++;
    const mostly = (count) => count >= 0.75 * pairs;
    const few = (count) => count <= 0.25 * pairs;
    if ((mostly(zeros[0]) && few(zeros[1])) || (mostly(zeros[1]) && few(zeros[0]))) return 'utf16';
  }
  return 'text';
}

// The DOS code pages that the page writes a UTF-8 text in, and shows a
// PELKORA.PL9 in: the characters of the bytes 0x80 to 0xFF (below 0x80 they
// are ASCII).
const CODE_PAGES = {
  437: {
    name: 'United States',
    high:
      '\u00c7\u00fc\u00e9\u00e2\u00e4\u00e0\u00e5\u00e7\u00ea\u00eb\u00e8\u00ef\u00ee\u00ec\u00c4\u00c5' +
      '\u00c9\u00e6\u00c6\u00f4\u00f6\u00f2\u00fb\u00f9\u00ff\u00d6\u00dc\u00a2\u00a3\u00a5\u20a7\u0192' +
      '\u00e1\u00ed\u00f3\u00fa\u00f1\u00d1\u00aa\u00ba\u00bf\u2310\u00ac\u00bd\u00bc\u00a1\u00ab\u00bb' +
      '\u2591\u2592\u2593\u2502\u2524\u2561\u2562\u2556\u2555\u2563\u2551\u2557\u255d\u255c\u255b\u2510' +
      '\u2514\u2534\u252c\u251c\u2500\u253c\u255e\u255f\u255a\u2554\u2569\u2566\u2560\u2550\u256c\u2567' +
      '\u2568\u2564\u2565\u2559\u2558\u2552\u2553\u256b\u256a\u2518\u250c\u2588\u2584\u258c\u2590\u2580' +
      '\u03b1\u00df\u0393\u03c0\u03a3\u03c3\u00b5\u03c4\u03a6\u0398\u03a9\u03b4\u221e\u03c6\u03b5\u2229' +
      '\u2261\u00b1\u2265\u2264\u2320\u2321\u00f7\u2248\u00b0\u2219\u00b7\u221a\u207f\u00b2\u25a0\u00a0',
  },
  850: {
    name: 'Western Europe',
    high:
      '\u00c7\u00fc\u00e9\u00e2\u00e4\u00e0\u00e5\u00e7\u00ea\u00eb\u00e8\u00ef\u00ee\u00ec\u00c4\u00c5' +
      '\u00c9\u00e6\u00c6\u00f4\u00f6\u00f2\u00fb\u00f9\u00ff\u00d6\u00dc\u00f8\u00a3\u00d8\u00d7\u0192' +
      '\u00e1\u00ed\u00f3\u00fa\u00f1\u00d1\u00aa\u00ba\u00bf\u00ae\u00ac\u00bd\u00bc\u00a1\u00ab\u00bb' +
      '\u2591\u2592\u2593\u2502\u2524\u00c1\u00c2\u00c0\u00a9\u2563\u2551\u2557\u255d\u00a2\u00a5\u2510' +
      '\u2514\u2534\u252c\u251c\u2500\u253c\u00e3\u00c3\u255a\u2554\u2569\u2566\u2560\u2550\u256c\u00a4' +
      '\u00f0\u00d0\u00ca\u00cb\u00c8\u0131\u00cd\u00ce\u00cf\u2518\u250c\u2588\u2584\u00a6\u00cc\u2580' +
      '\u00d3\u00df\u00d4\u00d2\u00f5\u00d5\u00b5\u00fe\u00de\u00da\u00db\u00d9\u00fd\u00dd\u00af\u00b4' +
      '\u00ad\u00b1\u2017\u00be\u00b6\u00a7\u00f7\u00b8\u00b0\u00a8\u00b7\u00b9\u00b3\u00b2\u25a0\u00a0',
  },
  852: {
    name: 'Central Europe',
    high:
      '\u00c7\u00fc\u00e9\u00e2\u00e4\u016f\u0107\u00e7\u0142\u00eb\u0150\u0151\u00ee\u0179\u00c4\u0106' +
      '\u00c9\u0139\u013a\u00f4\u00f6\u013d\u013e\u015a\u015b\u00d6\u00dc\u0164\u0165\u0141\u00d7\u010d' +
      '\u00e1\u00ed\u00f3\u00fa\u0104\u0105\u017d\u017e\u0118\u0119\u00ac\u017a\u010c\u015f\u00ab\u00bb' +
      '\u2591\u2592\u2593\u2502\u2524\u00c1\u00c2\u011a\u015e\u2563\u2551\u2557\u255d\u017b\u017c\u2510' +
      '\u2514\u2534\u252c\u251c\u2500\u253c\u0102\u0103\u255a\u2554\u2569\u2566\u2560\u2550\u256c\u00a4' +
      '\u0111\u0110\u010e\u00cb\u010f\u0147\u00cd\u00ce\u011b\u2518\u250c\u2588\u2584\u0162\u016e\u2580' +
      '\u00d3\u00df\u00d4\u0143\u0144\u0148\u0160\u0161\u0154\u00da\u0155\u0170\u00fd\u00dd\u0163\u00b4' +
      '\u00ad\u02dd\u02db\u02c7\u02d8\u00a7\u00f7\u00b8\u00b0\u00a8\u02d9\u0171\u0158\u0159\u25a0\u00a0',
  },
  865: {
    name: 'Nordic',
    high:
      '\u00c7\u00fc\u00e9\u00e2\u00e4\u00e0\u00e5\u00e7\u00ea\u00eb\u00e8\u00ef\u00ee\u00ec\u00c4\u00c5' +
      '\u00c9\u00e6\u00c6\u00f4\u00f6\u00f2\u00fb\u00f9\u00ff\u00d6\u00dc\u00f8\u00a3\u00d8\u20a7\u0192' +
      '\u00e1\u00ed\u00f3\u00fa\u00f1\u00d1\u00aa\u00ba\u00bf\u2310\u00ac\u00bd\u00bc\u00a1\u00ab\u00a4' +
      '\u2591\u2592\u2593\u2502\u2524\u2561\u2562\u2556\u2555\u2563\u2551\u2557\u255d\u255c\u255b\u2510' +
      '\u2514\u2534\u252c\u251c\u2500\u253c\u255e\u255f\u255a\u2554\u2569\u2566\u2560\u2550\u256c\u2567' +
      '\u2568\u2564\u2565\u2559\u2558\u2552\u2553\u256b\u256a\u2518\u250c\u2588\u2584\u258c\u2590\u2580' +
      '\u03b1\u00df\u0393\u03c0\u03a3\u03c3\u00b5\u03c4\u03a6\u0398\u03a9\u03b4\u221e\u03c6\u03b5\u2229' +
      '\u2261\u00b1\u2265\u2264\u2320\u2321\u00f7\u2248\u00b0\u2219\u00b7\u221a\u207f\u00b2\u25a0\u00a0',
  },
  866: {
    name: 'Cyrillic',
    high:
      '\u0410\u0411\u0412\u0413\u0414\u0415\u0416\u0417\u0418\u0419\u041a\u041b\u041c\u041d\u041e\u041f' +
      '\u0420\u0421\u0422\u0423\u0424\u0425\u0426\u0427\u0428\u0429\u042a\u042b\u042c\u042d\u042e\u042f' +
      '\u0430\u0431\u0432\u0433\u0434\u0435\u0436\u0437\u0438\u0439\u043a\u043b\u043c\u043d\u043e\u043f' +
      '\u2591\u2592\u2593\u2502\u2524\u2561\u2562\u2556\u2555\u2563\u2551\u2557\u255d\u255c\u255b\u2510' +
      '\u2514\u2534\u252c\u251c\u2500\u253c\u255e\u255f\u255a\u2554\u2569\u2566\u2560\u2550\u256c\u2567' +
      '\u2568\u2564\u2565\u2559\u2558\u2552\u2553\u256b\u256a\u2518\u250c\u2588\u2584\u258c\u2590\u2580' +
      '\u0440\u0441\u0442\u0443\u0444\u0445\u0446\u0447\u0448\u0449\u044a\u044b\u044c\u044d\u044e\u044f' +
      '\u0401\u0451\u0404\u0454\u0407\u0457\u040e\u045e\u00b0\u2219\u00b7\u221a\u2116\u00a4\u25a0\u00a0',
  },
};
const DEFAULT_CODE_PAGE = '437';

// Whether `bytes`, the start of a text (`cut` when the text goes on), holds
// UTF-8: some multi-byte sequences, and nothing that is not UTF-8 (a
// sequence cut off by the end of a cut sample counts for nothing).
function holdsUtf8(bytes, cut) {
  let multiByte = false;
  for (let i = 0; i < bytes.length; i++) {
    if (bytes[i] < 0x80) continue;
    const size = utf8Size(bytes, i);
    if (size < 0 && cut && i + 4 > bytes.length) return multiByte;
    if (size <= 0) return false;
    multiByte = true;
    i += size - 1;
  }
  return multiByte;
}

// The size of the UTF-8 sequence of two to four bytes at `bytes[at]`: 0 when
// it is not one, -1 when the bytes end before it does.
function utf8Size(bytes, at) {
  const lead = bytes[at];
  const size = lead >= 0xc2 && lead <= 0xdf ? 2 : lead >= 0xe0 && lead <= 0xef ? 3 : lead >= 0xf0 && lead <= 0xf4 ? 4 : 0;
  if (size === 0) return 0;
  // The second byte's range rules out overlong forms, surrogates and
  // code points above U+10FFFF.
  const low = lead === 0xe0 ? 0xa0 : lead === 0xf0 ? 0x90 : 0x80;
  const high = lead === 0xed ? 0x9f : lead === 0xf4 ? 0x8f : 0xbf;
  for (let i = 1; i < size; i++) {
    if (at + i >= bytes.length) return -1;
    const byte = bytes[at + i];
    if (byte < (i === 1 ? low : 0x80) || byte > (i === 1 ? high : 0xbf)) return 0;
  }
  return size;
}

// Writes a UTF-8 text in the code page whose upper half is `high`, slice
// by slice: push(bytes, last) gives the slice's bytes in the code page. A
// character that the code page lacks becomes "?", and `missing` lists the
// lines where that happened ({ number, characters, count, start: the
// line's first bytes as UTF-8 }), in order. Bytes that are not UTF-8 stay as
// they are; a sequence cut by the slice's end waits for the next slice.
function codePageWriter(high) {
  const codes = new Map();
  for (let i = 0; i < 128; i++) {
    if (!codes.has(high.charCodeAt(i))) codes.set(high.charCodeAt(i), 0x80 + i);
  }
  const START = 64;
  const missing = [];
  let line = 1;
  let carry = new Uint8Array(0);
  const push = (slice, last) => {
    let bytes = slice;
    if (carry.length > 0) {
      bytes = new Uint8Array(carry.length + slice.length);
      bytes.set(carry);
      bytes.set(slice, carry.length);
      carry = new Uint8Array(0);
    }
    const out = new Uint8Array(bytes.length);
    let n = 0;
    let lineStart = 0;
    for (let i = 0; i < bytes.length; ) {
      const byte = bytes[i];
      if (byte < 0x80) {
        out[n++] = byte;
        i++;
        if (byte === 0x0a) {
          line++;
          lineStart = i;
        }
        continue;
      }
      const size = utf8Size(bytes, i);
      if (size < 0 && !last) {
        carry = bytes.slice(i);
        break;
      }
      if (size <= 0) {
        out[n++] = byte;
        i++;
        continue;
      }
      let code = byte & (0xff >> (size + 1));
      for (let k = 1; k < size; k++) code = (code << 6) | (bytes[i + k] & 0x3f);
      const mapped = codes.get(code);
      if (mapped !== undefined) {
        out[n++] = mapped;
      } else {
        out[n++] = 0x3f;
        const character = String.fromCodePoint(code);
        let note = missing.length > 0 ? missing[missing.length - 1] : null;
        if (!note || note.number !== line) {
          let end = bytes.indexOf(0x0a, lineStart);
          end = Math.min(end < 0 ? bytes.length : end + 1, lineStart + START);
          note = { number: line, characters: [], count: 0, start: bytes.slice(lineStart, end) };
          missing.push(note);
        }
        note.count++;
        if (!note.characters.includes(character)) note.characters.push(character);
      }
      i += size;
    }
    return out.subarray(0, n);
  };
  return { push, missing };
}

// A line's note, as the page lists it: its number, its start shown safely,
// what happened to it in plain words, and the kinds of change (keys of
// CHANGE_KINDS). `note` is the converter's (runModule's lineChanged) or
// null, `missing` the code page writer's for the same line or null;
// `shown` says how to show bytes: { utf8 } for a text in UTF-8, else
// { high }, a code page's upper half; `codePage` names the code page the text
// was written in.
function describeLine(note, missing, shown, codePage) {
  const what = [];
  const kinds = [];
  const list = (numbers) =>
    numbers.length === 1 ? `${numbers[0]}` : `${numbers.slice(0, -1).join(', ')} and ${numbers[numbers.length - 1]}`;
  if (note && note.pieces > 1) {
    kinds.push('pieces');
    const noted = Math.min(note.pieces, 64);
    const entries = [];
    const others = [];
    for (let i = 0; i < noted; i++) ((note.entryPieces >> BigInt(i)) & 1n ? entries : others).push(i + 1);
    const beyond = note.pieces - noted;
    const more = (numbers, count) => (count > numbers.length ? [...numbers, `${count - numbers.length} more`] : numbers);
    let text = `${note.size} bytes, longer than the 254 bytes the converter reads at a time: read in ${note.pieces} pieces`;
    if (note.entries === 0) {
      text += ', none with "=": not converted';
    } else {
      const rest = note.pieces - note.entries;
      const entryList = more(entries, beyond > 0 ? note.entries : entries.length);
      const otherList = more(others, beyond > 0 ? rest : others.length);
      text += `; ${entryList.length === 1 && note.entries === 1 ? 'piece' : 'pieces'} ${list(entryList)} became ` +
        `${note.entries === 1 ? 'an entry' : 'entries'}`;
      if (rest > 0) text += `, ${rest === 1 ? 'piece' : 'pieces'} ${list(otherList)} (without "=") not converted`;
    }
    what.push(text);
  } else if (note && note.withoutEquals) {
    kinds.push('without');
    if (note.zeroByte) {
      kinds.push('zero');
      what.push(`not converted: a zero byte at byte ${note.zeroByte} ends its text before any "="`);
    } else {
      const blank = note.start.every((byte) => byte === 0x0d || byte === 0x0a);
      const eof = note.start[0] === 0x1a && note.start.subarray(1).every((byte) => byte === 0x0d || byte === 0x0a);
      what.push(`not converted: no "="${blank ? ' (a blank line)' : eof ? ' (a lone 0x1A byte)' : ''}`);
    }
  }
  if (note && note.nameSize) {
    kinds.push('name');
    const inside = note.cutInCharacter && shown.utf8 ? ', inside a character' : '';
    what.push(`its name of ${note.nameSize} bytes cut to 80${inside}`);
  }
  if (note && note.carriageReturn) {
    kinds.push('return');
    what.push(`a carriage return at byte ${note.carriageReturn} ends the value: the ${note.dropped} ` +
      `${note.dropped === 1 ? 'byte' : 'bytes'} after it dropped`);
  }
  if (note && note.zeroByte && !kinds.includes('zero')) {
    kinds.push('zero');
    what.push(`a zero byte at byte ${note.zeroByte}: the line ends there for the converter`);
  }
  if (missing) {
    kinds.push('missing');
    const characters = missing.characters.slice(0, 10).map((c) => `“${c}”`).join(', ');
    what.push(`${characters}${missing.characters.length > 10 ? ' and more' : ''} not in code page ${codePage}: ` +
      `written as ? (${missing.count} ${missing.count === 1 ? 'time' : 'times'})`);
  }
  const startBytes = note ? note.start : missing.start;
  const text = note && !shown.utf8 ? inCodePage(startBytes, shown.high) : new TextDecoder().decode(startBytes);
  const size = note ? note.size : Infinity;
  const start = shownSafely(text) + (startBytes.length < size && !/\n$/.test(text) ? '…' : '');
  return { number: note ? note.number : missing.number, start, what: what.join('; '), kinds };
}

// The kinds of change, as the page counts them.
const CHANGE_KINDS = {
  without: 'without "=": not converted',
  pieces: 'longer than the 254 bytes read at a time: read in pieces',
  name: 'a name longer than 80 bytes: cut to 80',
  return: 'a carriage return inside the value: the rest of the line dropped',
  zero: 'a zero byte: the line ends there',
  missing: 'characters not in the code page: written as ?',
};

// Text shown on the page: a line feed as ↵, other control characters as
// their symbols (␀ to ␟, ␡).
function shownSafely(text) {
  return text.replace(/[\u0000-\u001f\u007f]/g, (c) =>
    c === '\n' ? '\u21b5' : c === '\u007f' ? '\u2421' : String.fromCharCode(0x2400 + c.charCodeAt(0)));
}

// Bytes as the characters of a code page, whose upper half is `high`.
function inCodePage(bytes, high) {
  const units = new Uint16Array(256);
  for (let i = 0; i < 128; i++) units[i] = i;
  for (let i = 0; i < 128; i++) units[128 + i] = high.charCodeAt(i);
  const chars = new Uint16Array(bytes.length);
  for (let i = 0; i < bytes.length; i++) chars[i] = units[bytes[i]];
  return new TextDecoder('utf-16le').decode(chars);
}

// The page: a file picked or dropped is told apart by its first bytes. A
// text address book is converted, the console text shown as the program
// prints it, the first records listed, and PELKORA.PL9 offered for saving.
// A PELKORA.PL9 is written back as a text address book: its messages shown
// the same way, every entry listed in a table with a filter, a page of rows
// at a time, and the text, ADDRBOOK.TXT, offered for saving.
function startPage() {
  const PREVIEW_RECORDS = 10;
  const PREVIEW_BYTES = 64 * 1024;
  // Enough of a file's start for fileKind, and the start of a text that
  // tells whether it holds UTF-8.
  const SAMPLE_BYTES = 4096;
  const UTF8_SAMPLE_BYTES = 1024 * 1024;
  // The code page chosen, and whether a UTF-8 text is written in it, kept
  // for the next file (and, where the browser lets the page, the next visit).
  const SETTINGS_KEY = 'morvatel.characters';
  const PROGRESS_FROM = 4 * 1024 * 1024;
  const KEEP_TRIES = 5;
  const KEEP_RETRY_MS = 1000;
  // The table's rows on one page, and the most of the text that it lists:
  // far more than an address book holds, and little enough for every
  // browser to hold as one string.
  const PAGE_ROWS = 100;
  const TABLE_MOST_BYTES = 128 * 1024 * 1024;
  const UTF8_SLICE_BYTES = 16 * 1024 * 1024;
  // What the converter prints when some lines had no "=".
  const SOME_LINES_NOT_CONVERTED = '\nSome lines not converted correctly!\n';

  const wasm = new Uint8Array(MORVATEL_WASM_HEX.length / 2);
  for (let i = 0; i < wasm.length; i++) {
    wasm[i] = parseInt(MORVATEL_WASM_HEX.substr(2 * i, 2), 16);
  }
  // A worker made from a blob, since one from a file is refused on a page
  // opened from disk.
  const workerSource = [
    "'use strict';",
    runModule, utf8Size, codePageWriter, describeLine, shownSafely, inCodePage,
    `(${workerMain})();`,
  ].join('\n');
  const workerUrl = URL.createObjectURL(new Blob([workerSource], { type: 'text/javascript' }));

  const $ = (id) => document.getElementById(id);
  const picker = $('file');
  const drop = $('drop');
  const status = $('status');
  const warning = $('warning');
  const consoleText = $('console');
  const progress = $('progress');
  const progressText = $('progress-text');
  const result = $('result');
  const save = $('save');
  const records = $('records');
  const book = $('book');
  const saveText = $('save-text');
  const filter = $('filter');
  const entries = $('entries');
  const range = $('range');
  const tableNote = $('table-note');
  const pager = { first: $('first'), previous: $('previous'), next: $('next'), last: $('last') };
  const characters = $('characters');
  const codePageSelect = $('codepage');
  const writeChoices = [...document.querySelectorAll('input[name="write"]')];
  const changes = $('changes');
  const changeList = $('change-list');
  const saveChanges = $('save-changes');
  const saveUtf8 = $('save-utf8');

  let worker = null;
  let saveUrl = null;
  let consoleDecoder = null;
  let consoleString = '';
  let changesUrl = null;
  let utf8Url = null;
  // The file on the page, and what it is, for a change of the code page.
  let current = null;
  // Counts the files handed to the page: work for an earlier one is dropped.
  let opened = 0;

  const megabytes = (bytes) => `${(bytes / 1e6).toFixed(bytes < 1e7 ? 1 : 0)} MB`;
  const counted = (number) => number.toLocaleString('en');
  const setState = (state, text) => {
    document.body.dataset.state = state;
    status.textContent = text;
  };

  // Text shown in a cell, and bytes shown in the code page chosen (437
  // unless another was).
  const symbols = shownSafely;
  const chosen = { codePage: DEFAULT_CODE_PAGE, write: false };
  try {
    Object.assign(chosen, JSON.parse(localStorage.getItem(SETTINGS_KEY)) || {});
  } catch {
    // A page opened from disk may have no storage: the choice lasts while
    // the page is open.
  }
  if (!CODE_PAGES[chosen.codePage]) chosen.codePage = DEFAULT_CODE_PAGE;
  codePageSelect.value = chosen.codePage;
  for (const choice of writeChoices) choice.checked = choice.value === (chosen.write ? 'codepage' : 'bytes');
  const high = () => CODE_PAGES[chosen.codePage].high;
  const decoded = (bytes) => inCodePage(bytes, high());

  // What a file is: fileKind's answer, or "utf8" for a text that holds
  // UTF-8.
  const inspect = async (file) => {
    const head = new Uint8Array(await file.slice(0, UTF8_SAMPLE_BYTES).arrayBuffer());
    const kind = fileKind(head.subarray(0, SAMPLE_BYTES));
    return kind === 'text' && holdsUtf8(head, file.size > head.length) ? 'utf8' : kind;
  };

  // The console text, as the program prints it; the line feeds that begin
  // its first message are kept in the text but take no room at the top.
  const showConsole = (text) => {
    consoleString = text;
    const lead = text.match(/^\n*/)[0];
    const hidden = document.createElement('span');
    hidden.className = 'lead';
    hidden.textContent = lead;
    consoleText.replaceChildren(hidden, text.slice(lead.length));
  };

  // The lines that did not reach PELKORA.PL9 whole: counted by kind, the
  // first ones listed, and the whole list to save.
  const showChanges = (lines) => {
    const summary = $('changes-summary');
    const counts = $('change-counts');
    counts.replaceChildren();
    changeList.replaceChildren();
    if (changesUrl) URL.revokeObjectURL(changesUrl);
    changesUrl = null;
    $('changes-table').hidden = lines.total === 0;
    saveChanges.hidden = lines.total === 0;
    if (lines.total === 0) {
      summary.textContent = 'Every line reached PELKORA.PL9 whole.';
      changes.hidden = false;
      return;
    }
    const shown = lines.first.length;
    summary.textContent = `${counted(lines.total)} ${lines.total === 1 ? 'line' : 'lines'} did not reach PELKORA.PL9 ` +
      `whole${shown < lines.total ? `; the first ${counted(shown)} are listed, and the list saved holds them all` : ''}:`;
    for (const [kind, label] of Object.entries(CHANGE_KINDS)) {
      if (!lines.counts[kind]) continue;
      const item = document.createElement('li');
      item.dataset.kind = kind;
      item.textContent = `${counted(lines.counts[kind])} ${label}`;
      counts.append(item);
    }
    const rows = document.createDocumentFragment();
    for (const line of lines.first) {
      const row = document.createElement('tr');
      for (const text of [line.number, line.start, line.what]) {
        const cell = document.createElement('td');
        cell.textContent = typeof text === 'number' ? counted(text) : text;
        row.append(cell);
      }
      rows.append(row);
    }
    changeList.append(rows);
    changesUrl = URL.createObjectURL(lines.list);
    saveChanges.href = changesUrl;
    changes.hidden = false;
  };

  // The choice of code page and of writing a UTF-8 text in it, shown for a
  // UTF-8 text and for a PELKORA.PL9.
  const showCharacters = (kind) => {
    characters.hidden = kind !== 'utf8' && kind !== 'book';
    characters.dataset.kind = kind;
    $('utf8-note').hidden = kind !== 'utf8';
    $('write-choice').hidden = kind !== 'utf8';
    $('book-note').hidden = kind !== 'book';
  };
  const choose = () => {
    chosen.codePage = codePageSelect.value;
    chosen.write = writeChoices.some((choice) => choice.checked && choice.value === 'codepage');
    try {
      localStorage.setItem(SETTINGS_KEY, JSON.stringify(chosen));
    } catch {
      // Kept while the page is open.
    }
    if (current && (current.kind === 'book' || current.kind === 'utf8')) open(current.file, current.isDirectory, current.picked);
  };
  codePageSelect.addEventListener('change', choose);
  for (const choice of writeChoices) choice.addEventListener('change', choose);

  // The first records of PELKORA.PL9: after the signature, each record is
  // 00 name 0A value 0A 0A, and neither holds a zero byte.
  const showRecords = async (file) => {
    const bytes = new Uint8Array(await file.slice(0, PREVIEW_BYTES).arrayBuffer());
    records.replaceChildren();
    let at = PL9_SIGNATURE.length;
    while (records.childElementCount < PREVIEW_RECORDS && at < bytes.length && bytes[at] === 0) {
      const next = bytes.indexOf(0, at + 1);
      if (next < 0 && file.size > bytes.length) break;  // runs past the preview
      const record = bytes.subarray(at + 1, next < 0 ? bytes.length : next);
      const nameEnd = record.indexOf(0x0a);
      const row = document.createElement('tr');
      for (const part of [record.subarray(0, nameEnd), record.subarray(nameEnd + 1, record.length - 2)]) {
        const cell = document.createElement('td');
        cell.textContent = symbols(decoded(part));
        row.append(cell);
      }
      records.append(row);
      if (next < 0) break;
      at = next;
    }
    $('records-box').hidden = records.childElementCount === 0;
  };

  // The table of the text's entries: the text as one string, where each of
  // its lines starts (and, last, its end), and the rows the filter lets
  // through (null: all of them). Each line is name=value and CR LF, or a
  // lone LF where the value ends with its own line feed, which then shows.
  let table = null;
  let rows = null;
  let pageStart = 0;

  const readTable = async (file) => {
    let bytes = new Uint8Array(await file.slice(0, TABLE_MOST_BYTES).arrayBuffer());
    const cut = file.size > bytes.length;
    if (cut) bytes = bytes.subarray(0, bytes.lastIndexOf(0x0a) + 1);
    const text = decoded(bytes);
    let starts = new Uint32Array(1024);
    let count = 0;
    for (let at = 0; ; ) {
      if (count === starts.length) {
        const more = new Uint32Array(2 * starts.length);
        more.set(starts);
        starts = more;
      }
      starts[count] = at;
      if (at >= text.length) break;
      count++;
      const end = text.indexOf('\n', at);
      at = end < 0 ? text.length : end + 1;
    }
    return { text, starts, count, cut };
  };

  const cells = (row) => {
    const line = table.text.slice(table.starts[row], table.starts[row + 1]);
    const equals = line.indexOf('=');
    if (equals < 0) return [line, ''];
    const value = line.slice(equals + 1);
    return [line.slice(0, equals), value.endsWith('\r\n') ? value.slice(0, -2) : value];
  };

  // The rows whose line holds `query`, in any case: one search through the
  // whole text, going on at the next line after each row found.
  const search = (query) => {
    if (query === '') return null;
    const pattern = new RegExp(query.replace(/[\\^$.*+?()[\]{}|/]/g, '\\$&'), 'gi');
    const { text, starts, count } = table;
    const found = [];
    for (let match; (match = pattern.exec(text)) !== null; ) {
      let low = 0;
      let high = count - 1;
      while (low < high) {
        const middle = (low + high + 1) >>> 1;
        if (starts[middle] <= match.index) low = middle;
        else high = middle - 1;
      }
      found.push(low);
      pattern.lastIndex = starts[low + 1];
    }
    return Uint32Array.from(found);
  };

  // One page of rows, from pageStart on, and where it stands.
  const showPage = () => {
    const total = rows ? rows.length : table.count;
    pageStart = Math.max(0, Math.min(pageStart, Math.floor((total - 1) / PAGE_ROWS) * PAGE_ROWS));
    const end = Math.min(total, pageStart + PAGE_ROWS);
    const page = document.createDocumentFragment();
    for (let i = pageStart; i < end; i++) {
      const row = document.createElement('tr');
      for (const part of cells(rows ? rows[i] : i)) {
        const cell = document.createElement('td');
        cell.textContent = symbols(part);
        row.append(cell);
      }
      page.append(row);
    }
    entries.replaceChildren(page);
    const all = `${counted(table.count)} ${table.count === 1 ? 'entry' : 'entries'}`;
    if (total === 0) {
      range.textContent = rows ? `No entry holds “${filter.value}” (of ${all}).` : 'No entries.';
    } else {
      range.textContent = `${counted(pageStart + 1)}–${counted(end)} of ${rows ? `${counted(total)} found (of ${all})` : all}`;
    }
    pager.first.disabled = pager.previous.disabled = pageStart === 0;
    pager.next.disabled = pager.last.disabled = end >= total;
    book.dataset.query = rows ? filter.value : '';
  };

  // Typing runs one search for what has been typed once the browser has
  // handled the keys that came meanwhile.
  let searching = false;
  filter.addEventListener('input', () => {
    if (searching || !table) return;
    searching = true;
    setTimeout(() => {
      searching = false;
      if (!table) return;
      rows = search(filter.value);
      pageStart = 0;
      showPage();
    }, 0);
  });
  const turn = (to) => () => {
    pageStart = to();
    showPage();
  };
  pager.first.addEventListener('click', turn(() => 0));
  pager.previous.addEventListener('click', turn(() => pageStart - PAGE_ROWS));
  pager.next.addEventListener('click', turn(() => pageStart + PAGE_ROWS));
  pager.last.addEventListener('click', turn(() => Infinity));

  // The program stopped without an exit status: said on the page, and also
  // as an error of the page, where the browser's console and error
  // listeners see it.
  const fault = (message) => {
    setState('failed', `The converter stopped: ${message}`);
    reportError(new Error(`the converter stopped: ${message}`));
  };

  // The link that saves `file`, and its size beside it.
  const offer = (link, size, file) => {
    saveUrl = URL.createObjectURL(file);
    link.href = saveUrl;
    size.textContent = `${counted(file.size)} bytes`;
  };

  // The converter is done: PELKORA.PL9 offered after a conversion, also one
  // where some lines had no "=", and not after a failure.
  const converted = async (message, file, token, troubled, lines) => {
    if (message.status !== 0) {
      setState('failed', 'Nothing to save: the file was not converted.');
      return;
    }
    try {
      await showRecords(file);
    } catch (thrown) {
      fault(`PELKORA.PL9 cannot be read back (${thrown.message})`);
      return;
    }
    if (token !== opened) return;
    offer(save, $('size'), file);
    result.hidden = false;
    if (lines) showChanges(lines);
    if (consoleString.includes(SOME_LINES_NOT_CONVERTED)) {
      setState('partial', 'Some lines not converted: they are listed below. Save PELKORA.PL9 below.');
    } else {
      setState('done', 'Converted: save PELKORA.PL9 below.');
    }
  };

  // The way back is done: the text offered, and its entries listed, where
  // the file was read to its end or to where it is damaged and the text was
  // kept whole; not after a failure to read or keep it, nor when the text
  // is empty for want of an address book.
  const exported = async (message, file, token, troubled) => {
    if (troubled || (message.status !== 0 && file.size === 0)) {
      setState('failed', 'Nothing to save: the file was not converted.');
      return;
    }
    let read;
    try {
      read = await readTable(file);
    } catch (thrown) {
      fault(`ADDRBOOK.TXT cannot be read back (${thrown.message})`);
      return;
    }
    if (token !== opened) return;
    table = read;
    rows = null;
    pageStart = 0;
    filter.value = '';
    showPage();
    tableNote.hidden = !table.cut;
    tableNote.textContent = `The table lists the entries of the first ${megabytes(TABLE_MOST_BYTES)} of the ` +
      `text (${megabytes(file.size)}); the text saved holds them all.`;
    offer(saveText, $('text-size'), file);
    book.hidden = false;
    offerUtf8(file, token);
    if (message.status === 0) {
      setState('done', 'Converted to text: save ADDRBOOK.TXT below.');
    } else {
      setState('partial', 'Some entries not converted: see what the converter says. Save the others as text below.');
    }
  };

  // The text as UTF-8, from the code page chosen, made a slice at a time
  // (the bytes of a code page are characters each) and offered once made.
  const offerUtf8 = async (file, token) => {
    const parts = [];
    try {
      for (let at = 0; at < file.size; at += UTF8_SLICE_BYTES) {
        parts.push(decoded(new Uint8Array(await file.slice(at, at + UTF8_SLICE_BYTES).arrayBuffer())));
        if (token !== opened) return;
      }
    } catch (thrown) {
      fault(`ADDRBOOK.TXT cannot be read back (${thrown.message})`);
      return;
    }
    const utf8 = new Blob(parts, { type: 'text/plain' });
    utf8Url = URL.createObjectURL(utf8);
    saveUtf8.href = utf8Url;
    $('utf8-size').textContent = `${counted(utf8.size)} bytes, from code page ${chosen.codePage}`;
  };

  // Runs the module's program `entry` on the file in a fresh worker, and
  // `done` with its outcome, its output as a blob, and, for the converter,
  // the lines not converted whole. `kind` is inspect's.
  const run = (file, isDirectory, entry, token, done, kind = 'text', picked = file.lastModified) => {
    progress.hidden = file.size < PROGRESS_FROM;
    progress.value = 0;
    progressText.textContent = '';
    // A failure to read the input or to keep the output, which the program
    // reports on its own; the page then offers nothing.
    let troubled = false;
    let lines = null;

    // The slices the worker asks for, read one after the other. A slice that
    // comes back shorter than asked, or a file whose time has changed since
    // it was picked (`picked`, its time then), is a file changed on disk:
    // some browsers notice that only so.
    const readSlice = async (position, size) => {
      try {
        const bytes = await file.slice(position, position + size).arrayBuffer();
        if (bytes.byteLength === size) return { kind: 'slice', position, bytes };
      } catch (thrown) {
        if (thrown.name !== 'NotFoundError' || file.lastModified === picked) {
          troubled = true;
          return { kind: 'slice', position, error: { name: thrown.name, message: String(thrown.message) } };
        }
      }
      troubled = true;
      return { kind: 'slice', position, error: { name: 'NotReadableError', message: 'the file has changed' } };
    };
    let reading = Promise.resolve();

    // The output as the worker hands it over: a blob for each block, the
    // browser's to keep out of the page's memory. A block is answered once
    // the browser has taken it in, which reading its last byte waits for.
    // A browser may also refuse a blob for want of room: Chromium does, for
    // a while after it starts, once it holds 500 MiB of blobs, until it has
    // worked out how much memory and disk it may use; so a refused block is
    // tried again a few times, a little later each time, before the write
    // fails.
    let blocks = [];
    let writing = Promise.resolve();
    const keep = async (bytes) => {
      for (let tries = 1; ; tries++) {
        try {
          const block = new Blob([bytes]);
          await block.slice(block.size - 1).arrayBuffer();
          blocks.push(block);
          return { kind: 'written' };
        } catch (thrown) {
          if (tries === KEEP_TRIES) {
            troubled = true;
            return { kind: 'written', error: { name: 'QuotaExceededError', message: String(thrown.message) } };
          }
        }
        await new Promise((resolve) => setTimeout(resolve, tries * KEEP_RETRY_MS));
      }
    };

    const running = new Worker(workerUrl);
    worker = running;
    const finish = async (message, output) => {
      running.terminate();
      if (worker !== running) return;
      worker = null;
      progress.hidden = true;
      progressText.textContent = '';
      if (message.kind === 'fault') fault(message.message);
      else await done(message, output, token, troubled, lines);
    };
    worker.onmessage = ({ data }) => {
      if (worker !== running) return;
      if (data.kind === 'read') {
        reading = reading.then(async () => {
          const slice = await readSlice(data.position, data.size);
          if (worker === running) running.postMessage(slice, slice.bytes ? [slice.bytes] : []);
        });
      } else if (data.kind === 'write') {
        writing = writing.then(async () => {
          const answer = await keep(data.bytes);
          if (worker === running) running.postMessage(answer);
        });
      } else if (data.kind === 'truncate') {
        writing = writing.then(() => {
          blocks = [];
        });
      } else if (data.kind === 'console') {
        showConsole(consoleString + consoleDecoder.decode(data.bytes, { stream: true }));
      } else if (data.kind === 'lines') {
        lines = data;
      } else if (data.kind === 'progress') {
        if (!progress.hidden && data.total > 0) {
          progress.value = data.done / data.total;
          progressText.textContent = `${megabytes(data.done)} of ${megabytes(data.total)}`;
        }
      } else if (data.kind === 'done' || data.kind === 'fault') {
        showConsole(consoleString + consoleDecoder.decode());
        writing.then(() => finish(data, new Blob(blocks, { type: 'application/octet-stream' })));
      }
    };
    worker.onerror = (event) => {
      event.preventDefault();
      finish({ kind: 'fault', message: event.message || 'the worker failed' });
    };
    worker.onmessageerror = () => finish({ kind: 'fault', message: 'a message from the worker was lost' });
    // A UTF-8 text is written in the code page when the user chose so; the
    // list shows a text's bytes as UTF-8 where they are that, else in the
    // code page.
    const written = kind === 'utf8' && chosen.write;
    const codePage = written ? { number: chosen.codePage, high: high() } : null;
    const shown = kind === 'utf8' && !written ? { utf8: true } : { high: high() };
    worker.postMessage({ kind: 'run', wasm, entry, name: file.name, size: file.size, isDirectory, codePage, shown });
  };

  // A file picked or dropped: whatever the page did for the one before is
  // dropped, and the file told apart and run through its program.
  // `picked`: the file's time when it was handed to the page, before
  // anything of it is read, so that a change from then on is seen as one.
  const open = async (file, isDirectory, picked = file.lastModified) => {
    const token = ++opened;
    if (worker) worker.terminate();
    worker = null;
    if (saveUrl) URL.revokeObjectURL(saveUrl);
    saveUrl = null;
    result.hidden = true;
    book.hidden = true;
    save.removeAttribute('href');
    saveText.removeAttribute('href');
    table = null;
    rows = null;
    entries.replaceChildren();
    warning.hidden = true;
    showConsole('');
    changes.hidden = true;
    if (utf8Url) URL.revokeObjectURL(utf8Url);
    utf8Url = null;
    saveUtf8.removeAttribute('href');
    consoleDecoder = new TextDecoder();
    progress.hidden = true;
    progressText.textContent = '';
    setState('working', `Opening ${file.name}…`);

    // A file that cannot be read here is a text to the page: the converter
    // then says why it cannot be read.
    let kind = 'text';
    if (!isDirectory) kind = await inspect(file).catch(() => 'text');
    if (token !== opened) return;
    current = { file, isDirectory, kind, picked };
    showCharacters(kind);
    if (kind === 'book') {
      setState('working', `Converting ${file.name} to text…`);
      run(file, false, 'export_text', token, exported, 'text', picked);
      return;
    }
    warning.hidden = kind !== 'utf16';
    setState('working', `Converting ${file.name}…`);
    run(file, isDirectory, 'convert', token, converted, kind, picked);
  };

  picker.addEventListener('change', () => {
    if (picker.files.length > 0) open(picker.files[0], false);
    picker.value = '';
  });

  // A file dropped anywhere on the page is opened there, rather than by the
  // browser in place of the page.
  const dragging = (on) => drop.classList.toggle('dragging', on);
  document.addEventListener('dragover', (event) => {
    event.preventDefault();
    event.dataTransfer.dropEffect = 'copy';
    dragging(true);
  });
  document.addEventListener('dragleave', (event) => {
    if (event.relatedTarget === null) dragging(false);
  });
  document.addEventListener('drop', (event) => {
    event.preventDefault();
    dragging(false);
    const files = event.dataTransfer.files;
    if (files.length === 0) return;
    const item = event.dataTransfer.items[0];
    const entry = item && item.webkitGetAsEntry ? item.webkitGetAsEntry() : null;
    open(files[0], Boolean(entry && entry.isDirectory));
  });

  setState('ready', 'Pick or drop a text address book or a PELKORA.PL9.');
}

if (typeof document !== 'undefined') {
  startPage();
} else if (typeof module !== 'undefined') {
  module.exports = {
    runModule,
    fileKind,
    holdsUtf8,
    codePageWriter,
    describeLine,
    inCodePage,
    CODE_PAGES,
    wasmBytes: () => Uint8Array.from(MORVATEL_WASM_HEX.match(/../g), (pair) => parseInt(pair, 16)),
  };
}
