// What the page says the program made of odd input, for the dialogues of
// the transcripts and a few more: the text typed, the operands the program
// printed for each pass (its transcripts' outputs), and the notes.
import { test } from "node:test";
import assert from "node:assert/strict";
import { InputReading, readingNotes } from "../../src/input-reading.js";

// [name, the lines the program read (one read each), whether the input
// then ended, the reports printed as [ui1, ui2, unread], the notes of each]
const ends =
  "After a failed read every read fails, so the answer is not read, and the program ends.";
const dialogues = [
  ["an ordinary pass", ["3 5\n", "n\n"], false, [[3, 5, false]], [[]]],
  [
    "-1 read as its complement",
    ["-1 0\n", "n\n"],
    false,
    [[4294967295, 0, false]],
    [["-1 was read as 4294967295."]],
  ],
  ["-0 read as 0", ["-0 0\n", "n\n"], false, [[0, 0, false]], [["-0 was read as 0."]]],
  [
    "+3 read as 3, and the pass after it",
    ["+3 5\n", "y\n", "-1 0\n", "n\n"],
    false,
    [
      [3, 5, false],
      [4294967295, 0, false],
    ],
    [[], ["-1 was read as 4294967295."]],
  ],
  [
    "a Tab between the operands, and the pass after it",
    ["3\t5\n", "y\n", "-1 0\n", "n\n"],
    false,
    [
      [3, 5, false],
      [4294967295, 0, false],
    ],
    [[], ["-1 was read as 4294967295."]],
  ],
  [
    "an upper-case Y, and the pass after it",
    ["3 5\n", "Y\n", "-2 0\n", "n\n"],
    false,
    [
      [3, 5, false],
      [4294967294, 0, false],
    ],
    [[], ["-2 was read as 4294967294."]],
  ],
  [
    "both operands negative",
    ["-4294967295 -2\n", "n\n"],
    false,
    [[1, 4294967294, false]],
    [["-4294967295 was read as 1.", "-2 was read as 4294967294."]],
  ],
  [
    "yes as the answer",
    ["1 2\n", "yes\n"],
    true,
    [
      [1, 2, false],
      [0, 2, true],
    ],
    [[], ["y answered the question; es could not be read as numbers.", ends]],
  ],
  [
    "y and es with blanks between",
    ["1 2\n", "y  es\n"],
    true,
    [
      [1, 2, false],
      [0, 2, true],
    ],
    [[], ["y answered the question; es could not be read as numbers.", ends]],
  ],
  [
    "y and a NUL",
    ["1 2\n", "y\x00x\n"],
    true,
    [
      [1, 2, false],
      [0, 2, true],
    ],
    [[], ["y answered the question; ^@x could not be read as numbers.", ends]],
  ],
  ["not a number", ["abc\n"], true, [[0, 0, true]], [["abc could not be read as numbers.", ends]]],
  [
    "a sign with no digits",
    ["+ 5\n"],
    true,
    [[0, 0, true]],
    [["+ 5 could not be read as numbers.", ends]],
  ],
  [
    "the second operand not a number",
    ["7 x\n"],
    true,
    [[7, 0, true]],
    [["x could not be read as a number.", ends]],
  ],
  // A NUL typed with Ctrl-@ ends the first number; the note shows it as the
  // terminal echoed it, and every control so.
  [
    "a NUL between the operands",
    ["3\x005\n"],
    true,
    [[3, 0, true]],
    [["^@5 could not be read as a number.", ends]],
  ],
  [
    "two controls",
    ["3 \x00\x01\n"],
    true,
    [[3, 0, true]],
    [["^@^A could not be read as a number.", ends]],
  ],
  [
    "too large for 32 bits",
    ["4294967296 1\n", "n\n"],
    false,
    [[4294967295, 0, true]],
    [["4294967296 does not fit in 32 bits, so the first number could not be read.", ends]],
  ],
  [
    "no input at all",
    [],
    true,
    [[0, 0, true]],
    [
      [
        "The input ended before the first number, so the answer cannot be read either, and the program ends.",
      ],
    ],
  ],
  [
    "the input ends after one number",
    ["9\n"],
    true,
    [[9, 0, true]],
    [
      [
        "The input ended before the second number, so the answer cannot be read either, and the program ends.",
      ],
    ],
  ],
  [
    "operands on two lines, then Y",
    ["3\n", "5\n", "Y\n", "7 7\n", "n\n"],
    false,
    [
      [3, 5, false],
      [7, 7, false],
    ],
    [[], []],
  ],
  // What stays on the operands' line answers the question at once.
  [
    "three numbers on the line",
    ["3 5 6\n"],
    false,
    [[3, 5, false]],
    [
      [
        "The line went on after the two numbers with 6: the question's answer takes its 6, " +
          "which is not Y or y, so the program ends.",
      ],
    ],
  ],
  [
    "an answer glued to the second operand",
    ["3 5y\n", "4 4\n", "n\n"],
    false,
    [
      [3, 5, false],
      [4, 4, false],
    ],
    [
      [
        "The line went on after the two numbers with y: the question's answer takes its y, " +
          "so another pass begins without waiting.",
      ],
      [],
    ],
  ],
  // What the program printed disagrees with this reading: nothing is said.
  ["a reading that disagrees", ["-1 0\n", "n\n"], false, [[1, 0, false]], [[]]],
];

for (const [name, reads, ended, reports, notes] of dialogues) {
  test(name, () => {
    const reading = new InputReading();
    reads.forEach((text) => reading.feed(text));
    if (ended) {
      reading.end();
    }
    let previous = null;
    const said = reports.map(([ui1, ui2, unread]) => {
      const pass = reading.takePass();
      const lines = readingNotes({ ui1, ui2, unread }, pass, previous);
      previous = pass;
      return lines;
    });
    assert.deepEqual(said, notes);
  });
}

test("a pass is there as soon as its operands are read, before its answer", () => {
  const reading = new InputReading();
  reading.feed("3 ");
  assert.equal(reading.takePass(), null);
  reading.feed("5\n");
  assert.deepEqual(
    reading.takePass().operands.map((operand) => operand.value),
    [3, 5],
  );
  assert.equal(reading.takePass(), null);
});

test("a long paste's passes are taken in order, however many", () => {
  const reading = new InputReading();
  reading.feed(Array.from({ length: 5000 }, (_, i) => `${i} ${i + 1}\ny\n`).join(""));
  for (let i = 0; i < 5000; ++i) {
    assert.deepEqual(
      reading.takePass().operands.map((operand) => operand.value),
      [i, i + 1],
    );
  }
  assert.equal(reading.takePass(), null);
});

// A line of megabytes is read in the pieces the program reads, each looked
// at once; the notes quote only its start.
test("a number of a million digits, read in 1024-byte pieces: its start quoted", () => {
  const reading = new InputReading();
  const line = "9".repeat(1 << 20) + " 1\n";
  for (let at = 0; at < line.length; at += 1024) {
    reading.feed(line.slice(at, at + 1024));
  }
  reading.end();
  assert.deepEqual(
    readingNotes({ ui1: 4294967295, ui2: 0, unread: true }, reading.takePass(), null),
    [
      "9".repeat(40) + "\u2026 does not fit in 32 bits, so the first number could not be read.",
      ends,
    ],
  );
});

test("a long line of words after a failed read: its start quoted, its controls shown", () => {
  const reading = new InputReading();
  reading.feed("x\u202e" + "y".repeat(5000) + "\n");
  reading.end();
  assert.deepEqual(readingNotes({ ui1: 0, ui2: 0, unread: true }, reading.takePass(), null), [
    "x<U+202E>" + "y".repeat(38) + "\u2026 could not be read as numbers.",
    ends,
  ]);
});
