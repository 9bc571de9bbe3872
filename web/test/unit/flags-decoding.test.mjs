// The panel's decoding against the words the program's flags model prints
// (the same words the processor's CMP leaves, as the native tests prove),
// and every jump against its definition worked out from the operands' own
// arithmetic, not from the bits.
import { test } from "node:test";
import assert from "node:assert/strict";
import { decodeFlags, ReportReader } from "../../src/flags-decoding.js";
import { jumpsByDefinition } from "../jumps-by-definition.mjs";

// [ui1, ui2, the word the model build prints for CMP ui1, ui2]
const words = [
  [5, 3, "0000001000000010"],
  [3, 5, "0000001010010011"],
  [7, 7, "0000001001000110"],
  [0, 0, "0000001001000110"],
  [0, 1, "0000001010010111"],
  [200, 1, "0000001000000010"],
  [255, 0, "0000001000000110"],
  [2147483648, 1, "0000101000010110"],
  [0, 4294967295, "0000001000010011"],
  [16, 1, "0000001000010110"],
  [1, 2147483648, "0000101010000011"],
  [2147483647, 4294967295, "0000101010000111"],
  [4294967295, 4294967295, "0000001001000110"],
  [128, 0, "0000001000000010"],
];

const signed = (n) => (n >= 2 ** 31 ? n - 2 ** 32 : n);

const report = (ui1, ui2, word) => ({ word, ui1, ui2, C: ui1 < ui2, Z: ui1 === ui2 });

for (const [ui1, ui2, word] of words) {
  test(`CMP ${ui1}, ${ui2}: the word taken apart`, () => {
    const decoded = decodeFlags(report(ui1, ui2, word));
    assert.equal(decoded.hex, "0x" + parseInt(word, 2).toString(16).padStart(4, "0"));
    assert.ok(decoded.summary.startsWith(`CMP ${ui1}, ${ui2} left FLAGS = ${decoded.hex}, in binary `),
      decoded.summary);
    assert.ok(decoded.summary.endsWith(word.match(/..../g).join(" ") + "."), decoded.summary);
    // Bit 15 first, each cell the word's digit, in its place.
    assert.deepEqual(decoded.bits.map((b) => b.bit), [...Array(16).keys()].map((n) => 15 - n));
    assert.equal(decoded.bits.map((b) => (b.set ? "1" : "0")).join(""), word);
    assert.equal(decoded.bits.map((b) => b.name).join(" "),
      "\u2013 \u2013 \u2013 \u2013 OF DF IF TF SF ZF \u2013 AF \u2013 PF 1 CF");
    // The named bits that are set, and no other.
    const named = { 0: "CF", 1: "the reserved bit 1", 2: "PF", 4: "AF", 6: "ZF", 7: "SF",
      8: "TF", 9: "IF", 10: "DF", 11: "OF" };
    const set = Object.entries(named).filter(([bit]) => word[15 - Number(bit)] === "1")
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
    assert.equal(decoded.readingsLine,
      `Read as unsigned, ${ui1} is ${relation(ui1, ui2, "below", "above")} ${ui2} (JA, JAE, JB, JBE); ` +
      `read as signed 32-bit numbers, ${signed(ui1)} is ` +
      `${relation(signed(ui1), signed(ui2), "less than", "greater than")} ${signed(ui2)} (JG, JGE, JL, JLE).`);
  });
}

// The program's report for 3 5, as it prints it.
const block = [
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
    assert.deepEqual(reports, [{ word: "0000001010010011", C: true, Z: false, ui1: 3, ui2: 5 }], `cut ${cut}`);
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
