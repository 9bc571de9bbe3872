// The terminal writer against a terminal that draws when the test says:
// text handed over only once the terminal has caught up, and of a long run
// only what the terminal keeps.
import { test } from "node:test";
import assert from "node:assert/strict";
import { TerminalWriter, tailOf } from "../../src/terminal-writer.js";

// A terminal whose writes finish when drawAll() says so.
function fakeTerminal() {
  const term = { written: [], pending: [] };
  term.write = (chunk, done) => {
    term.written.push(chunk);
    term.pending.push(done);
  };
  // Draws what the terminal has been handed so far.
  term.drawAll = () => {
    const now = term.pending;
    term.pending = [];
    now.forEach((done) => done());
  };
  return term;
}

const stats = () => ({ shownChars: 0, drawnChars: 0, writes: 0 });

test("one write at a time: what comes meanwhile waits for the terminal to catch up", () => {
  const term = fakeTerminal();
  const writer = new TerminalWriter(term, {
    keptLines: 100,
    personAwaited: () => true,
    stats: stats(),
  });
  writer.echo("a");
  writer.echo("b");
  writer.echo("c");
  assert.deepEqual(term.written, ["a"]);
  term.drawAll();
  assert.deepEqual(term.written, ["a", "bc"]);
  const drawn = [];
  writer.whenDrawn(() => drawn.push("now"));
  assert.deepEqual(drawn, [], 'called back before "bc" was drawn');
  term.drawAll();
  assert.deepEqual(drawn, ["now"]);
});

test("of a long paste's echo only the lines the terminal keeps are handed over, on a line of their own", () => {
  const term = fakeTerminal();
  const writer = new TerminalWriter(term, {
    keptLines: 100,
    personAwaited: () => true,
    stats: stats(),
  });
  writer.echo("open");
  const lines = [...Array(30000).keys()].map((n) => `line ${n}\n`).join("");
  writer.echoLines(new TextEncoder().encode(lines));
  term.drawAll();
  assert.equal(term.written[0], "open");
  // The terminal's last 100 rows: 99 lines and the one the cursor is on.
  assert.equal(term.written[1], "\n" + tailOf(lines, 100));
  assert.ok(term.written[1].startsWith("\nline 29901\n"), term.written[1].slice(0, 20));
  assert.ok(term.written[1].endsWith("line 29999\n"));
  // A short echo goes whole.
  writer.echoLines(new TextEncoder().encode("3 5\nn\n"));
  term.drawAll();
  assert.equal(term.written[2], "3 5\nn\n");
});

test("the last lines of a text", () => {
  const table = [
    // The cursor's line after the last line end counts as one.
    ["a\nb\nc\n", 2, "c\n"],
    ["a\nb\nc\n", 3, "b\nc\n"],
    ["a\nb\nc\n", 4, null],
    ["a\nb\nc", 1, "c"],
    ["x".repeat(50) + "\n" + "y", 1, "y"],
  ];
  for (const [text, kept, tail] of table) {
    assert.equal(tailOf(text, kept), tail, JSON.stringify([text, kept]));
  }
});

test("while the program runs on, what it shows goes at most every 50 ms; what the person is to see, at once", (t) => {
  t.mock.timers.enable({ apis: ["setTimeout"] });
  const term = fakeTerminal();
  let awaited = false;
  const writer = new TerminalWriter(term, {
    keptLines: 100,
    personAwaited: () => awaited,
    stats: stats(),
  });
  writer.show("a line\n");
  writer.flushSoon();
  t.mock.timers.tick(49);
  assert.deepEqual(term.written, [], "drawn before its batch's time");
  t.mock.timers.tick(1);
  assert.deepEqual(term.written, ["a line\n"]);
  // Shown while a write is in flight: once drawn, the rest waits for the
  // next batch, unless the person is awaited.
  writer.show("more\n");
  term.drawAll();
  assert.deepEqual(term.written, ["a line\n"]);
  t.mock.timers.tick(50);
  assert.deepEqual(term.written, ["a line\n", "more\n"]);
  term.drawAll();
  awaited = true;
  writer.show("prompt ");
  writer.echo("");
  assert.deepEqual(term.written, ["a line\n", "more\n", "prompt "]);
});
