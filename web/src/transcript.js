// The whole session as text, from the first prompt on, whatever scrolls out
// of the terminal: the program's output and the echo of typed keys, as the
// screen shows them, with LF line ends.
export class Transcript {
  constructor() {
    // Whole lines in chunks, and the line still open.
    this.chunks = [];
    this.line = "";
  }

  add(text) {
    const lines = text.split("\n");
    for (let i = 0; i < lines.length - 1; ++i) {
      this.chunks.push(this.line + lines[i] + "\n");
      this.line = "";
    }
    this.line += lines[lines.length - 1];
  }

  // Takes back the last `count` characters of the open line (Backspace).
  unshow(count) {
    this.line = this.line.slice(0, Math.max(0, this.line.length - count));
  }

  text() {
    return this.chunks.join("") + this.line;
  }

  isEmpty() {
    return this.chunks.length === 0 && this.line === "";
  }
}
