// The page's line discipline key by key: what the program reads, what the
// terminal is sent as echo, and what the session's text keeps.
import { test } from "node:test";
import assert from "node:assert/strict";
import { LineDiscipline, advanceColumn } from "../../src/line-discipline.js";
import { Transcript } from "../../src/transcript.js";

function discipline() {
  const transcript = new Transcript();
  const shown = { echo: "" };
  const d = new LineDiscipline({
    columns: 80,
    record: (text) => transcript.add(text),
    unrecord: (count) => transcript.unshow(count),
    recordLines: (bytes) => transcript.addLines(bytes),
    echo: (text) => {
      shown.echo += text;
    },
    echoLines: (bytes) => {
      shown.echo += new TextDecoder().decode(bytes);
    },
  });
  return { d, transcript, shown };
}

const decoder = new TextDecoder();

// Every read the program can make now, each as text; null for the end of
// the input.
async function readAll(d, capacity = 1024) {
  const reads = [];
  while (d.hasInput()) {
    const bytes = await d.read(capacity);
    reads.push(bytes.length === 0 ? null : decoder.decode(bytes));
  }
  return reads;
}

const bs = "\x7f";
const cases = [
  { name: "a line", keys: ["3 5\r"], reads: ["3 5\n"], echo: "3 5\n", text: "3 5\n" },
  { name: "Enter as LF", keys: ["3 5\n"], reads: ["3 5\n"], echo: "3 5\n", text: "3 5\n" },
  { name: "two lines at once", keys: ["3 5\ry\r"], reads: ["3 5\ny\n"], echo: "3 5\ny\n", text: "3 5\ny\n" },
  {
    name: "Backspace", keys: ["3 55" + bs + "\r"], reads: ["3 5\n"],
    echo: "3 55\b \b\n", text: "3 5\n",
  },
  { name: "Backspace on an empty line", keys: [bs + bs + "7\r"], reads: ["7\n"], echo: "7\n", text: "7\n" },
  { name: "a Tab", keys: ["3\t5\r"], reads: ["3\t5\n"], echo: "3\t5\n", text: "3\t5\n" },
  {
    name: "Backspace over a Tab", keys: ["3\t" + bs + " 5\r"], reads: ["3 5\n"],
    echo: "3\t" + "\b".repeat(7) + " 5\n", text: "3 5\n",
  },
  { name: "Ctrl-D on an empty line", keys: ["\x04"], reads: [null], echo: "", text: "" },
  { name: "Ctrl-D after text", keys: ["3 5\x04"], reads: ["3 5"], echo: "3 5", text: "3 5" },
  { name: "Ctrl-C", keys: ["9 9\x03", "3 5\r"], reads: ["3 5\n"], echo: "9 9^C\n3 5\n", text: "9 9^C\n3 5\n" },
  { name: "Ctrl-Z", keys: ["8 8\x1a"], reads: [], echo: "8 8^Z\n", text: "8 8^Z\n" },
  // As Linux's terminal passes them on and echoes them; Backspace takes
  // back both columns of the echo.
  {
    name: "NUL, vertical tab and form feed", keys: ["3\x005\x0b\x0c\r"], reads: ["3\x005\x0b\x0c\n"],
    echo: "3^@5^K^L\n", text: "3^@5^K^L\n",
  },
  {
    name: "Backspace over a control character", keys: ["3\x00" + bs + " 5\r"], reads: ["3 5\n"],
    echo: "3^@\b \b\b \b 5\n", text: "3 5\n",
  },
  {
    name: "control characters a terminal acts on are not passed on",
    keys: ["3\x11\x12\x13\x15\x16\x17\x1c 5\r"], reads: ["3 5\n"], echo: "3 5\n", text: "3 5\n",
  },
  {
    name: "arrows and other keys' escape sequences",
    keys: ["3", "\x1b[A", "\x1b[H", "\x1b[3~", "\x1bOP", "\x1b[5~", "\x1b[1;5C", " 5\r"],
    reads: ["3 5\n"], echo: "3 5\n", text: "3 5\n",
  },
];

for (const c of cases) {
  test("keys: " + c.name, async () => {
    const { d, transcript, shown } = discipline();
    for (const keys of c.keys) {
      d.receive(keys);
    }
    assert.deepEqual(await readAll(d), c.reads);
    assert.equal(shown.echo, c.echo);
    assert.equal(await transcript.text(), c.text);
    assert.equal(d.typed, c.reads.filter((r) => r !== null).join(""));
  });
}

test("a paste of whole lines reads, echoes and is kept as the same keys typed one by one", async () => {
  // Long enough to go through in one piece.
  const pasted = "3 5\ny\n1000 70000\ny\n\u00e9t\u00e9 \u{1F600}\ny\n".repeat(3) + "7\t7\nn\n2";
  assert.ok(pasted.length > 64);
  const once = discipline();
  once.d.receive("1 ");
  once.d.receive(pasted);
  const byKey = discipline();
  for (const ch of "1 " + pasted) {
    byKey.d.receive(ch);
  }
  assert.deepEqual(await readAll(once.d), await readAll(byKey.d));
  assert.equal(once.shown.echo, byKey.shown.echo);
  assert.equal(await once.transcript.text(), await byKey.transcript.text());
  assert.equal(once.d.typed, byKey.d.typed);
});

test("a paste's line ends, however it ends its lines, are read, echoed and kept as Enter's", async () => {
  const lines = ["3 5", "y", "\u00e9 7 7", "n"];
  const expected = lines.map((line) => line + "\n").join("");
  for (const end of ["\n", "\r", "\r\n"]) {
    const { d, transcript, shown } = discipline();
    // Long enough to go through in one piece.
    d.receive(lines.join(end).padStart(80, " ") + end);
    const read = (await readAll(d)).join("");
    assert.equal(read.trimStart(), expected, JSON.stringify(end));
    assert.equal(shown.echo.trimStart(), expected, JSON.stringify(end));
    assert.equal((await transcript.text()).trimStart(), expected, JSON.stringify(end));
    assert.equal(d.typed.trimStart(), expected, JSON.stringify(end));
  }
});

test("a read smaller than a line takes whole characters' bytes in order", async () => {
  const { d } = discipline();
  d.receive("\u00e9\u00e9\u00e9\r");
  const parts = [];
  while (d.hasInput()) {
    parts.push(...(await d.read(3)));
  }
  assert.equal(decoder.decode(new Uint8Array(parts)), "\u00e9\u00e9\u00e9\n");
});

test("a read waits for a line, and the key wait takes one key without echo", async () => {
  const { d, shown } = discipline();
  const read = d.read(1024);
  assert.equal(d.awaitingPerson, true);
  d.receive("4 4");
  assert.equal(d.awaitingPerson, true, "a line still being typed wakes no read");
  d.receive("\r");
  assert.equal(decoder.decode(await read), "4 4\n");
  const key = d.waitForKey();
  d.receive("k");
  await key;
  assert.equal(shown.echo, "4 4\n");
  d.close();
  d.receive("x\r");
  assert.equal(d.hasInput(), false, "keys after the end");
});

test("Tab stops follow what the program showed on the line", () => {
  for (const [before, back] of [["Input: ", 1], ["abc", 5], ["", 8], ["12345678", 8]]) {
    const { d, shown } = discipline();
    d.shown(before);
    d.receive("\t" + bs + "5\r");
    assert.equal(shown.echo, "\t" + "\b".repeat(back) + "5\n", JSON.stringify(before));
  }
});

test("after a paste of whole lines the column starts again at 0: Tab stops and Backspace over a Tab", () => {
  // Long enough to go through in one piece, shown after a prompt.
  const pasted = "3 5\ny\n".repeat(20);
  const { d, shown } = discipline();
  d.shown("abc");
  d.receive(pasted);
  shown.echo = "";
  d.receive("\t" + bs + "5\r");
  assert.equal(shown.echo, "\t" + "\b".repeat(8) + "5\n");
});

test("the cursor's column", () => {
  const table = [
    [0, "abc", 3], [3, "\n", 0], [5, "x\ny", 1], [2, "\t", 8], [8, "\t", 16],
    [78, "\t", 79], [4, "\b", 3], [0, "\b", 0], [79, "ab", 1], [5, "\r", 0],
  ];
  for (const [from, text, to] of table) {
    assert.equal(advanceColumn(from, text, 80), to, JSON.stringify([from, text]));
  }
});

test("reads of 1024 bytes: whole lines as many as fit, a longer line in pieces", async () => {
  const line = (bytes) => " ".repeat(bytes - 4) + "3 5\n";
  const table = [
    // [lines typed (their sizes), the sizes of the reads that take them]
    [[1024], [1024]],
    [[1023], [1023]],
    [[1025], [1024, 1]],
    [[1024, 1024], [1024, 1024]],
    [[600, 424, 8], [1024, 8]],
    [[600, 500], [600, 500]],
    [[2049], [1024, 1024, 1]],
  ];
  for (const [sizes, reads] of table) {
    for (const asPaste of [false, true]) {
      const { d } = discipline();
      if (asPaste) {
        d.receive(sizes.map(line).join(""));
      } else {
        sizes.forEach((size) => d.receive(line(size)));
      }
      const got = [];
      while (d.hasInput()) {
        got.push((await d.read(1024)).length);
      }
      assert.deepEqual(got, reads, JSON.stringify({ sizes, asPaste }));
    }
  }
});

test("Backspace over what a line holds past column 80, Tabs and characters outside the BMP", async () => {
  const table = [
    // 80 columns filled, then a Tab, which has no column left to take.
    ["x".repeat(80) + "\t" + bs + bs + "\r", "x".repeat(79) + "\n"],
    ["x".repeat(79) + "\t\t" + bs + bs + bs + "\r", "x".repeat(78) + "\n"],
    ["x".repeat(100) + "\t" + bs + "y\r", "x".repeat(100) + "y\n"],
    ["a\u{1F600}" + bs + "b\r", "ab\n"],
    ["\u{1F600}\u{1F600}" + bs + bs + bs + "c\r", "c\n"],
  ];
  for (const [keys, line] of table) {
    const { d, transcript } = discipline();
    d.receive(keys);
    assert.deepEqual(await readAll(d), [line], JSON.stringify(keys));
    assert.equal(await transcript.text(), line, JSON.stringify(keys));
  }
});
