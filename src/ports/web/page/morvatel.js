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
async function runModule(module, entry, name, input, output, writeConsole) {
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
//   page to worker  run       { wasm, entry, name, size, isDirectory }
//                   slice     { position, bytes } or { position, error }, the
//                             answer to a read
//                   written   {} or { error }, the answer to a write
//   worker to page  read      { position, size }: the input's bytes from there
//                   truncate  {}: the output is empty again
//                   write     { bytes }: the output's next bytes
//                   console   { bytes }: the program's console text, UTF-8
//                   progress  { done, total }: bytes of the input read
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

  const failure = (error) => Object.assign(new Error(error.message), { name: error.name });

  // The input of `size` bytes, as the page hands over its slices.
  const pageInput = (size, isDirectory) => {
    let slice = new Uint8Array(0);
    let sliceStart = 0;
    let asked = 0;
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
      slice = new Uint8Array(message.bytes);
      sliceStart = message.position;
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
          self.postMessage({ kind: 'progress', done: position, total: size });
        }
        if (position - sliceStart < slice.length) {
          return slice.subarray(position - sliceStart, position - sliceStart + count);
        }
        if (position >= size) return new Uint8Array(0);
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

  let input = null;
  let output = null;
  self.onmessage = async ({ data }) => {
    if (data.kind === 'slice') {
      input.arrived(data);
    } else if (data.kind === 'written') {
      output.answered(data);
    } else if (data.kind === 'run') {
      input = pageInput(data.size, data.isDirectory);
      output = pageOutput();
      const writeConsole = (bytes) => self.postMessage({ kind: 'console', bytes }, [bytes.buffer]);
      try {
        const module = new WebAssembly.Module(data.wasm);
        const status = await runModule(module, data.entry, data.name, input, output, writeConsole);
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

// The page: a file picked or dropped is told apart by its first bytes. A
// text address book is converted, the console text shown as the program
// prints it, the first records listed, and PELKORA.PL9 offered for saving.
// A PELKORA.PL9 is written back as a text address book: its messages shown
// the same way, every entry listed in a table with a filter, a page of rows
// at a time, and the text, ADDRBOOK.TXT, offered for saving.
function startPage() {
  const PREVIEW_RECORDS = 10;
  const PREVIEW_BYTES = 64 * 1024;
  // Enough of a file's start for fileKind.
  const SAMPLE_BYTES = 4096;
  const PROGRESS_FROM = 4 * 1024 * 1024;
  const KEEP_TRIES = 5;
  const KEEP_RETRY_MS = 1000;
  // The table's rows on one page, and the most of the text that it lists:
  // far more than an address book holds, and little enough for every
  // browser to hold as one string.
  const PAGE_ROWS = 100;
  const TABLE_MOST_BYTES = 128 * 1024 * 1024;
  // What the converter prints when some lines had no "=".
  const SOME_LINES_NOT_CONVERTED = '\nSome lines not converted correctly!\n';

  const wasm = new Uint8Array(MORVATEL_WASM_HEX.length / 2);
  for (let i = 0; i < wasm.length; i++) {
    wasm[i] = parseInt(MORVATEL_WASM_HEX.substr(2 * i, 2), 16);
  }
  // A worker made from a blob, since one from a file is refused on a page
  // opened from disk.
  const workerSource = `'use strict';\n${runModule}\n(${workerMain})();\n`;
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

  let worker = null;
  let saveUrl = null;
  let consoleDecoder = null;
  // Counts the files handed to the page: work for an earlier one is dropped.
  let opened = 0;

  const megabytes = (bytes) => `${(bytes / 1e6).toFixed(bytes < 1e7 ? 1 : 0)} MB`;
  const counted = (number) => number.toLocaleString('en');
  const setState = (state, text) => {
    document.body.dataset.state = state;
    status.textContent = text;
  };

  // Text shown in a cell: a line feed as ↵, other control characters as
  // their symbols.
  const symbols = (text) =>
    text.replace(/[\u0000-\u001f]/g, (c) => (c === '\n' ? '\u21b5' : String.fromCharCode(0x2400 + c.charCodeAt(0))));
  // Bytes as text: UTF-8 where they are that, else one character a byte.
  const utf8 = new TextDecoder('utf-8', { fatal: true });
  const singleByte = new TextDecoder('windows-1252');
  const decoded = (bytes) => {
    try {
      return utf8.decode(bytes);
    } catch {
      return singleByte.decode(bytes);
    }
  };

  const inspect = async (file) => fileKind(new Uint8Array(await file.slice(0, SAMPLE_BYTES).arrayBuffer()));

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
  const converted = async (message, file, token) => {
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
    if (consoleText.textContent.includes(SOME_LINES_NOT_CONVERTED)) {
      setState('partial', 'Some lines not converted: see what the converter says. Save PELKORA.PL9 below.');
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
    if (message.status === 0) {
      setState('done', 'Converted to text: save ADDRBOOK.TXT below.');
    } else {
      setState('partial', 'Some entries not converted: see what the converter says. Save the others as text below.');
    }
  };

  // Runs the module's program `entry` on the file in a fresh worker, and
  // `done` with its outcome and its output as a blob.
  const run = (file, isDirectory, entry, token, done) => {
    progress.hidden = file.size < PROGRESS_FROM;
    progress.value = 0;
    progressText.textContent = '';
    // A failure to read the input or to keep the output, which the program
    // reports on its own; the page then offers nothing.
    let troubled = false;

    // The slices the worker asks for, read one after the other. A slice that
    // comes back shorter than asked, or a file whose time has changed since
    // it was picked, is a file changed on disk: some browsers notice that
    // only so.
    const picked = file.lastModified;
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
      else await done(message, output, token, troubled);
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
        consoleText.textContent += consoleDecoder.decode(data.bytes, { stream: true });
      } else if (data.kind === 'progress') {
        if (!progress.hidden && data.total > 0) {
          progress.value = data.done / data.total;
          progressText.textContent = `${megabytes(data.done)} of ${megabytes(data.total)}`;
        }
      } else if (data.kind === 'done' || data.kind === 'fault') {
        consoleText.textContent += consoleDecoder.decode();
        writing.then(() => finish(data, new Blob(blocks, { type: 'application/octet-stream' })));
      }
    };
    worker.onerror = (event) => {
      event.preventDefault();
      finish({ kind: 'fault', message: event.message || 'the worker failed' });
    };
    worker.onmessageerror = () => finish({ kind: 'fault', message: 'a message from the worker was lost' });
    worker.postMessage({ kind: 'run', wasm, entry, name: file.name, size: file.size, isDirectory });
  };

  // A file picked or dropped: whatever the page did for the one before is
  // dropped, and the file told apart and run through its program.
  const open = async (file, isDirectory) => {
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
    consoleText.textContent = '';
    consoleDecoder = new TextDecoder();
    progress.hidden = true;
    progressText.textContent = '';
    setState('working', `Opening ${file.name}…`);

    // A file that cannot be read here is a text to the page: the converter
    // then says why it cannot be read.
    let kind = 'text';
    if (!isDirectory) kind = await inspect(file).catch(() => 'text');
    if (token !== opened) return;
    if (kind === 'book') {
      setState('working', `Converting ${file.name} to text…`);
      run(file, false, 'export_text', token, exported);
      return;
    }
    warning.hidden = kind !== 'utf16';
    setState('working', `Converting ${file.name}…`);
    run(file, isDirectory, 'convert', token, converted);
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
    wasmBytes: () => Uint8Array.from(MORVATEL_WASM_HEX.match(/../g), (pair) => parseInt(pair, 16)),
  };
}
