// The terminal's line discipline, as a console in canonical mode keeps it:
// typed keys echoed, Backspace editing the line (over a Tab it goes back to
// where the Tab began), Enter sending it, Ctrl-D on an empty line ending the
// input, Ctrl-C and Ctrl-Z cancelling the line, escape sequences (arrows,
// function keys) dropped, other control characters that Linux's terminal
// has no job for (Ctrl-@'s NUL, Ctrl-K's vertical tab, Ctrl-L's form feed)
// passed to the program and echoed as ^@, ^K, ^L as it echoes them. Keys typed while the program is busy wait their
// turn; finished input is kept as UTF-8 bytes until the program reads it.
// The closing's key is taken, not echoed.

const encoder = new TextEncoder();

// The cursor's column after `text` is shown from `column` on a screen
// `columns` wide: for Tab stops, and for Backspace over a Tab.
export function advanceColumn(column, text, columns) {
  // Only what follows the last line end moves the column from 0.
  const lastLine = text.lastIndexOf("\n");
  if (lastLine >= 0) {
    column = 0;
    text = text.slice(lastLine + 1);
  }
  for (const ch of text) {
    if (ch === "\r") {
      column = 0;
    } else if (ch === "\b") {
      column = Math.max(0, column - 1);
    } else if (ch === "\t") {
      column = Math.min(columns - 1, (Math.floor(column / 8) + 1) * 8);
    } else if (ch >= " ") {
      column = column >= columns ? 1 : column + 1;
    }
  }
  return column;
}

// Finished input as the program will read it, in bytes: blocks of whole
// lines with their "\n" (a line typed, or all the lines of a paste), a
// partial line sent by Ctrl-D, or null for the end of the input. A paste's
// hundreds of thousands of lines stay one block, read from an offset that
// moves on; the queue of blocks moves an index, not the whole array.
class ReadyQueue {
  constructor() {
    this.blocks = [];
    this.head = 0;
    // How far into the first block the program has read.
    this.offset = 0;
  }
  get length() {
    return this.blocks.length - this.head;
  }
  atEnd() {
    return this.blocks[this.head] === null;
  }
  push(block) {
    this.blocks.push(block);
  }
  shift() {
    this.blocks[this.head++] = undefined;
    this.offset = 0;
    if (this.head > 4096 && this.head * 2 > this.blocks.length) {
      this.blocks = this.blocks.slice(this.head);
      this.head = 0;
    }
  }

  // Up to `capacity` bytes: whole lines, several when they are there, as
  // many as fit; a line longer than that keeps its rest, still as bytes, so
  // that a character cut in two stays whole.
  take(capacity) {
    const parts = [];
    let size = 0;
    while (this.length > 0 && !this.atEnd() && size < capacity) {
      const block = this.blocks[this.head];
      const room = capacity - size;
      const left = block.length - this.offset;
      let taken = left;
      if (left > room) {
        // Whole lines only, unless not even one fits.
        const lastEnd = block.lastIndexOf(10, this.offset + room - 1);
        taken = lastEnd >= this.offset ? lastEnd + 1 - this.offset : size === 0 ? room : 0;
        if (taken === 0) {
          break;
        }
      }
      parts.push(block.subarray(this.offset, this.offset + taken));
      size += taken;
      this.offset += taken;
      if (this.offset === block.length) {
        this.shift();
      }
    }
    const bytes = new Uint8Array(size);
    let at = 0;
    for (const part of parts) {
      bytes.set(part, at);
      at += part.length;
    }
    return bytes;
  }
}

// A paste of whole lines with nothing in it to edit goes through in one
// piece, however long: printable characters, Tabs and line ends only.
const editable = /[\x00-\x08\x0b-\x0c\x0e-\x1f\x7f]/;
const escapeSequence = /\x1b(\[[0-9;?]*[ -/]*[@-~]|O.|.)?/g;
// Not these, which a Linux terminal in line mode acts on (interrupt, end of
// file, erase, flow control, reprint, kill, next literal, word erase,
// suspend, quit) and the page either does the same for or drops: Ctrl-C,
// D, H, Q, R, S, U, V, W, Z and Ctrl-\; nor Tab and the line ends.
const passedOn = /[\x00-\x02\x05-\x07\x0b\x0c\x0e-\x10\x14\x18\x19\x1d-\x1f]/;
const everyPassedOn = new RegExp(passedOn.source, "g");

// Text as its echo shows it: each control character passed on as ^ and
// its letter (^@ for NUL).
export function asEchoed(text) {
  return text.replace(everyPassedOn, (ch) => "^" + String.fromCharCode(ch.charCodeAt(0) + 64));
}

// Whole lines of UTF-8 with "\r\n", "\r" or "\n" line ends, their line ends
// made "\n" in place; the bytes that remain.
function withNewlines(bytes) {
  let to = 0;
  for (let from = 0; from < bytes.length; ++from) {
    const byte = bytes[from];
    if (byte === 13) {
      bytes[to++] = 10;
      if (bytes[from + 1] === 10) {
        ++from;
      }
    } else {
      bytes[to++] = byte;
    }
  }
  return bytes.subarray(0, to);
}

export class LineDiscipline {
  // `record(text)` and `unrecord(count)` keep the session's text as the
  // screen shows it, `recordLines(bytes)` whole lines of it as UTF-8;
  // `echo(text)` and `echoLines(bytes)` write to the terminal.
  constructor({ columns, record, unrecord, recordLines, echo, echoLines }) {
    this.columns = columns;
    this.record = record;
    this.unrecord = unrecord;
    this.recordLines = recordLines;
    this.writeEcho = echo;
    this.echoLines = echoLines;
    this.column = 0;
    this.ready = new ReadyQueue();
    // The line being typed: its characters, each with the columns it took.
    this.editing = [];
    // Everything sent to the program so far, for a link that types it: in
    // pieces, as typed.
    this.typedParts = [];
    this.started = false;
    this.closed = false;
    this.wakeReader = null;
    this.keyWaiter = null;
  }

  // The terminal was resized to `columns`.
  setColumns(columns) {
    this.columns = columns;
    this.column = Math.min(this.column, columns);
  }

  // Everything sent to the program so far, with "\n" line ends.
  get typed() {
    const typed = this.typedParts.join("").replace(/\r\n?/g, "\n");
    this.typedParts = [typed];
    return typed;
  }

  // The program's output moved the cursor.
  shown(text) {
    this.column = advanceColumn(this.column, text, this.columns);
  }

  // Whether the program waits for the person: for typed input, or for the
  // closing's key.
  get awaitingPerson() {
    return this.wakeReader !== null || this.keyWaiter !== null;
  }

  hasInput() {
    return this.ready.length > 0;
  }

  // Keys from the terminal: the closing's key, or typing.
  receive(data) {
    if (this.closed) {
      return;
    }
    if (this.keyWaiter !== null) {
      const resolve = this.keyWaiter;
      this.keyWaiter = null;
      resolve();
      return;
    }
    this.type(data);
  }

  // No more keys: the program has ended.
  close() {
    this.closed = true;
  }

  // Waits for finished input and hands over up to `capacity` bytes of it:
  // whole lines, several when they are there, as many as fit; a line longer
  // than that keeps its rest, still as bytes, so that a character cut in two
  // stays whole. Empty at the end of the input.
  async read(capacity) {
    while (this.ready.length === 0) {
      await new Promise((resolve) => {
        this.wakeReader = resolve;
      });
    }
    if (this.ready.atEnd()) {
      this.ready.shift();
      return new Uint8Array(0);
    }
    return this.ready.take(capacity);
  }

  // Waits for one key typed from now on: keys typed before went to the
  // line, and nothing reads them now.
  waitForKey() {
    return new Promise((resolve) => {
      this.keyWaiter = resolve;
    });
  }

  type(data) {
    data = data.replace(escapeSequence, "");
    if (data.length > 64 && !editable.test(data) && /[\r\n]/.test(data)) {
      this.typeLines(data);
      return;
    }
    let echo = "";
    const emit = (text) => {
      echo += text;
      this.show(text);
    };
    for (const ch of data) {
      if (ch === "\r" || ch === "\n") {
        emit("\n");
        this.send(this.editingText() + "\n");
        this.editing = [];
      } else if (ch === "\x7f" || ch === "\b") {
        const key = this.editing.pop();
        if (key !== undefined) {
          // Back to where the cursor stood before the key: over a Tab that
          // is all the columns it moved across.
          echo += key.ch === "\t" ? "\b".repeat(key.width) : "\b \b".repeat(key.shown.length);
          this.column = Math.max(0, this.column - key.width);
          this.unrecord(key.shown.length);
        }
      } else if (ch === "\x04") {
        if (this.editing.length === 0) {
          this.ready.push(null);
        } else {
          this.send(this.editingText());
          this.editing = [];
        }
      } else if (ch === "\x03" || ch === "\x1a") {
        emit((ch === "\x03" ? "^C" : "^Z") + "\n");
        this.editing = [];
      } else if (ch >= " " || ch === "\t") {
        echo += this.addToLine(ch);
      } else if (passedOn.test(ch)) {
        echo += this.addToLine(ch, asEchoed(ch));
      }
    }
    this.echoAndWake(echo);
  }

  // What type() does key by key, for text of printable characters, Tabs
  // and line ends only: the lines it ends sent at once, as one encoding of
  // the whole, which also goes to the session's text and, as much of it as
  // the terminal will show, to its echo. A paste of megabytes is so copied
  // as few times as can be.
  typeLines(data) {
    const last = Math.max(data.lastIndexOf("\r"), data.lastIndexOf("\n"));
    const whole = data.slice(0, last + 1);
    const rest = data.slice(last + 1);
    const head = this.editingText();
    const headBytes = encoder.encode(head);
    let bytes = encoder.encode(whole);
    if (headBytes.length > 0) {
      const joined = new Uint8Array(headBytes.length + bytes.length);
      joined.set(headBytes);
      joined.set(bytes, headBytes.length);
      bytes = joined;
    }
    bytes = withNewlines(bytes);
    this.ready.push(bytes);
    this.typedParts.push(head, whole);
    this.unrecord(head.length);
    this.recordLines(bytes);
    this.column = 0;
    this.editing = [];
    this.started = true;
    this.echoLines(bytes.subarray(headBytes.length));
    let echo = "";
    for (const ch of rest) {
      echo += this.addToLine(ch);
    }
    this.echoAndWake(echo);
  }

  // Text the echo puts on the screen: into the session's text, the column
  // moved on.
  show(text) {
    this.record(text);
    this.column = advanceColumn(this.column, text, this.columns);
  }

  editingText() {
    return this.editing.map((key) => key.ch).join("");
  }

  send(text) {
    this.typedParts.push(text);
    this.ready.push(encoder.encode(text));
  }

  // A character into the line, `shown` as its echo: the echo, and the
  // columns it took, for Backspace. A Tab at the end of a full row takes
  // none: the cursor stays on the last column, where the row's last
  // character put it.
  addToLine(ch, shown = ch) {
    const before = this.column;
    this.show(shown);
    this.editing.push({ ch, shown, width: ch === "\t" ? Math.max(0, this.column - before) : shown.length });
    return shown;
  }

  // The echo on screen, and the program woken if it waits for a line.
  echoAndWake(echo) {
    if (echo !== "") {
      this.started = true;
      this.writeEcho(echo);
    }
    if (this.wakeReader !== null && this.ready.length > 0) {
      const resolve = this.wakeReader;
      this.wakeReader = null;
      resolve();
    }
  }
}
