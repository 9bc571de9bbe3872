// The panel's decoding against the words the program's flags model prints
// (the same words the processor's CMP leaves, as the native tests prove),
// and every jump against its definition worked out from the operands' own
// arithmetic, not from the bits.
import { test } from "node:test";
import assert from "node:assert/strict";
import {
  changedBits,
  decodeFlags,
  differenceOf,
  reasons,
  ReportReader,
  widthRows,
} from "../../src/flags-decoding.js";
import { jumpsByDefinition } from "../jumps-by-definition.mjs";
import { flagsWords, hexOf, wordsOf } from "../flags-words.mjs";

// [ui1, ui2, the word the model build prints for CMP ui1, ui2]
const words = flagsWords.map(({ ui1, ui2, at32 }) => [ui1, ui2, at32]);

const signed = (n) => (n >= 2 ** 31 ? n - 2 ** 32 : n);

const report = (ui1, ui2, word) => ({ word, ui1, ui2, C: ui1 < ui2, Z: ui1 === ui2 });

for (const [ui1, ui2, word] of words) {
  test(`CMP ${ui1}, ${ui2}: the word taken apart`, () => {
    const decoded = decodeFlags(report(ui1, ui2, word));
    assert.equal(decoded.hex, "0x" + hexOf(word));
    assert.ok(
      decoded.summary.startsWith(`CMP ${ui1}, ${ui2} left FLAGS = ${decoded.hex}, in binary `),
      decoded.summary,
    );
    assert.ok(decoded.summary.endsWith(word.match(/..../g).join(" ") + "."), decoded.summary);
    // Bit 15 first, each cell the word's digit, in its place.
    assert.deepEqual(
      decoded.bits.map((b) => b.bit),
      [...Array(16).keys()].map((n) => 15 - n),
    );
    assert.equal(decoded.bits.map((b) => (b.set ? "1" : "0")).join(""), word);
    assert.equal(
      decoded.bits.map((b) => b.name).join(" "),
      "\u2013 \u2013 \u2013 \u2013 OF DF IF TF SF ZF \u2013 AF \u2013 PF 1 CF",
    );
    // The named bits that are set, and no other.
    const named = {
      0: "CF",
      1: "the reserved bit 1",
      2: "PF",
      4: "AF",
      6: "ZF",
      7: "SF",
      8: "TF",
      9: "IF",
      10: "DF",
      11: "OF",
    };
    const set = Object.entries(named)
      .filter(([bit]) => word[15 - Number(bit)] === "1")
      .map(([, name]) => name);
    assert.equal(decoded.setLine, "Set: " + set.join(", ") + ". Every other bit is clear.");
    // The program's own jumps, as its outcome lines said.
    assert.match(decoded.takenLine, ui1 < ui2 ? /JC taken \(jb/ : /JNC taken \(jae/);
    assert.match(decoded.takenLine, ui1 === ui2 ? /JZ taken \(je/ : /JNZ taken \(jne/);
    // Every jump of the family.
    const expected = jumpsByDefinition(ui1, ui2);
    assert.deepEqual(Object.fromEntries(decoded.jumps.map((j) => [j.name, j.taken])), expected);
    // Both readings of the operands.
    const relation = (a, b, less, more) => (a < b ? less : a > b ? more : "equal to");
    assert.equal(
      decoded.readingsLine,
      `Read as unsigned, ${ui1} is ${relation(ui1, ui2, "below", "above")} ${ui2} (JA, JAE, JB, JBE); ` +
        `read as signed 32-bit numbers, ${signed(ui1)} is ` +
        `${relation(signed(ui1), signed(ui2), "less than", "greater than")} ${signed(ui2)} (JG, JGE, JL, JLE).`,
    );
  });
}

// The program's report for 3 5, as it prints it.
const block =
  [
    "Exam carry bit (position 0) and zero bit (position 6)",
    "Compare with conditional jumps of JC (JNC) and JZ (JNZ)",
    "The bits of FLAGS register are 0000001010010011",
    "------------------------------------",
    "The carry bit is set (C = 1)",
    "The fist operand 3 < the second operand 5",
    "The zero bit is clear (Z = 0)",
    "The fist operand 3 != the second operand 5",
  ].join("\n") + "\n";

test("the report reader completes a report at the zero outcome's operand line, however the text is cut", () => {
  for (const cut of [1, 7, 50, 200, block.length]) {
    const reader = new ReportReader();
    const reports = [];
    for (let at = 0; at < block.length; at += cut) {
      reports.push(...reader.feed(block.slice(at, at + cut)));
    }
    assert.deepEqual(
      reports,
      [{ word: "0000001010010011", C: true, Z: false, ui1: 3, ui2: 5, unread: false }],
      `cut ${cut}`,
    );
  }
});

test("the report reader completes nothing from a block cut short, or from lines out of order", () => {
  const cases = [
    block.slice(0, block.lastIndexOf("The fist")),
    // The operand line of the carry outcome alone does not complete it.
    block.split("\n").slice(0, 6).join("\n") + "\n",
    // No FLAGS line: outcome lines of their own are not a report.
    block.split("\n").slice(4).join("\n"),
    // The last line not yet ended.
    block.slice(0, -1),
  ];
  for (const text of cases) {
    assert.deepEqual(new ReportReader().feed(text), [], JSON.stringify(text));
  }
});

test("why each status bit is what it is, as a learner reads it", () => {
  assert.deepEqual(
    reasons(report(3, 5, "0000001010010011")).map((r) => r.text),
    [
      "CF = 1: 3 < 5 as unsigned numbers, so the subtraction borrows.",
      "PF = 0: the difference's low byte, 11111110, holds 7 bits set, an odd number.",
      "AF = 1: the low four bits, 3 \u2212 5, borrow out of bit 3 (bit 4 of first XOR second XOR difference is 1).",
      "ZF = 0: the difference is not 0: the operands differ.",
      "SF = 1: bit 31 of the difference is 1: read as a signed number it is negative (-2).",
      "OF = 0: as signed 32-bit numbers 3 \u2212 5 = -2, which fits in 32 bits.",
    ],
  );
  assert.deepEqual(
    reasons(report(2147483648, 1, "0000101000010110")).map((r) => r.text),
    [
      "CF = 0: 2147483648 \u2265 1 as unsigned numbers, so the subtraction does not borrow.",
      "PF = 1: the difference's low byte, 11111111, holds 8 bits set, an even number.",
      "AF = 1: the low four bits, 0 \u2212 1, borrow out of bit 3 (bit 4 of first XOR second XOR difference is 1).",
      "ZF = 0: the difference is not 0: the operands differ.",
      "SF = 0: bit 31 of the difference is 0: read as a signed number it is not negative (2147483647).",
      "OF = 1: as signed 32-bit numbers -2147483648 \u2212 1 = -2147483649, which does not fit in 32 bits: the result wraps.",
    ],
  );
  // A negative subtrahend in parentheses, as the widths' note writes it;
  // one bit set is one bit.
  assert.deepEqual(
    reasons(report(0, 4294967295, "0000001000010011"))
      .map((r) => r.text)
      .filter((t) => /^(PF|OF)/.test(t)),
    [
      "PF = 0: the difference's low byte, 00000001, holds 1 bit set, an odd number.",
      "OF = 0: as signed 32-bit numbers 0 \u2212 (-1) = 1, which fits in 32 bits.",
    ],
  );
  assert.deepEqual(
    reasons(report(7, 7, "0000001001000110"))
      .map((r) => r.text)
      .filter((t) => /^ZF/.test(t)),
    ["ZF = 1: the difference is 0: the operands are equal."],
  );
  // Every reason's bit is the word's, for every pair of the table.
  for (const [ui1, ui2, word] of words) {
    for (const { bit, value } of reasons(report(ui1, ui2, word))) {
      assert.equal(value, word[15 - bit] === "1", `${ui1} ${ui2} bit ${bit}`);
    }
  }
});

test("the difference CMP threw away", () => {
  const table = [
    [
      3,
      5,
      {
        hex: "0xFFFFFFFE",
        binary: "1111 1111 1111 1111 1111 1111 1111 1110",
        unsigned: 4294967294,
        signed: -2,
        lowByte: "11111110",
        lowByteOnes: 7,
        bit31: "1",
        borrowBit: 1,
      },
    ],
    [
      7,
      7,
      {
        hex: "0x00000000",
        binary: "0000 0000 0000 0000 0000 0000 0000 0000",
        unsigned: 0,
        signed: 0,
        lowByte: "00000000",
        lowByteOnes: 0,
        bit31: "0",
        borrowBit: 0,
      },
    ],
    [
      16,
      1,
      {
        hex: "0x0000000F",
        binary: "0000 0000 0000 0000 0000 0000 0000 1111",
        unsigned: 15,
        signed: 15,
        lowByte: "00001111",
        lowByteOnes: 4,
        bit31: "0",
        borrowBit: 1,
      },
    ],
  ];
  for (const [ui1, ui2, expected] of table) {
    const { value, ...rest } = differenceOf(ui1, ui2);
    assert.equal(value, expected.unsigned);
    assert.deepEqual(rest, expected, `${ui1} ${ui2}`);
  }
});

test("the same operands compared at 8, 16 and 32 bits", () => {
  // The words the model gives at each width (proven against the processor's
  // CMP on byte, word and doubleword registers by the native tests).
  const at = (ui1, ui2, widths) => {
    const row = wordsOf(ui1, ui2);
    return {
      ui1,
      ui2,
      word: row.at32,
      widths: Object.fromEntries(widths.map((w) => [w, row["at" + w]])),
    };
  };
  const rows = widthRows(at(200, 1, [8, 16]));
  assert.deepEqual(
    rows.map((r) => [r.width, r.a, r.b, r.difference, r.hex, r.bits.SF]),
    [
      [8, 200, 1, "0xC7", "0x0282", true],
      [16, 200, 1, "0x00C7", "0x0202", false],
      [32, 200, 1, "0x000000C7", "0x0202", false],
    ],
  );
  const wrapped = widthRows(at(256, 1, [8]));
  assert.deepEqual(
    wrapped.map((r) => [r.width, r.a, r.b, r.difference, r.bits.CF]),
    [
      [8, 0, 1, "0xFF", true],
      [32, 256, 1, "0x000000FF", false],
    ],
  );
});

test("the bits that changed between two words", () => {
  assert.deepEqual(changedBits("0000001000000010", "0000001010010011"), [7, 4, 0]);
  assert.deepEqual(changedBits("0000001001000110", "0000001001000110"), []);
  assert.deepEqual(changedBits("0000101000010110", "0000001000000010"), [11, 4, 2]);
});

test("a report after the input failed says that its operands were not read", () => {
  const reader = new ReportReader();
  assert.equal(reader.feed(block)[0].unread, false);
  reader.markInputFailed();
  assert.equal(reader.feed(block)[0].unread, true);
});

test("the jumps' names, their disassemblers' names and conditions, and the bits' names and titles, written out", () => {
  const decoded = decodeFlags(report(3, 5, "0000001010010011"));
  assert.deepEqual(
    decoded.jumps.map((j) => `${j.name} (${j.alias}): ${j.condition}`),
    [
      "JA (ja / jnbe): CF = 0 and ZF = 0",
      "JAE (jae / jnb / jnc): CF = 0",
      "JB (jb / jnae / jc): CF = 1",
      "JBE (jbe / jna): CF = 1 or ZF = 1",
      "JE (je / jz): ZF = 1",
      "JNE (jne / jnz): ZF = 0",
      "JG (jg / jnle): ZF = 0 and SF = OF",
      "JGE (jge / jnl): SF = OF",
      "JL (jl / jnge): SF \u2260 OF",
      "JLE (jle / jng): ZF = 1 or SF \u2260 OF",
      "JO (jo): OF = 1",
      "JNO (jno): OF = 0",
      "JS (js): SF = 1",
      "JNS (jns): SF = 0",
      "JP (jp / jpe): PF = 1",
      "JNP (jnp / jpo): PF = 0",
    ],
  );
  assert.deepEqual(
    decoded.bits.map((b) => b.title),
    [
      "reserved or system bit",
      "reserved or system bit",
      "reserved or system bit",
      "reserved or system bit",
      "overflow",
      "direction",
      "interrupt enable",
      "trap",
      "sign",
      "zero",
      "reserved or system bit",
      "auxiliary carry",
      "reserved or system bit",
      "parity",
      "reserved, always 1",
      "carry",
    ],
  );
});
