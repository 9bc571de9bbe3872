// The terminal's line discipline, as Linux keeps it in canonical mode
// (ICRNL, ECHO, ECHOE, ECHOK, ECHOKE, ECHOCTL, IEXTEN): typed keys echoed;
// Enter (CR or LF, each one line end) sending the line; Backspace (^?)
// erasing a character (over a Tab it goes back to where the Tab began),
// Ctrl-W a word and Ctrl-U the line; Ctrl-R showing the line again; Ctrl-V
// taking the next key as it is; Ctrl-D on an empty line ending the input,
// after text sending it; Ctrl-C, Ctrl-Z and Ctrl-\ cancelling the line (a
// page has no signals to send); Ctrl-S and Ctrl-Q, flow control, doing
// nothing. Every other control character, C0 (Ctrl-H among them, since the
// erase key is ^?), ESC and C1 alike, goes to the program as it is and is
// echoed in a notation that shows it: ^H, ^[, <U+009B>. Nothing typed,
// pasted or linked reaches the terminal as a control. A key's own escape
// sequence (an arrow, a function key) is dropped. Keys typed while the
// program is busy wait their turn; finished input is kept as UTF-8 bytes
// until the program reads it. The closing's key is taken, not echoed.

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
        // Whole lines only, unless not even one fits. Only the part that
        // fits is searched, so that a line of megabytes costs each read
        // its own bytes, not all those before it.
        const lastEnd = block.subarray(this.offset, this.offset + room).lastIndexOf(10);
        taken = lastEnd >= 0 ? lastEnd + 1 : size === 0 ? room : 0;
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

// A control character: C0 but Tab and the line ends, DEL, C1.
const control = /[\x00-\x08\x0b\x0c\x0e-\x1f\x7f-\x9f]/;
const everyControl = new RegExp(control.source, "g");
// Text that goes through in one piece however long, as the same keys
// typed one by one would: nothing in it edits or is shown in notation.
const plain = /^[^\x00-\x08\x0b\x0c\x0e-\x1f\x7f-\x9f]*$/;
// What one key sends that is no character: an arrow's, a function key's,
// Alt with a key, Escape alone.
const keySequence = /^\x1b(\[[0-9;?]*[ -/]*[@-~]|O.|.)?$/s;

// How the echo shows a control character: ^ and its letter for C0 and DEL
// (^@ for NUL, ^[ for ESC, ^? for DEL), as Linux's ECHOCTL shows them;
// <U+0080> to <U+009F> for C1, which a terminal would otherwise act on.
export function notation(ch) {
  const code = ch.charCodeAt(0);
  if (code < 0x20) {
    return "^" + String.fromCharCode(code + 64);
  }
  if (code === 0x7f) {
    return "^?";
  }
  return "<U+" + code.toString(16).toUpperCase().padStart(4, "0") + ">";
}

// Text as its echo shows it: each control character in its notation, Tabs
// and line ends as they are.
export function asEchoed(text) {
  return text.replace(everyControl, notation);
}

// A paste's keys as a terminal types them: each line end, CRLF included,
// one Enter (xterm.js and the terminals people paste into do the same).
export function pastedKeys(text) {
  return text.replace(/\r?\n/g, "\r");
}

// Whole lines of UTF-8, each CR made a line end as Enter's is.
function withNewlines(bytes) {
  for (let i = 0; i < bytes.length; ++i) {
    if (bytes[i] === 13) {
      bytes[i] = 10;
    }
  }
  return bytes;
}

// The characters the line discipline acts on, which a line holds only
// after Ctrl-V.
const actedOn = /[\x03\x04\n\r\x11-\x13\x15-\x17\x1a\x1c\x7f]/g;
// A line's text as keys that type it: Ctrl-V before each of those.
const asKeys = (line) => line.replace(actedOn, (ch) => "\x16" + ch);

// The characters ^W takes as part of a word, as Linux's does.
const wordCharacter = /[\p{L}\p{N}_]/u;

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
    // The line being typed: its characters, each with what its echo shows
    // and the columns it took.
    this.editing = [];
    // Ctrl-V came: the next key goes into the line as it is.
    this.literalNext = false;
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

  // Everything sent to the program so far, as keys that type it again:
  // "\n" line ends, and Ctrl-V before a character in the line that the
  // line discipline would otherwise act on.
  get typed() {
    const typed = this.typedParts.join("");
    this.typedParts = [typed];
    return typed;
  }

  // What is typed on the line and not yet sent.
  get pendingLine() {
    return this.editingText();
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
    if (keySequence.test(data)) {
      return;
    }
    if (data.length > 64 && !this.literalNext && plain.test(data) && /[\r\n]/.test(data)) {
      this.typeLines(data);
      return;
    }
    let echo = "";
    const emit = (text) => {
      echo += text;
      this.show(text);
    };
    for (const ch of data) {
      if (this.literalNext) {
        this.literalNext = false;
        // The ^ shown for Ctrl-V gives way to the key's own echo.
        this.unrecord(1);
        echo += this.addToLine(
          ch,
          ch === "\t" || !(control.test(ch) || ch === "\r" || ch === "\n") ? ch : notation(ch),
        );
      } else if (ch === "\r" || ch === "\n") {
        emit("\n");
        this.send(this.editingText(), "\n");
        this.editing = [];
      } else if (ch === "\x7f") {
        echo += this.erase(1);
      } else if (ch === "\x17") {
        echo += this.erase(this.wordLength());
      } else if (ch === "\x15") {
        echo += this.erase(this.editing.length);
      } else if (ch === "\x12") {
        // The line shown again on a line of its own, after ^R.
        const keys = this.editing;
        this.editing = [];
        emit("^R\n");
        for (const key of keys) {
          echo += this.addToLine(key.ch, key.shown);
        }
      } else if (ch === "\x16") {
        this.literalNext = true;
        emit("^");
        echo += "\b";
        this.column = Math.max(0, this.column - 1);
      } else if (ch === "\x04") {
        if (this.editing.length === 0) {
          this.ready.push(null);
        } else {
          this.send(this.editingText());
          this.editing = [];
        }
      } else if (ch === "\x03" || ch === "\x1a" || ch === "\x1c") {
        emit(notation(ch) + "\n");
        this.editing = [];
      } else if (ch === "\x11" || ch === "\x13") {
        // Flow control: the page's output never waits for it.
      } else if (ch === "\t" || !control.test(ch)) {
        echo += this.addToLine(ch);
      } else {
        echo += this.addToLine(ch, notation(ch));
      }
    }
    this.echoAndWake(echo);
  }

  // The last `count` characters of the line taken back: the echo that
  // takes each off the screen, as Linux's ECHOE and ECHOKE do.
  erase(count) {
    let echo = "";
    for (let i = 0; i < count && this.editing.length > 0; ++i) {
      const key = this.editing.pop();
      // Back to where the cursor stood before the key: over a Tab that is
      // all the columns it moved across.
      echo += key.ch === "\t" ? "\b".repeat(key.width) : "\b \b".repeat(key.shown.length);
      this.column = Math.max(0, this.column - key.width);
      this.unrecord(key.shown.length);
    }
    return echo;
  }

  // How many characters ^W takes: the blanks and other marks at the end of
  // the line, then the letters, digits and underscores before them.
  wordLength() {
    let at = this.editing.length;
    while (at > 0 && !wordCharacter.test(this.editing[at - 1].ch)) {
      --at;
    }
    while (at > 0 && wordCharacter.test(this.editing[at - 1].ch)) {
      --at;
    }
    return this.editing.length - at;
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
    this.typedParts.push(asKeys(head), whole.replace(/\r/g, "\n"));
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

  // The line and how it ends ("\n", or nothing after Ctrl-D).
  send(line, end = "") {
    this.typedParts.push(asKeys(line) + end);
    this.ready.push(encoder.encode(line + end));
  }

  // A character into the line, `shown` as its echo: the echo, and the
  // columns it took, for Backspace. A Tab at the end of a full row takes
  // none: the cursor stays on the last column, where the row's last
  // character put it.
  addToLine(ch, shown = ch) {
    const before = this.column;
    this.show(shown);
    this.editing.push({
      ch,
      shown,
      width: ch === "\t" ? Math.max(0, this.column - before) : shown.length,
    });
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
