// The screen as text, read from the same emulator the page uses.
import { test } from "node:test";
import assert from "node:assert/strict";
import headless from "@xterm/headless";
import { screenText } from "../../src/screen-text.js";

async function screenOf(output, { cols = 80, rows = 5 } = {}) {
  const terminal = new headless.Terminal({ cols, rows, scrollback: 100, allowProposedApi: true });
  await new Promise((resolve) => terminal.write(output, resolve));
  const text = screenText(terminal.buffer.active);
  terminal.dispose();
  return text;
}

test("the screen as text", async () => {
  const table = [
    ["", ""],
    ["abc", "abc\n"],
    ["abc\r\ndef\r\n", "abc\ndef\n"],
    // Rows the terminal wrapped are one line again.
    ["x".repeat(100) + "\r\nend", "x".repeat(100) + "\nend\n"],
    // What scrolled into the scrollback is there too.
    [
      [...Array(12).keys()].map((n) => "line " + n).join("\r\n"),
      [...Array(12).keys()].map((n) => "line " + n + "\n").join(""),
    ],
    // Empty rows between lines stay; those below the last line go.
    ["a\r\n\r\nb\r\n\r\n", "a\n\nb\n"],
    // A Tab moves the cursor, writing nothing: what follows stands at the stop.
    ["3\t5", "3       5\n"],
    // Cells never written are left out at a row's end; written spaces stay.
    ["ab   \r\ncd", "ab   \ncd\n"],
    ["ab\x1b[10Cc\r\nd\x1b[5C", "ab          c\nd\n"],
  ];
  for (const [output, text] of table) {
    assert.equal(await screenOf(output), text, JSON.stringify(output));
  }
});
