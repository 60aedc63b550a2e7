// The converter in a web page: the page's controls, the worker that converts,
// and the calls that the converter (morvatel.wasm, embedded below) makes into
// its surroundings. One file serves the page, its worker (made from the two
// functions runConversion and convertInWorker) and, through module.exports,
// Node.
//
// Copyright 2026 morvatel developers. Free software under the MIT licence:
// see LICENSE.TXT beside this file.
'use strict';

// morvatel.wasm as hex digits: embedded, so that the page also works when it
// is opened from disk, where a script may fetch nothing.
const MORVATEL_WASM_HEX = '@MORVATEL_WASM_HEX@';

// Runs one conversion in a fresh instance of the module and returns its exit
// status. Calls back synchronously:
//
//   input.read(position, size)  the next bytes of the picked file, at most
//                               `size`; none at its end; may throw
//   input.isDirectory           true when a folder was dropped
//   output.truncate(), output.write(bytes), output.close()
//                               PELKORA.PL9; `bytes` is a view into the
//                               module's memory, valid only during the call;
//                               each may throw
//   writeConsole(bytes)         the console text, a copy, UTF-8
//
// Nothing here may refer to anything outside the function: the worker is
// made from its text.
function runConversion(module, name, input, output, writeConsole) {
  const INPUT = 3;
  const OUTPUT = 4;
  const encoder = new TextEncoder();
  const open = new Set();
  let memory = null;
  let position = 0;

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
    thrown instanceof RangeError
      ? error('Not enough memory to hold PELKORA.PL9')
      : error(String((thrown && thrown.message) || thrown || 'Input/output error'));
  const bytesAt = (pointer, size) => new Uint8Array(memory.buffer, pointer, size);

  const imports = {
    morvatel: {
      open_read() {
        if (input.isDirectory) return -error('Is a directory');
        open.add(INPUT);
        return INPUT;
      },
      open_write() {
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
        if (file !== INPUT || !open.has(file)) return -badFile();
        let bytes;
        try {
          bytes = input.read(position, size);
        } catch (thrown) {
          return -readError(thrown);
        }
        const count = Math.min(bytes.length, size);
        bytesAt(pointer, count).set(count === bytes.length ? bytes : bytes.subarray(0, count));
        position += count;
        return count;
      },
      write(file, pointer, size) {
        if (file !== OUTPUT || !open.has(file)) return badFile();
        try {
          output.write(bytesAt(pointer, size));
          return 0;
        } catch (thrown) {
          return writeError(thrown);
        }
      },
      close(file) {
        if (!open.delete(file)) return badFile();
        if (file !== OUTPUT) return 0;
        try {
          output.close();
          return 0;
        } catch (thrown) {
          return writeError(thrown);
        }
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

  const instance = new WebAssembly.Instance(module, imports);
  memory = instance.exports.memory;
  // The name as UTF-8, cut to the buffer at a character's start.
  const encoded = encoder.encode(name);
  let size = Math.min(encoded.length, instance.exports.name_capacity());
  while (size > 0 && size < encoded.length && (encoded[size] & 0xc0) === 0x80) size--;
  bytesAt(instance.exports.name_buffer(), size).set(encoded.subarray(0, size));
  return instance.exports.convert(size);
}

// The worker: converts the file it is sent, reading it in slices, and sends
// back the console text, the progress and, after a conversion, PELKORA.PL9.
function convertInWorker() {
  // PELKORA.PL9 grows as a list of blobs, joined every few MiB: the browser
  // keeps large blobs out of the page's memory.
  const JOIN_SIZE = 16 * 1024 * 1024;
  // The file is read this much at a time, and the module's reads served from
  // it: each read of the file costs about as much as a few MiB of bytes.
  const SLICE_SIZE = 16 * 1024 * 1024;
  const PROGRESS_STEP_MS = 100;

  self.onmessage = (event) => {
    const { wasm, file, isDirectory } = event.data;
    const reader = new FileReaderSync();
    let saved = new Blob([]);
    let parts = [];
    let partsSize = 0;
    let lastProgress = 0;
    let slice = new Uint8Array(0);
    let sliceStart = 0;
    const join = () => {
      saved = new Blob([saved, ...parts], { type: 'application/octet-stream' });
      parts = [];
      partsSize = 0;
    };
    const input = {
      isDirectory,
      read(position, size) {
        const now = Date.now();
        if (now - lastProgress >= PROGRESS_STEP_MS) {
          lastProgress = now;
          self.postMessage({ kind: 'progress', done: position, total: file.size });
        }
        if (position < sliceStart || position >= sliceStart + slice.length) {
          const end = Math.min(file.size, position + Math.max(size, SLICE_SIZE));
          if (position >= end) return new Uint8Array(0);
          slice = new Uint8Array(reader.readAsArrayBuffer(file.slice(position, end)));
          sliceStart = position;
        }
        return slice.subarray(position - sliceStart, position - sliceStart + size);
      },
    };
    const output = {
      truncate() {
        saved = new Blob([]);
        parts = [];
        partsSize = 0;
      },
      write(bytes) {
        parts.push(bytes.slice());
        partsSize += bytes.length;
        if (partsSize >= JOIN_SIZE) join();
      },
      close: join,
    };
    const writeConsole = (bytes) => self.postMessage({ kind: 'console', bytes }, [bytes.buffer]);
    try {
      const status = runConversion(new WebAssembly.Module(wasm), file.name, input, output, writeConsole);
      self.postMessage({ kind: 'done', status, file: status === 0 ? saved : null });
    } catch (thrown) {
      self.postMessage({ kind: 'fault', message: String((thrown && thrown.message) || thrown) });
    }
  };
}

// The page: a file picked or dropped is converted, the console text shown as
// the program prints it, the first records listed, and PELKORA.PL9 offered
// for saving after a conversion.
function startPage() {
  const PREVIEW_RECORDS = 10;
  const PREVIEW_BYTES = 64 * 1024;
  const SIGNATURE_SIZE = 35;
  const PROGRESS_FROM = 4 * 1024 * 1024;

  const wasm = new Uint8Array(MORVATEL_WASM_HEX.length / 2);
  for (let i = 0; i < wasm.length; i++) {
    wasm[i] = parseInt(MORVATEL_WASM_HEX.substr(2 * i, 2), 16);
  }
  // A worker made from a blob, since one from a file is refused on a page
  // opened from disk.
  const workerSource = `'use strict';\n${runConversion}\n(${convertInWorker})();\n`;
  const workerUrl = URL.createObjectURL(new Blob([workerSource], { type: 'text/javascript' }));

  const $ = (id) => document.getElementById(id);
  const picker = $('file');
  const drop = $('drop');
  const status = $('status');
  const consoleText = $('console');
  const progress = $('progress');
  const progressText = $('progress-text');
  const result = $('result');
  const save = $('save');
  const records = $('records');

  let worker = null;
  let saveUrl = null;
  let consoleDecoder = null;

  const megabytes = (bytes) => `${(bytes / 1e6).toFixed(bytes < 1e7 ? 1 : 0)} MB`;
  const setState = (state, text) => {
    document.body.dataset.state = state;
    status.textContent = text;
  };

  // Bytes of the file shown as text: UTF-8 where they are that, else one
  // character a byte; a line feed as ↵, other control bytes as their symbols.
  const utf8 = new TextDecoder('utf-8', { fatal: true });
  const singleByte = new TextDecoder('windows-1252');
  const shown = (bytes) => {
    let text;
    try {
      text = utf8.decode(bytes);
    } catch {
      text = singleByte.decode(bytes);
    }
    return text.replace(/[\u0000-\u001f]/g, (c) => (c === '\n' ? '\u21b5' : String.fromCharCode(0x2400 + c.charCodeAt(0))));
  };

  // The first records of PELKORA.PL9: after the signature, each record is
  // 00 name 0A value 0A 0A, and neither holds a zero byte.
  const showRecords = async (file) => {
    const bytes = new Uint8Array(await file.slice(0, PREVIEW_BYTES).arrayBuffer());
    records.replaceChildren();
    let at = SIGNATURE_SIZE;
    while (records.childElementCount < PREVIEW_RECORDS && at < bytes.length && bytes[at] === 0) {
      const next = bytes.indexOf(0, at + 1);
      if (next < 0 && file.size > bytes.length) break;  // runs past the preview
      const record = bytes.subarray(at + 1, next < 0 ? bytes.length : next);
      const nameEnd = record.indexOf(0x0a);
      const row = document.createElement('tr');
      for (const part of [record.subarray(0, nameEnd), record.subarray(nameEnd + 1, record.length - 2)]) {
        const cell = document.createElement('td');
        cell.textContent = shown(part);
        row.append(cell);
      }
      records.append(row);
      if (next < 0) break;
      at = next;
    }
    $('records-box').hidden = records.childElementCount === 0;
  };

  const finish = async (message) => {
    worker.terminate();
    worker = null;
    progress.hidden = true;
    progressText.textContent = '';
    if (message.kind === 'fault') {
      setState('failed', `The converter stopped: ${message.message}`);
      return;
    }
    if (message.status !== 0) {
      setState('failed', 'Nothing to save: the file was not converted.');
      return;
    }
    saveUrl = URL.createObjectURL(message.file);
    save.href = saveUrl;
    $('size').textContent = `${message.file.size.toLocaleString('en')} bytes`;
    await showRecords(message.file);
    result.hidden = false;
    setState('done', 'Converted: save PELKORA.PL9 below.');
  };

  const convert = (file, isDirectory) => {
    if (worker) worker.terminate();
    if (saveUrl) URL.revokeObjectURL(saveUrl);
    saveUrl = null;
    result.hidden = true;
    save.removeAttribute('href');
    consoleText.textContent = '';
    consoleDecoder = new TextDecoder();
    progress.hidden = file.size < PROGRESS_FROM;
    progress.value = 0;
    progressText.textContent = '';
    setState('working', `Converting ${file.name}…`);

    worker = new Worker(workerUrl);
    worker.onmessage = ({ data }) => {
      if (data.kind === 'console') {
        consoleText.textContent += consoleDecoder.decode(data.bytes, { stream: true });
      } else if (data.kind === 'progress') {
        if (!progress.hidden && data.total > 0) {
          progress.value = data.done / data.total;
          progressText.textContent = `${megabytes(data.done)} of ${megabytes(data.total)}`;
        }
      } else {
        consoleText.textContent += consoleDecoder.decode();
        finish(data);
      }
    };
    worker.onerror = (event) => {
      event.preventDefault();
      finish({ kind: 'fault', message: event.message || 'the worker failed' });
    };
    worker.postMessage({ wasm, file, isDirectory });
  };

  picker.addEventListener('change', () => {
    if (picker.files.length > 0) convert(picker.files[0], false);
    picker.value = '';
  });

  // A file dropped anywhere on the page is converted, rather than opened by
  // the browser in place of the page.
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
    convert(files[0], Boolean(entry && entry.isDirectory));
  });

  setState('ready', 'Pick or drop a text address book.');
}

if (typeof document !== 'undefined') {
  startPage();
} else if (typeof module !== 'undefined') {
  module.exports = {
    runConversion,
    wasmBytes: () => Uint8Array.from(MORVATEL_WASM_HEX.match(/../g), (pair) => parseInt(pair, 16)),
  };
}
