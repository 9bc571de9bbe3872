// Writing to the terminal, with flow control. xterm.js takes text faster
// than it can draw it, and throws away what it is more than 50 MB behind
// on. So the writer hands it text only once it has drawn all it was handed
// before (its write callbacks say so), and keeps the rest waiting
// meanwhile. The terminal keeps its screen and its scrollback, `keptLines`
// lines: of text that waits longer than that, the part that would have
// scrolled out of both before the terminal drew it is never handed over
// (the session's text keeps it), and the terminal ends up holding exactly
// what it would have held. A long paste so costs the terminal only what it
// can show.
//
// While the program runs on, what it shows goes to the terminal at most
// every `batchMilliseconds`, so that a long run's text comes in pieces large
// enough for what scrolls away unseen to be left out; whatever the person
// is to see or answer (an echo, a prompt the program waits at) goes at once.

const batchMilliseconds = 50;
const decoder = new TextDecoder();

// Where the line end before the last `keptLines` lines of `text` stands,
// the line the cursor is on after the last line end counted as one; -1
// when it has no more lines than that. `text` is a string, or UTF-8 bytes
// with `lineEnd` 10.
function endBeforeLastLines(text, keptLines, lineEnd = "\n") {
  let at = text.length;
  for (let i = 0; i < keptLines && at >= 0; ++i) {
    at = at > 0 ? text.lastIndexOf(lineEnd, at - 1) : -1;
  }
  return at;
}

// The text from the start of its last `keptLines` lines on; null when it
// has no more lines than that.
export function tailOf(text, keptLines) {
  const at = text.length <= keptLines ? -1 : endBeforeLastLines(text, keptLines);
  return at < 0 ? null : text.slice(at + 1);
}

export class TerminalWriter {
  // `personAwaited()` says whether the program waits for the person, when
  // what waits goes out at once; `stats` counts what was shown and drawn.
  constructor(term, { keptLines, personAwaited, stats }) {
    this.term = term;
    this.keptLines = keptLines;
    this.personAwaited = personAwaited;
    this.stats = stats;
    this.waiting = "";
    // Text was left out of what waits: the next write starts a new line,
    // so that what follows does not join the line the cursor stands on.
    this.waitingCut = false;
    this.inFlight = 0;
    this.afterDrawn = [];
    this.batchTimer = null;
  }

  // The program's output: drawn with the next batch.
  show(text) {
    this.waiting += text;
    this.stats.shownChars += text.length;
    if (this.waiting.length > 8 * 1024 * 1024) {
      this.leaveOutWhatScrollsAway();
    }
  }

  // The echo of typed keys: drawn at once.
  echo(text) {
    this.waiting += text;
    this.flush();
  }

  // The echo of whole lines in UTF-8, a paste's, however long: only as many
  // of the last lines as the terminal keeps are decoded.
  echoLines(bytes) {
    const at = endBeforeLastLines(bytes, this.keptLines, 10);
    if (at >= 0) {
      // What waited would scroll away unseen too.
      this.waiting = "";
      this.waitingCut = true;
    }
    this.echo(decoder.decode(bytes.subarray(at + 1)));
  }

  // Everything waiting, now if the terminal has caught up, else as soon as
  // it has.
  flush() {
    if (this.waiting === "" || this.inFlight > 0) {
      return;
    }
    this.leaveOutWhatScrollsAway();
    const chunk = (this.waitingCut ? "\n" : "") + this.waiting;
    this.waiting = "";
    this.waitingCut = false;
    this.inFlight += chunk.length;
    ++this.stats.writes;
    this.stats.drawnChars += chunk.length;
    this.term.write(chunk, () => {
      this.inFlight -= chunk.length;
      this.drawn();
    });
  }

  // Everything waiting, within a batch's time.
  flushSoon() {
    if (this.batchTimer === null) {
      this.batchTimer = setTimeout(() => {
        this.batchTimer = null;
        this.flush();
      }, batchMilliseconds);
    }
  }

  // Calls back once everything shown so far is drawn.
  whenDrawn(callback) {
    this.afterDrawn.push(callback);
    this.flush();
    this.drawn();
  }

  drawn() {
    if (this.waiting !== "" && this.inFlight === 0) {
      if (this.personAwaited()) {
        this.flush();
      } else {
        this.flushSoon();
      }
    } else if (this.waiting === "" && this.inFlight === 0 && this.afterDrawn.length > 0) {
      const callbacks = this.afterDrawn;
      this.afterDrawn = [];
      callbacks.forEach((callback) => callback());
    }
  }

  leaveOutWhatScrollsAway() {
    const tail = tailOf(this.waiting, this.keptLines);
    if (tail !== null) {
      this.waiting = tail;
      this.waitingCut = true;
    }
  }
}
