// The page's line discipline key by key: what the program reads, what the
// terminal is sent as echo, and what the session's text keeps.
import { test } from "node:test";
import assert from "node:assert/strict";
import { LineDiscipline, advanceColumn, asEchoed, pastedKeys } from "../../src/line-discipline.js";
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
  {
    name: "two lines at once",
    keys: ["3 5\ry\r"],
    reads: ["3 5\ny\n"],
    echo: "3 5\ny\n",
    text: "3 5\ny\n",
  },
  {
    name: "Backspace",
    keys: ["3 55" + bs + "\r"],
    reads: ["3 5\n"],
    echo: "3 55\b \b\n",
    text: "3 5\n",
  },
  {
    name: "Backspace on an empty line",
    keys: [bs + bs + "7\r"],
    reads: ["7\n"],
    echo: "7\n",
    text: "7\n",
  },
  { name: "a Tab", keys: ["3\t5\r"], reads: ["3\t5\n"], echo: "3\t5\n", text: "3\t5\n" },
  {
    name: "Backspace over a Tab",
    keys: ["3\t" + bs + " 5\r"],
    reads: ["3 5\n"],
    echo: "3\t" + "\b".repeat(7) + " 5\n",
    text: "3 5\n",
  },
  { name: "Ctrl-D on an empty line", keys: ["\x04"], reads: [null], echo: "", text: "" },
  { name: "Ctrl-D after text", keys: ["3 5\x04"], reads: ["3 5"], echo: "3 5", text: "3 5" },
  {
    name: "Ctrl-C",
    keys: ["9 9\x03", "3 5\r"],
    reads: ["3 5\n"],
    echo: "9 9^C\n3 5\n",
    text: "9 9^C\n3 5\n",
  },
  { name: "Ctrl-Z", keys: ["8 8\x1a"], reads: [], echo: "8 8^Z\n", text: "8 8^Z\n" },
  // As Linux's terminal passes them on and echoes them; Backspace takes
  // back both columns of the echo.
  {
    name: "NUL, vertical tab and form feed",
    keys: ["3\x005\x0b\x0c\r"],
    reads: ["3\x005\x0b\x0c\n"],
    echo: "3^@5^K^L\n",
    text: "3^@5^K^L\n",
  },
  {
    name: "Backspace over a control character",
    keys: ["3\x00" + bs + " 5\r"],
    reads: ["3 5\n"],
    echo: "3^@\b \b\b \b 5\n",
    text: "3 5\n",
  },
  // Linux's erase key is ^?: Ctrl-H is a character like the others.
  { name: "Ctrl-H", keys: ["3\b5\r"], reads: ["3\b5\n"], echo: "3^H5\n", text: "3^H5\n" },
  {
    name: "Ctrl-U erases the line",
    keys: ["9\t\x00\x153 5\r"],
    reads: ["3 5\n"],
    echo: "9\t^@\b \b\b \b" + "\b".repeat(7) + "\b \b3 5\n",
    text: "3 5\n",
  },
  {
    name: "Ctrl-W erases a word and the blanks after it",
    keys: ["3 55 \x17\r"],
    reads: ["3 \n"],
    echo: "3 55 " + "\b \b".repeat(3) + "\n",
    text: "3 \n",
  },
  {
    name: "Ctrl-W takes letters, digits and underscores, not what stands between",
    keys: ["ab_1 c-d  \x17\x17x\r"],
    reads: ["ab_1 x\n"],
    echo: "ab_1 c-d  " + "\b \b".repeat(3) + "\b \b".repeat(2) + "x\n",
    text: "ab_1 x\n",
  },
  {
    name: "Ctrl-W takes an underscore as part of a word",
    keys: ["x ab_1\x17y\r"],
    reads: ["x y\n"],
    echo: "x ab_1" + "\b \b".repeat(4) + "y\n",
    text: "x y\n",
  },
  {
    name: "Ctrl-W, Ctrl-U and Backspace on an empty line",
    keys: ["\x17\x15" + bs + "7\r"],
    reads: ["7\n"],
    echo: "7\n",
    text: "7\n",
  },
  {
    name: "Ctrl-R shows the line again on a line of its own",
    keys: ["3 5\x12\r"],
    reads: ["3 5\n"],
    echo: "3 5^R\n3 5\n",
    text: "3 5^R\n3 5\n",
  },
  {
    name: "Ctrl-V takes the next key as it is",
    keys: ["\x16\x153\x16\r5\r"],
    reads: ["\x153\r5\n"],
    echo: "^\b^U3^\b^M5\n",
    text: "^U3^M5\n",
    typed: "\x16\x153\x16\r5\n",
  },
  {
    name: "Ctrl-\\ cancels the line as Ctrl-C does",
    keys: ["8 8\x1c3 5\r"],
    reads: ["3 5\n"],
    echo: "8 8^\\\n3 5\n",
    text: "8 8^\\\n3 5\n",
  },
  {
    name: "Ctrl-S and Ctrl-Q do nothing",
    keys: ["3\x13\x11 5\r"],
    reads: ["3 5\n"],
    echo: "3 5\n",
    text: "3 5\n",
  },
  {
    name: "ESC in text, not a key of its own",
    keys: ["3\x1b[8m5\r"],
    reads: ["3\x1b[8m5\n"],
    echo: "3^[[8m5\n",
    text: "3^[[8m5\n",
  },
  {
    name: "C1 controls, which a terminal would act on",
    keys: ["3\u009b8m\u009d5\r"],
    reads: ["3\u009b8m\u009d5\n"],
    echo: "3<U+009B>8m<U+009D>5\n",
    text: "3<U+009B>8m<U+009D>5\n",
  },
  {
    name: "Backspace over a C1 control",
    keys: ["3\u0085" + bs + " 5\r"],
    reads: ["3 5\n"],
    echo: "3<U+0085>" + "\b \b".repeat(8) + " 5\n",
    text: "3 5\n",
  },
  {
    name: "CR and LF are each a line end, as with ICRNL",
    keys: ["3 5\r\nn\r"],
    reads: ["3 5\n\nn\n"],
    echo: "3 5\n\nn\n",
    text: "3 5\n\nn\n",
  },
  {
    name: "arrows and other keys' escape sequences",
    keys: [
      "3",
      "\x1b[A",
      "\x1b[H",
      "\x1b[3~",
      "\x1bOP",
      "\x1b[5~",
      "\x1b[1;5C",
      "\x1b",
      "\x1bx",
      " 5\r",
    ],
    reads: ["3 5\n"],
    echo: "3 5\n",
    text: "3 5\n",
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
    assert.equal(d.typed, c.typed ?? c.reads.filter((r) => r !== null).join(""));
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

test("a paste's line ends, however it ends its lines, are typed as one Enter each", () => {
  for (const [pasted, keys] of [
    ["3 5\ny\n", "3 5\ry\r"],
    ["3 5\r\ny\r\n", "3 5\ry\r"],
    ["3 5\ry\r", "3 5\ry\r"],
    ["3 5\r\n\r\ny", "3 5\r\ry"],
    ["\n\r", "\r\r"],
  ]) {
    assert.equal(pastedKeys(pasted), keys, JSON.stringify(pasted));
  }
});

// Every control character, C0, DEL, ESC and C1, between two digits of a
// line that is not a key's own sequence: what the program reads, and an
// echo in which no control reaches the terminal but the line discipline's
// own Backspace, line end and Tab.
test("every control character: read as typed, or acted on, and never echoed raw", async () => {
  const acted = {
    "\x03": { reads: ["5\n"], echo: "3^C\n5\n" },
    // "3" is sent at once, and the program reads on into the next line.
    "\x04": { reads: ["35\n"], echo: "35\n" },
    "\x09": { reads: ["3\t5\n"], echo: "3\t5\n" },
    "\x0a": { reads: ["3\n5\n"], echo: "3\n5\n" },
    "\x0d": { reads: ["3\n5\n"], echo: "3\n5\n" },
    "\x11": { reads: ["35\n"], echo: "35\n" },
    "\x12": { reads: ["35\n"], echo: "3^R\n35\n" },
    "\x13": { reads: ["35\n"], echo: "35\n" },
    "\x15": { reads: ["5\n"], echo: "3\b \b5\n" },
    "\x16": { reads: ["35\n"], echo: "3^\b5\n" },
    "\x17": { reads: ["5\n"], echo: "3\b \b5\n" },
    "\x1a": { reads: ["5\n"], echo: "3^Z\n5\n" },
    "\x1c": { reads: ["5\n"], echo: "3^\\\n5\n" },
    "\x7f": { reads: ["5\n"], echo: "3\b \b5\n" },
  };
  const codes = [...Array(0x20).keys(), 0x7f, ...Array.from({ length: 0x20 }, (_, i) => 0x80 + i)];
  for (const code of codes) {
    const ch = String.fromCharCode(code);
    const { d, shown } = discipline();
    d.receive("3" + ch + "5\r");
    const expected = acted[ch] || {
      reads: ["3" + ch + "5\n"],
      echo:
        "3" +
        (code < 0x20
          ? "^" + String.fromCharCode(code + 64)
          : code === 0x7f
            ? "^?"
            : `<U+00${code.toString(16).toUpperCase()}>`) +
        "5\n",
    };
    const name = "U+" + code.toString(16).padStart(4, "0");
    assert.deepEqual(await readAll(d), expected.reads, name);
    assert.equal(shown.echo, expected.echo, name);
    assert.doesNotMatch(shown.echo.replace(/[\b\n\t]/g, ""), /[\x00-\x1f\x7f-\x9f]/, name);
  }
  assert.equal(asEchoed("a\x00\x01\t\u009bb"), "a^@^A\t<U+009B>b");
});

// A paste of plain lines goes through in one piece, other text key by key:
// either way the program reads, the terminal shows and the session keeps
// what the same keys typed one at a time would give, whatever the text.
test("typed at once or key by key, random sessions read, echo and are kept alike", async () => {
  const alphabet = [
    "3",
    "5",
    "7",
    " ",
    " ",
    "\t",
    "\r",
    "\n",
    "y",
    "\u00e9",
    "\u{1F600}",
    "\x0b",
    "\x00",
    "\x7f",
    "\x15",
    "\x17",
    "\x12",
    "\u0085",
    "x".repeat(30),
  ];
  let state = 7;
  const random = () => (state = (state * 48271) % 2147483647) / 2147483647;
  for (let session = 0; session < 3000; ++session) {
    // Plain text half the time, so that both ways are taken.
    const plainOnly = session % 2 === 0;
    const keys = [];
    const length = 20 + Math.floor(random() * 60);
    for (let i = 0; i < length; ++i) {
      const pick = alphabet[Math.floor(random() * (plainOnly ? 11 : alphabet.length))];
      keys.push(pick);
    }
    const text = keys.join("") + "\r";
    const once = discipline();
    const byKey = discipline();
    for (const d of [once.d, byKey.d]) {
      d.shown("Input: ");
    }
    once.d.receive(text);
    for (const ch of text) {
      byKey.d.receive(ch);
    }
    // And the column each leaves, as a Tab and a Backspace after it show.
    for (const d of [once.d, byKey.d]) {
      d.receive("\t" + bs);
    }
    const name = JSON.stringify(text);
    assert.deepEqual(await readAll(once.d), await readAll(byKey.d), name);
    assert.equal(once.shown.echo, byKey.shown.echo, name);
    assert.equal(await once.transcript.text(), await byKey.transcript.text(), name);
    assert.equal(once.d.typed, byKey.d.typed, name);
    assert.equal(once.d.started, byKey.d.started, name);
  }
});

test("a long paste: its controls shown in their notation, and the session started", async () => {
  const { d, shown } = discipline();
  d.receive("3\x0b5\n".repeat(20));
  assert.equal(shown.echo, "3^K5\n".repeat(20));
  const plain = discipline();
  plain.d.receive("3 5\n".repeat(20));
  assert.equal(plain.d.started, true);
  assert.equal((await readAll(plain.d)).join(""), "3 5\n".repeat(20));
});

test("a character typed after Ctrl-V and then a long paste types again as the same keys", async () => {
  const { d } = discipline();
  d.receive("\x16\x03");
  d.receive("3 5\n".repeat(20));
  assert.deepEqual(await readAll(d), ["\x033 5\n" + "3 5\n".repeat(19)]);
  assert.equal(d.typed, "\x16\x033 5\n" + "3 5\n".repeat(19));
});

test("edits that move the column: Backspace over ^@, a Tab after it; Ctrl-D after one character", async () => {
  const { d, shown } = discipline();
  d.receive("\x00" + bs + "x\t" + bs + "\r");
  assert.equal(shown.echo, "^@\b \b\b \bx\t" + "\b".repeat(7) + "\n");
  assert.deepEqual(await readAll(d), ["x\n"]);
  const one = discipline();
  one.d.receive("3\x04");
  assert.deepEqual(await readAll(one.d), ["3"], "sent, not the end of the input");
});

test("Tab stops at the columns the terminal has after it narrowed", () => {
  const { d, shown } = discipline();
  d.setColumns(20);
  d.shown("x".repeat(17));
  d.receive("\t" + bs);
  assert.equal(shown.echo, "\t\b\b");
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
  for (const [before, back] of [
    ["Input: ", 1],
    ["abc", 5],
    ["", 8],
    ["12345678", 8],
  ]) {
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
    [0, "abc", 3],
    [3, "\n", 0],
    [5, "x\ny", 1],
    [2, "\t", 8],
    [8, "\t", 16],
    [78, "\t", 79],
    [4, "\b", 3],
    [0, "\b", 0],
    [79, "ab", 1],
    [5, "\r", 0],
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
    [
      [1024, 1024],
      [1024, 1024],
    ],
    [
      [600, 424, 8],
      [1024, 8],
    ],
    [
      [600, 500],
      [600, 500],
    ],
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
