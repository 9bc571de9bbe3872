// Practice: links, made sets, a prediction checked against the program's
// word, the score and the end, with the texts written out.
import { test } from "node:test";
import assert from "node:assert/strict";
import {
  PracticeScore,
  PracticeSet,
  checkPrediction,
  madeSet,
  mostPairs,
  practiceFromHash,
  practiceLink,
  sessionPracticeLink,
  shuffled,
} from "../../src/practice.js";
import { answerKey, worksheet } from "../../src/course.js";
import { flagsOf } from "../operand-arithmetic.mjs";
import { binary, report } from "../report-words.mjs";

// What a link gives: its pairs and width, and the defaults of the rest.
const read = (pairs, width, course = {}) => ({
  pairs,
  width,
  title: "",
  pass: 80,
  seed: null,
  version: "A",
  course: Object.keys(course).length > 0,
  ...course,
  problem: null,
});

test("practice links: pairs as lines, encoded as a #keys= link's keys, and a width", () => {
  const table = [
    [
      "#practice=3%205%0A200%201%0A",
      read(
        [
          [3, 5],
          [200, 1],
        ],
        32,
      ),
    ],
    [
      "#practice=3%205%0A200%201%0A&width=8",
      read(
        [
          [3, 5],
          [200, 1],
        ],
        8,
      ),
    ],
    ["#practice=", read([], 32)],
    ["#practice=&width=16", read([], 16)],
    // A teacher's set: a title, a pass mark, a seed and a version.
    [
      "#practice=&width=8&seed=1234&version=C&title=Lab%203%3A%20CMP&pass=75",
      read([], 8, { title: "Lab 3: CMP", pass: 75, seed: 1234, version: "C" }),
    ],
    ["#practice=3%205%0A&title=%C3%89t%C3%A9", read([[3, 5]], 32, { title: "\u00c9t\u00e9" })],
    [
      "#practice=300%201%0A&width=8",
      {
        pairs: [],
        width: 8,
        problem: 'The practice link\'s line "300 1" is not two numbers of 8 bits.',
      },
    ],
    [
      "#practice=abc",
      {
        pairs: [],
        width: 32,
        problem: 'The practice link\'s line "abc" is not two numbers of 32 bits.',
      },
    ],
    [
      "#practice=%E0%A4%A",
      {
        pairs: [],
        width: 32,
        problem: "The practice link's pairs are not valid percent-encoding.",
      },
    ],
    ["#keys=3%205%0A", null],
  ];
  for (const [hash, expected] of table) {
    assert.deepEqual(practiceFromHash(hash), expected, hash);
  }
  // The numbers a width holds, its top included, and nothing else on a line;
  // lines of blanks are no pairs.
  const lines = [
    ["255 0", 8, [[255, 0]]],
    ["256 0", 8, null],
    ["3 256", 8, null],
    ["65535 65535", 16, [[65535, 65535]]],
    ["65536 1", 16, null],
    ["4294967295 0", 32, [[4294967295, 0]]],
    ["4294967296 0", 32, null],
    ["3 5 x", 32, null],
    ["3", 32, null],
    ["  \t ", 32, []],
    [
      "3 5\n   \n7 7",
      32,
      [
        [3, 5],
        [7, 7],
      ],
    ],
    ["\t3\t5\t", 32, [[3, 5]]],
    ["-3 5", 32, null],
    ["+3 5", 32, null],
    ["3,5", 32, null],
  ];
  for (const [text, width, pairs] of lines) {
    const got = practiceFromHash(
      practiceLink("", [], width).replace("#practice=", "#practice=" + encodeURIComponent(text)),
    );
    assert.deepEqual(got.pairs, pairs ?? [], JSON.stringify(text));
    assert.equal(got.width, width, JSON.stringify(text));
    assert.equal(got.problem === null, pairs !== null, JSON.stringify(text));
  }
  assert.equal(
    practiceLink("https://x/index.html#keys=1", [
      [3, 5],
      [200, 1],
    ]),
    "https://x/index.html#practice=3%205%0A200%201%0A",
  );
  assert.equal(
    practiceLink("https://x/index.html", [[3, 5]], 8),
    "https://x/index.html#practice=3%205%0A&width=8",
  );
  assert.deepEqual(
    practiceFromHash(
      practiceLink(
        "",
        [
          [7, 7],
          [0, 4294967295],
        ],
        32,
      ).slice(0),
    ).pairs,
    [
      [7, 7],
      [0, 4294967295],
    ],
  );
});

test("a link's width is 8, 16 or 32, written so; anything else is refused with a message", () => {
  for (const width of [
    "0",
    "7",
    "64",
    "-1",
    "1e9",
    "NaN",
    "8.0",
    "%38",
    " 8",
    "8x",
    "12",
    "",
    "08",
    "0x10",
  ]) {
    assert.deepEqual(
      practiceFromHash("#practice=3%205%0A&width=" + width),
      {
        pairs: [],
        width: 32,
        problem: `The practice link's width, "${width}", is not 8, 16 or 32.`,
      },
      JSON.stringify(width),
    );
  }
  assert.equal(practiceFromHash("#practice=3%205%0A&width=16").width, 16);
  assert.equal(practiceFromHash("#practice=3%205%0A&width=8").width, 8);
  assert.equal(practiceFromHash("#practice=3%205%0A&width=32").width, 32);
});

test("a set holds at most 1,000 pairs, and a refused line is quoted in a short excerpt", () => {
  const pairs = (n) => Array.from({ length: n }, (_, i) => [i, i + 1]);
  assert.equal(mostPairs, 1000);
  assert.equal(practiceFromHash(practiceLink("", pairs(1000))).pairs.length, 1000);
  assert.deepEqual(practiceFromHash(practiceLink("", pairs(1001))), {
    pairs: [],
    width: 32,
    problem: "The practice link has more than 1000 pairs, the most a set holds.",
  });
  const long = "\u202e" + "9".repeat(100000) + " x";
  assert.equal(
    practiceFromHash("#practice=" + encodeURIComponent(long)).problem,
    `The practice link's line "<U+202E>${"9".repeat(39)}\u2026" is not two numbers of 32 bits.`,
  );
  assert.equal(
    practiceFromHash("#practice=" + encodeURIComponent("a\x1b[2Jb")).problem,
    'The practice link\'s line "a^[[2Jb" is not two numbers of 32 bits.',
  );
});

test("the pairs compared so far as a link: none yet, some, and more than a set holds", () => {
  assert.deepEqual(sessionPracticeLink("https://x/#keys=1", []), {
    link: null,
    problem: "No pairs compared yet: compare a pair in the terminal first.",
  });
  assert.deepEqual(
    sessionPracticeLink("https://x/#keys=1", [
      [3, 5],
      [7, 7],
    ]),
    { link: "https://x/#practice=3%205%0A7%207%0A", problem: null },
  );
  const many = Array.from({ length: 1200 }, (_, i) => [i, 0]);
  const kept = sessionPracticeLink("https://x/", many);
  assert.equal(kept.problem, "It holds the last 1000 of the 1200 pairs compared.");
  assert.deepEqual(practiceFromHash(new URL(kept.link).hash).pairs, many.slice(200));
  assert.equal(
    sessionPracticeLink("https://x/", [[1, 2]], 250).problem,
    "It holds the last 1 of the 250 pairs compared.",
  );
});

test("a made set's numbers span their ranges, each end drawn, in an order left to the shuffle", () => {
  // random() at its ends gives each range's ends; the shuffle then keeps
  // the order (random() near 1) or moves each pair to the front in turn.
  assert.deepEqual(
    madeSet(32, () => 0.9999999),
    [
      [60, 120],
      [200, 60],
      [99, 99],
      [2147483698, 100],
      [151, 15],
      [201, 200],
    ],
  );
  assert.deepEqual(
    madeSet(32, () => 0),
    [
      [100, 0],
      [1, 1],
      [2147483648, 1],
      [32, 8],
      [101, 100],
      [0, 1],
    ],
  );
  assert.deepEqual(
    madeSet(8, () => 0.9999999),
    [
      [60, 120],
      [200, 60],
      [99, 99],
      [178, 100],
      [151, 15],
      [201, 200],
    ],
  );
});

test("the shuffle puts each item first, and in every place, as often as any other", () => {
  let state = 11;
  const random = () => (state = (state * 48271) % 2147483647) / 2147483647;
  const counts = Array.from({ length: 6 }, () => Array(6).fill(0));
  for (let run = 0; run < 6000; ++run) {
    shuffled([0, 1, 2, 3, 4, 5], random).forEach((item, place) => ++counts[item][place]);
  }
  // 1,000 expected in each cell, give or take about 30: these seeded runs
  // are the same every time.
  for (const row of counts) {
    for (const count of row) {
      assert.ok(count > 850 && count < 1150, JSON.stringify(counts));
    }
  }
});

for (const width of [8, 16, 32]) {
  test(`a made set at ${width} bits shows each status flag set and clear`, () => {
    for (let seed = 1; seed <= 50; ++seed) {
      let state = seed;
      const random = () => (state = (state * 48271) % 2147483647) / 2147483647;
      const pairs = madeSet(width, random);
      assert.ok(
        pairs.every(([a, b]) => a < 2 ** width && b < 2 ** width),
        JSON.stringify(pairs),
      );
      for (const name of ["CF", "PF", "AF", "ZF", "SF", "OF"]) {
        const values = new Set(pairs.map(([a, b]) => flagsOf(a, b, width)[name]));
        assert.equal(values.size, 2, `${name} at ${width} bits in ${JSON.stringify(pairs)}`);
      }
    }
  });
}

test("a prediction checked: each flag right or wrong, the right value and the panel's reason", () => {
  const checked = checkPrediction(report(3, 5, "0293"), 32, {
    CF: true,
    PF: false,
    AF: true,
    ZF: false,
    SF: false,
    OF: false,
  });
  assert.equal(checked.right, 5);
  assert.deepEqual(
    checked.marks.map((mark) => mark.text),
    [
      "CF: you said 1, right.",
      "PF: you said 0, right.",
      "AF: you said 1, right.",
      "ZF: you said 0, right.",
      "SF: you said 0, wrong: it is 1. SF = 1: bit 31 of the difference is 1: read as a signed number it is negative (-2).",
      "OF: you said 0, right.",
    ],
  );
  // At 8 bits the truth is the 8-bit word, and the reason the 8-bit CMP's.
  const narrow = checkPrediction(report(200, 1, "0202", "0282", "0202"), 8, {});
  assert.deepEqual(
    narrow.marks.filter((mark) => !mark.right).map((mark) => mark.text),
    [
      "SF: you said 0, wrong: it is 1. SF = 1, since the 8-bit difference 0xC7 has its top bit, bit 7, set.",
    ],
  );
  assert.equal(checkPrediction(report(200, 1, "0202", "0282", "0202"), 32, {}).right, 6);
});

test("the score counts flags, and the end names the flags missed most and links the missed pairs", () => {
  const score = new PracticeScore();
  score.add(checkPrediction(report(3, 5, "0293"), 32, { CF: true, AF: true, SF: true }));
  score.add(checkPrediction(report(7, 7, "0246"), 32, { ZF: true }));
  assert.equal(score.line(), "11 of 12 right");
  score.add(checkPrediction(report(2147483648, 1, "0A16"), 32, { PF: true, AF: true }));
  assert.equal(score.line(), "16 of 18 right");
  assert.deepEqual(score.summary("https://x/index.html", 32), {
    lines: ["Done: 16 of 18 right.", "Missed most: PF, OF (1 time each)."],
    again: "https://x/index.html#practice=7%207%0A2147483648%201%0A",
  });
  const perfect = new PracticeScore();
  perfect.add(checkPrediction(report(5, 3, "0202"), 32, {}));
  assert.deepEqual(perfect.summary("https://x/", 32), {
    lines: ["Done: 6 of 6 right.", "Every flag right."],
    again: null,
  });
});

test("a printed set: a worksheet of empty boxes, and an answer key with the words, the flags and the reasons", () => {
  // The words the program's flags model gives, as the page asks it.
  const words = {
    "32 3 5": "0293",
    "32 7 7": "0246",
    "8 3 5": "0293",
    "16 3 5": "0293",
    "8 7 7": "0246",
    "16 7 7": "0246",
  };
  const wordAt = (width, a, b) => binary(words[`${width} ${a} ${b}`]);
  const set = {
    pairs: [
      [3, 5],
      [7, 7],
    ],
    width: 32,
  };
  const sheet = worksheet(set);
  assert.equal(sheet.heading, "Worksheet: Practice (32 bits)");
  assert.deepEqual(
    sheet.rows.map((row) => [row.pair, row.boxes.join(" ")]),
    [
      ["1. CMP 3, 5", "\u2610 \u2610 \u2610 \u2610 \u2610 \u2610"],
      ["2. CMP 7, 7", "\u2610 \u2610 \u2610 \u2610 \u2610 \u2610"],
    ],
  );
  const key = answerKey(set, wordAt);
  assert.equal(key.heading, "Answer key: Practice (32 bits)");
  assert.deepEqual(
    key.entries.map((entry) => entry.pair),
    ["1. CMP 3, 5: FLAGS = 0x0293, set: CF, AF, SF.", "2. CMP 7, 7: FLAGS = 0x0246, set: PF, ZF."],
  );
  assert.equal(
    key.entries[0].reasons[0],
    "CF = 1: 3 < 5 as unsigned numbers, so the subtraction borrows.",
  );
  assert.equal(key.entries[1].reasons.length, 6);
});

test("Missed most names only the flags missed the most times", () => {
  const score = new PracticeScore();
  // SF missed twice, OF once.
  score.add(checkPrediction(report(3, 5, "0293"), 32, { CF: true, AF: true }));
  score.add(checkPrediction(report(0, 1, "0297"), 32, { CF: true, PF: true, AF: true }));
  score.add(checkPrediction(report(2147483648, 1, "0A16"), 32, { PF: true, AF: true }));
  assert.deepEqual(score.summary("https://x/", 8).lines, [
    "Done: 15 of 18 right.",
    "Missed most: SF (2 times).",
  ]);
  assert.equal(
    score.summary("https://x/", 8).again,
    "https://x/#practice=3%205%0A0%201%0A2147483648%201%0A&width=8",
    "the width kept",
  );
});

// A set from start to end as the section shows it: each step's view.
test("a set, step by step: the pair, the controls, the feedback at its width, the score once, the end", () => {
  const set = new PracticeSet(
    [
      [200, 1],
      [3, 5],
    ],
    8,
    "https://x/index.html#practice=",
  );
  assert.equal(set.link, "https://x/index.html#practice=200%201%0A3%205%0A&width=8");
  const controls = (view) => ({
    boxes: view.boxesEnabled,
    check: [view.checkShown, view.checkEnabled],
    next: view.nextShown,
  });
  let view = set.view;
  assert.equal(
    view.pairLine,
    "Pair 1 of 2, at 8 bits: CMP 200, 1. Which status flags does it set?",
  );
  assert.deepEqual(controls(view), { boxes: true, check: [true, true], next: false });
  assert.deepEqual([view.feedback, view.score, view.end, view.dialogue], ["", "", "", ""]);
  assert.equal(set.inProgress, false);
  set.checking();
  assert.deepEqual(controls(set.view), { boxes: false, check: [true, false], next: false });
  set.reported(report(200, 1, "0202", "0282", "0202"), "Input ...\n200 1\n...", { SF: true });
  view = set.view;
  assert.deepEqual(controls(view), { boxes: false, check: [false, false], next: true });
  assert.equal(
    view.feedback,
    "6 of 6 right for CMP 200, 1 at 8 bits (cmp al, bl): FLAGS = 0x0282.",
  );
  assert.equal(view.score, "So far: 6 of 6 right.");
  assert.equal(
    view.dialogueHeading,
    "The program's dialogue for CMP 200, 1, whose CMP is of all 32 bits " +
      "(cmp eax, ebx); the 8-bit CMP's word is worked out by its flags model:",
  );
  assert.equal(view.dialogue, "Input ...\n200 1\n...");
  assert.equal(view.end, "");
  assert.equal(set.inProgress, true);
  set.next();
  view = set.view;
  assert.equal(view.pairLine, "Pair 2 of 2, at 8 bits: CMP 3, 5. Which status flags does it set?");
  assert.deepEqual(controls(view), { boxes: true, check: [true, true], next: false });
  assert.deepEqual([view.feedback, view.dialogue, view.marks], ["", "", []]);
  assert.equal(view.score, "So far: 6 of 6 right.");
  set.checking();
  set.reported(report(3, 5, "0293"), "dialogue", { CF: true });
  view = set.view;
  // The last pair: no Next, the score said once, in the end line.
  assert.deepEqual(controls(view), { boxes: false, check: [false, false], next: false });
  assert.equal(view.feedback, "4 of 6 right for CMP 3, 5 at 8 bits (cmp al, bl): FLAGS = 0x0293.");
  assert.deepEqual(
    view.marks.filter((mark) => !mark.right).map((mark) => mark.text),
    [
      "AF: you said 0, wrong: it is 1. AF = 1: the low four bits, 3 \u2212 5, borrow out of bit 3 " +
        "(bit 4 of first XOR second XOR difference is 1).",
      "SF: you said 0, wrong: it is 1. SF = 1, since the 8-bit difference 0xFE has its top bit, bit 7, set.",
    ],
  );
  assert.equal(view.score, "");
  assert.equal(view.end, "Done: 10 of 12 right. Missed most: AF, SF (1 time each).");
  assert.equal(view.again, "https://x/index.html#practice=3%205%0A&width=8");
  assert.equal(set.inProgress, false, "a finished set's results are all shown");
  set.next();
  assert.equal(
    set.view.pairLine,
    "Pair 2 of 2, at 8 bits: CMP 3, 5. Which status flags does it set?",
  );
});

test("a set whose program stopped says so, and takes no more checks", () => {
  const set = new PracticeSet([[3, 5]], 32, "https://x/");
  set.checking();
  set.stopped(
    "The program that checks practice stopped (out of memory); reload the page to practise.",
  );
  const view = set.view;
  assert.equal(
    view.feedback,
    "The program that checks practice stopped (out of memory); reload the page to practise.",
  );
  assert.deepEqual(
    [view.boxesEnabled, view.checkShown, view.checkEnabled, view.nextShown],
    [false, true, false, false],
  );
});

test("a printed key at 8 and 16 bits: that width's word, flags and reasons", () => {
  const words = {
    "32 200 1": "0202",
    "8 200 1": "0282",
    "16 200 1": "0202",
    "32 256 0": "0202",
    "8 256 0": "0246",
    "16 256 0": "0202",
  };
  const wordAt = (width, a, b) => binary(words[`${width} ${a} ${b}`]);
  const at8 = answerKey(
    {
      pairs: [
        [200, 1],
        [256, 0],
      ],
      width: 8,
    },
    wordAt,
  );
  assert.equal(worksheet({ pairs: [[200, 1]], width: 8 }).heading, "Worksheet: Practice (8 bits)");
  assert.equal(at8.heading, "Answer key: Practice (8 bits)");
  assert.deepEqual(
    at8.entries.map((entry) => entry.pair),
    ["1. CMP 200, 1: FLAGS = 0x0282, set: SF.", "2. CMP 256, 0: FLAGS = 0x0246, set: PF, ZF."],
  );
  assert.equal(
    at8.entries[0].reasons[4],
    "SF = 1, since the 8-bit difference 0xC7 has its top bit, bit 7, set.",
  );
  assert.equal(at8.entries[1].reasons[0], "CF = 0, since 0 \u2265 0.");
  assert.equal(at8.entries[1].reasons[3], "ZF = 1, since the difference is 0.");
  const at16 = answerKey({ pairs: [[200, 1]], width: 16 }, wordAt);
  assert.deepEqual(
    at16.entries.map((entry) => entry.pair),
    ["1. CMP 200, 1: FLAGS = 0x0202, no status flag set."],
  );
  assert.equal(
    at16.entries[0].reasons[4],
    "SF = 0, since the 16-bit difference 0x00C7 has its top bit, bit 15, clear.",
  );
  assert.equal(at16.heading, "Answer key: Practice (16 bits)");
});
