// Practice: links, made sets, a prediction checked against the program's
// word, the score and the end, with the texts written out.
import { test } from "node:test";
import assert from "node:assert/strict";
import { PracticeScore, checkPrediction, madeSet, practiceFromHash, practiceLink, printedSet } from "../../src/practice.js";

const binary = (hex) => parseInt(hex, 16).toString(2).padStart(16, "0");
const report = (ui1, ui2, word, word8 = word, word16 = word) => ({
  ui1, ui2, word: binary(word), widths: { 8: binary(word8), 16: binary(word16) },
});

test("practice links: pairs as lines, encoded as a #keys= link's keys, and a width", () => {
  const table = [
    ["#practice=3%205%0A200%201%0A", { pairs: [[3, 5], [200, 1]], width: 32, problem: null }],
    ["#practice=3%205%0A200%201%0A&width=8", { pairs: [[3, 5], [200, 1]], width: 8, problem: null }],
    ["#practice=", { pairs: [], width: 32, problem: null }],
    ["#practice=&width=16", { pairs: [], width: 16, problem: null }],
    ["#practice=300%201%0A&width=8",
      { pairs: [], width: 8, problem: "The practice link's line \"300 1\" is not two numbers of 8 bits." }],
    ["#practice=abc", { pairs: [], width: 32, problem: "The practice link's line \"abc\" is not two numbers of 32 bits." }],
    ["#practice=%E0%A4%A", { pairs: [], width: 32, problem: "The practice link's pairs are not valid percent-encoding." }],
    ["#keys=3%205%0A", null],
  ];
  for (const [hash, expected] of table) {
    assert.deepEqual(practiceFromHash(hash), expected, hash);
  }
  assert.equal(practiceLink("https://x/index.html#keys=1", [[3, 5], [200, 1]]),
    "https://x/index.html#practice=3%205%0A200%201%0A");
  assert.equal(practiceLink("https://x/index.html", [[3, 5]], 8), "https://x/index.html#practice=3%205%0A&width=8");
  assert.deepEqual(practiceFromHash(practiceLink("", [[7, 7], [0, 4294967295]], 32).slice(0)).pairs,
    [[7, 7], [0, 4294967295]]);
});

// The flags worked out from the operands' own arithmetic at `width`, as a
// check of the made sets' aim, not of the words.
function flagsOf(a, b, width) {
  const mask = 2 ** width;
  const d = (((a - b) % mask) + mask) % mask;
  const signed = (n) => (n >= mask / 2 ? n - mask : n);
  const exact = signed(a) - signed(b);
  const ones = [...(d & 255).toString(2)].filter((c) => c === "1").length;
  return {
    CF: a < b, PF: ones % 2 === 0, AF: (a & 15) < (b & 15), ZF: d === 0, SF: d >= mask / 2,
    OF: exact < -(mask / 2) || exact >= mask / 2,
  };
}

for (const width of [8, 16, 32]) {
  test(`a made set at ${width} bits shows each status flag set and clear`, () => {
    for (let seed = 1; seed <= 50; ++seed) {
      let state = seed;
      const random = () => ((state = (state * 48271) % 2147483647) / 2147483647);
      const pairs = madeSet(width, random);
      assert.ok(pairs.every(([a, b]) => a < 2 ** width && b < 2 ** width), JSON.stringify(pairs));
      for (const name of ["CF", "PF", "AF", "ZF", "SF", "OF"]) {
        const values = new Set(pairs.map(([a, b]) => flagsOf(a, b, width)[name]));
        assert.equal(values.size, 2, `${name} at ${width} bits in ${JSON.stringify(pairs)}`);
      }
    }
  });
}

test("a prediction checked: each flag right or wrong, the right value and the panel's reason", () => {
  const checked = checkPrediction(report(3, 5, "0293"), 32, { CF: true, PF: false, AF: true, ZF: false, SF: false, OF: false });
  assert.equal(checked.right, 5);
  assert.deepEqual(checked.marks.map((mark) => mark.text), [
    "CF: you said 1, right.",
    "PF: you said 0, right.",
    "AF: you said 1, right.",
    "ZF: you said 0, right.",
    "SF: you said 0, wrong: it is 1. SF = 1: bit 31 of the difference is 1: read as a signed number it is negative (-2).",
    "OF: you said 0, right.",
  ]);
  // At 8 bits the truth is the 8-bit word, and the reason the 8-bit CMP's.
  const narrow = checkPrediction(report(200, 1, "0202", "0282", "0202"), 8, {});
  assert.deepEqual(narrow.marks.filter((mark) => !mark.right).map((mark) => mark.text), [
    "SF: you said 0, wrong: it is 1. SF = 1, since the 8-bit difference 0xC7 has its top bit, bit 7, set.",
  ]);
  assert.equal(checkPrediction(report(200, 1, "0202", "0282", "0202"), 32, {}).right, 6);
});

test("the score counts flags, and the end names the flags missed most and links the missed pairs", () => {
  const score = new PracticeScore();
  score.add(checkPrediction(report(3, 5, "0293"), 32, { CF: true, AF: true, SF: true }));
  score.add(checkPrediction(report(7, 7, "0246"), 32, { ZF: true }));
  assert.equal(score.line(), "11 of 12 right");
  score.add(checkPrediction(report(2147483648, 1, "0a16"), 32, { PF: true, AF: true }));
  assert.equal(score.line(), "16 of 18 right");
  assert.deepEqual(score.summary("https://x/index.html", 32), {
    lines: ["Done: 16 of 18 right.", "Missed most: PF, OF (1 time each)."],
    again: "https://x/index.html#practice=7%207%0A2147483648%201%0A",
  });
  const perfect = new PracticeScore();
  perfect.add(checkPrediction(report(5, 3, "0202"), 32, {}));
  assert.deepEqual(perfect.summary("https://x/", 32), { lines: ["Done: 6 of 6 right.", "Every flag right."], again: null });
});

test("a printed set: a worksheet of empty boxes, and an answer key with the words, the flags and the reasons", () => {
  // The words the program's flags model gives, as the page asks it.
  const words = { "32 3 5": "0293", "32 7 7": "0246", "8 3 5": "0293", "16 3 5": "0293", "8 7 7": "0246", "16 7 7": "0246" };
  const wordAt = (width, a, b) => binary(words[`${width} ${a} ${b}`]);
  const printed = printedSet([[3, 5], [7, 7]], 32, wordAt);
  assert.equal(printed.worksheetHeading, "Worksheet: tick the status flags each CMP sets (32 bits)");
  assert.deepEqual(printed.worksheet, [
    { pair: "1. CMP 3, 5", boxes: "CF \u2610  PF \u2610  AF \u2610  ZF \u2610  SF \u2610  OF \u2610" },
    { pair: "2. CMP 7, 7", boxes: "CF \u2610  PF \u2610  AF \u2610  ZF \u2610  SF \u2610  OF \u2610" },
  ]);
  assert.equal(printed.keyHeading, "Answer key (32 bits)");
  assert.deepEqual(printed.key.map((entry) => entry.pair), [
    "1. CMP 3, 5: FLAGS = 0x0293, set: CF, AF, SF.",
    "2. CMP 7, 7: FLAGS = 0x0246, set: PF, ZF.",
  ]);
  assert.equal(printed.key[0].reasons[0], "CF = 1: 3 < 5 as unsigned numbers, so the subtraction borrows.");
  assert.equal(printed.key[1].reasons.length, 6);
});
