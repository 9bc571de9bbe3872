// The whole session as text, from the first prompt on, whatever scrolls out
// of the terminal: the program's output and the echo of typed keys, as the
// screen shows them, with LF line ends. A long paste makes hundreds of
// megabytes of it, so whole lines are kept as UTF-8 compressed with gzip,
// in segments (one is closed whenever the text is asked for, and a new one
// begun), rather than as JavaScript strings; the first `headBytes` of the
// session are also kept as text, for what must have it at once (print).
// Only the line still open can be edited (Backspace).

const encoder = new TextEncoder();
const decoder = new TextDecoder();
// Whole lines are handed to the compressor in pieces of about this size.
const pieceBytes = 1 << 20;

// A gzip stream being written, and the compressed bytes it has given.
class Segment {
  constructor() {
    const stream = new CompressionStream("gzip");
    this.writer = stream.writable.getWriter();
    this.chunks = [];
    const reader = stream.readable.getReader();
    this.done = (async () => {
      for (;;) {
        const { value, done } = await reader.read();
        if (done) {
          return;
        }
        this.chunks.push(value);
      }
    })();
  }

  write(bytes) {
    // Not awaited: the stream queues what it has not compressed yet, which
    // is no more than the page makes between two turns of its event loop.
    this.writer.write(bytes).catch(() => {});
  }

  // The text it holds, once all of it is compressed.
  async close() {
    await this.writer.close();
    await this.done;
    const compressed = new Blob(this.chunks);
    return new Response(compressed.stream().pipeThrough(new DecompressionStream("gzip"))).blob();
  }
}

export class Transcript {
  constructor({ headBytes = 1 << 20 } = {}) {
    this.headBytes = headBytes;
    // The start of the session, as text, up to about headBytes.
    this.head = "";
    this.headFull = false;
    // Whole lines not yet compressed, and the line still open.
    this.pending = "";
    this.line = "";
    this.segment = null;
    // The text of closed segments, in order.
    this.closed = [];
    this.empty = true;
  }

  add(text) {
    if (text === "") {
      return;
    }
    this.empty = false;
    const lastEnd = text.lastIndexOf("\n");
    if (lastEnd < 0) {
      this.line += text;
      return;
    }
    this.commit(this.line + text.slice(0, lastEnd + 1));
    this.line = text.slice(lastEnd + 1);
  }

  // Whole lines as UTF-8, ending with "\n", that go on from the open line.
  addLines(bytes) {
    if (bytes.length === 0) {
      return;
    }
    this.empty = false;
    const line = this.line;
    this.line = "";
    if (!this.headFull) {
      // Decoded only while the start of the session is still being kept.
      this.commit(line + decoder.decode(bytes));
      return;
    }
    this.pending += line;
    this.compressPending();
    this.compress(bytes);
  }

  // Takes back the last `count` characters of the open line (Backspace).
  unshow(count) {
    this.line = this.line.slice(0, Math.max(0, this.line.length - count));
  }

  isEmpty() {
    return this.empty;
  }

  // The session so far, and whether `head` holds all of it.
  headText() {
    return { text: this.head + (this.headFull ? "" : this.line), whole: !this.headFull };
  }

  // The whole session as a Blob of UTF-8 text.
  async blob() {
    this.compressPending();
    if (this.segment !== null) {
      const segment = this.segment;
      this.segment = null;
      this.closed.push(segment.close());
    }
    const parts = await Promise.all(this.closed);
    return new Blob([...parts, this.line], { type: "text/plain" });
  }

  async text() {
    return (await this.blob()).text();
  }

  commit(lines) {
    if (!this.headFull) {
      if (this.head.length + lines.length <= this.headBytes) {
        this.head += lines;
      } else {
        this.headFull = true;
      }
    }
    this.pending += lines;
    if (this.pending.length >= pieceBytes) {
      this.compressPending();
    }
  }

  compressPending() {
    if (this.pending === "") {
      return;
    }
    const bytes = encoder.encode(this.pending);
    this.pending = "";
    this.compress(bytes);
  }

  compress(bytes) {
    if (this.segment === null) {
      this.segment = new Segment();
    }
    this.segment.write(bytes);
  }
}

// What the page shows and prints of the session at once (headText()'s
// { text, whole }): the session from its start, with a note where that is
// not all of it.
export function asShown({ text, whole }) {
  return whole
    ? text
    : text + "\n[The session goes on beyond this; Save transcript saves all of it.]\n";
}
