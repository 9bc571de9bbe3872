// Every line, cell and mark the panel and the handout show, read as the
// learner would read them, for pairs chosen to tell the marks apart. The
// words are those the program's flags model prints at each width; the
// expected texts are written out here, worked by hand from the operands.
import { test } from "node:test";
import assert from "node:assert/strict";
import { describePanel, flipWord, instructionsAt, listingText } from "../../src/panel-text.js";
import { handoutLines, pairsTakenApart } from "../../src/handout.js";
import { flagsWords, hexOf } from "../flags-words.mjs";

const binary = (hex) => parseInt(hex, 16).toString(2).padStart(16, "0");

// A report as the page reads it from the program, with the words the model
// gives at 8 and 16 bits.
const report = (ui1, ui2, word, word8 = word, word16 = word, unread = false) => ({
  ui1,
  ui2,
  word: binary(word),
  C: ui1 < ui2,
  Z: ui1 === ui2,
  unread,
  widths: { 8: binary(word8), 16: binary(word16) },
});

const fiveThree = report(5, 3, "0202");
const threeFive = report(3, 5, "0293");
const sevenSeven = report(7, 7, "0246");

// Where a mark stands in the sixteen cells, bit 15 first.
const marked = (said, mark) =>
  [...said.high, ...said.low].filter((cell) => cell.marks.includes(mark)).map((cell) => cell.bit);

test("a pair's cells: values, names and the set mark in their places", () => {
  const said = describePanel({ report: threeFive });
  assert.equal([...said.high, ...said.low].map((cell) => cell.value).join(""), "0000001010010011");
  assert.equal(
    [...said.high, ...said.low].map((cell) => cell.name).join(" "),
    "\u2013 \u2013 \u2013 \u2013 OF DF IF TF SF ZF \u2013 AF \u2013 PF 1 CF",
  );
  assert.deepEqual(marked(said, "set"), [9, 7, 4, 1, 0]);
  assert.deepEqual(marked(said, "changed"), []);
  assert.deepEqual(marked(said, "flipped"), []);
  // Only the six status bits can be flipped.
  assert.deepEqual(
    [...said.high, ...said.low].filter((cell) => cell.flippable).map((cell) => cell.bit),
    [11, 7, 6, 4, 2, 0],
  );
  assert.equal(said.low[7].label, "CF: 1, set; flip it");
  assert.equal(said.high[6].label, "1, set"); // IF
  assert.equal(said.summary, "CMP 3, 5 left FLAGS = 0x0293, in binary 0000 0010 1001 0011.");
  assert.equal(said.setLine, "Set: CF, the reserved bit 1, AF, SF, IF. Every other bit is clear.");
  assert.equal(said.changed, "The first pair of the session.");
  assert.equal(said.whatIf, null);
});

test("what changed since the previous pair, and only there", () => {
  const said = describePanel({ report: threeFive, previous: sevenSeven });
  assert.equal(
    said.changed,
    "Changed since the previous pair (7, 7): bit 7 (SF), bit 6 (ZF), bit 4 (AF), bit 2 (PF), bit 0 (CF).",
  );
  assert.deepEqual(marked(said, "changed"), [7, 6, 4, 2, 0]);
  assert.equal(said.low[1].label, "ZF: 0, clear, changed since the previous pair; flip it");
  assert.equal(
    describePanel({ report: threeFive, previous: threeFive }).changed,
    "Changed since the previous pair (3, 5): nothing.",
  );
});

// From a word with every status bit clear, each status bit flipped alone:
// the bit on its own in its place, its cell flipped and set, the word the
// what-if's; flipped back, the word is CMP's again.
const flips = [
  [0, "CF", "0x0203", ["JA", "JAE", "JB", "JBE"]],
  [2, "PF", "0x0206", ["JP", "JNP"]],
  [4, "AF", "0x0212", []],
  [6, "ZF", "0x0242", ["JA", "JBE", "JE", "JNE", "JG", "JLE"]],
  [7, "SF", "0x0282", ["JG", "JGE", "JL", "JLE", "JS", "JNS"]],
  [11, "OF", "0x0A02", ["JG", "JGE", "JL", "JLE", "JO", "JNO"]],
];

for (const [bit, name, word, changedJumps] of flips) {
  test(`what-if: ${name} flipped alone, then back`, () => {
    const said = describePanel({ report: fiveThree, flips: new Set([bit]) });
    assert.deepEqual(marked(said, "flipped"), [bit]);
    assert.deepEqual(
      marked(said, "set"),
      [9, bit, 1].sort((x, y) => y - x),
    );
    const cell = [...said.high, ...said.low].find((c) => c.bit === bit);
    assert.equal(cell.value, "1");
    assert.equal(cell.pressed, true);
    assert.equal(cell.label, `${name}: 1, set, flipped in the what-if; flip it`);
    assert.equal(
      said.summary,
      `What-if: FLAGS = ${word}, in binary ${binary(word.slice(2)).match(/.{4}/g).join(" ")}, ` +
        "where CMP 5, 3 left 0x0202.",
    );
    const setInOrder = { CF: "CF, the reserved bit 1, IF", OF: "the reserved bit 1, IF, OF" };
    assert.equal(
      said.setLine,
      `Set: ${setInOrder[name] || `the reserved bit 1, ${name}, IF`}. ` +
        "Every other bit is clear.",
    );
    assert.equal(
      said.whatIf,
      `What if ${name} were flipped? This is not what CMP left: the word, its ` +
        "bits and the jumps below follow the bits as you set them, and the jumps marked changed would go " +
        "the other way.",
    );
    assert.deepEqual(
      said.jumps.filter((jump) => jump.changed).map((jump) => jump.jump.split(" ")[0]),
      changedJumps,
    );
    for (const jump of said.jumps) {
      assert.equal(
        jump.here,
        (jump.taken ? "taken" : "not taken") + (jump.changed ? " (what-if: changed)" : ""),
      );
    }
    const back = describePanel({ report: fiveThree, flips: new Set() });
    assert.equal(back.summary, "CMP 5, 3 left FLAGS = 0x0202, in binary 0000 0010 0000 0010.");
    assert.deepEqual(marked(back, "flipped"), []);
    assert.deepEqual(marked(back, "set"), [9, 1]);
  });
}

test("what-if: two bits flipped, and bits that are not status bits stay as CMP left them", () => {
  const said = describePanel({ report: threeFive, flips: new Set([0, 11, 1, 8, 9, 10]) });
  assert.deepEqual(marked(said, "flipped"), [11, 0]);
  assert.equal([...said.high, ...said.low].map((cell) => cell.value).join(""), "0000101010010010");
  assert.match(said.whatIf, /^What if OF and CF were each flipped\?/);
  assert.equal(flipWord("0000001010010011", new Set([0, 11])), "0000101010010010");
});

test("the difference: its digits, the sign and low-byte marks, and the low nibbles for AF", () => {
  const said = describePanel({ report: threeFive });
  assert.equal(said.difference, "3 \u2212 5 = 0xFFFFFFFE: 4294967294 as unsigned, -2 as signed.");
  assert.equal(said.digits.map((d) => d.digit).join(""), "11111111111111111111111111111110");
  assert.deepEqual(
    said.digits.filter((d) => d.marks.includes("sign")).map((d) => d.bit),
    [31],
  );
  assert.deepEqual(
    said.digits.filter((d) => d.marks.includes("low-byte")).map((d) => d.bit),
    [7, 6, 5, 4, 3, 2, 1, 0],
  );
  assert.equal(said.digits.filter((d) => d.marks.length > 0).length, 9);
  assert.equal(
    said.nibbles,
    "AF looks at the low four bits alone: 3 \u2212 5, in binary 0011 \u2212 0101, borrows out of bit 3.",
  );
});

// The low nibbles decide AF, not the difference's bit 4: 16 - 1 = 0x0F has
// a 0 there and borrows.
const nibbles = [
  [16, 1, "0216", "0 \u2212 1, in binary 0000 \u2212 0001, borrows out of bit 3."],
  [7, 7, "0246", "7 \u2212 7, in binary 0111 \u2212 0111, does not borrow out of bit 3."],
  [8, 0, "0202", "8 \u2212 0, in binary 1000 \u2212 0000, does not borrow out of bit 3."],
  [200, 1, "0202", "8 \u2212 1, in binary 1000 \u2212 0001, does not borrow out of bit 3."],
];

// The AF reason in full: where bit 3 and bit 4 of first XOR second XOR
// difference differ (200 - 1), and where the nibbles are equal or one is 0.
const afReasons = {
  "16 1":
    "AF = 1: the low four bits, 0 \u2212 1, borrow out of bit 3 (bit 4 of first XOR second XOR difference is 1).",
  "7 7":
    "AF = 0: the low four bits, 7 \u2212 7, do not borrow out of bit 3 (bit 4 of first XOR second XOR difference is 0).",
  "8 0":
    "AF = 0: the low four bits, 8 \u2212 0, do not borrow out of bit 3 (bit 4 of first XOR second XOR difference is 0).",
  "200 1":
    "AF = 0: the low four bits, 8 \u2212 1, do not borrow out of bit 3 (bit 4 of first XOR second XOR difference is 0).",
};

for (const [ui1, ui2, word, nibbleLine] of nibbles) {
  test(`AF for ${ui1}, ${ui2}: the low nibbles' subtraction`, () => {
    const said = describePanel({ report: report(ui1, ui2, word) });
    assert.equal(said.nibbles, "AF looks at the low four bits alone: " + nibbleLine);
    assert.equal(said.reasons[2], afReasons[`${ui1} ${ui2}`]);
  });
}

// [ui1, ui2, the words at 32, 8 and 16 bits, the cells of the 8- and
// 16-bit rows that differ from the 32-bit row's, the note]
const widths = [
  [
    200,
    1,
    "0202",
    "0282",
    "0202",
    [["SF"], []],
    "At 8 bits CMP compares 200 and 1, the same numbers as at 32 bits but in 8 bits: SF = 1, since " +
      "the 8-bit difference 0xC7 has its top bit, bit 7, set. The 32-bit CMP leaves SF = 0, since the " +
      "32-bit difference 0x000000C7 has its top bit, bit 31, clear.",
  ],
  [
    65535,
    65536,
    "0287",
    "0286",
    "0286",
    [["CF"], ["CF"]],
    "At 8 bits CMP compares 255 and 0, the low 8 bits of 65535 and 65536: CF = 0, since 255 \u2265 0. " +
      "At 16 bits CMP compares 65535 and 0, the low 16 bits of 65535 and 65536: CF = 0, since " +
      "65535 \u2265 0. The 32-bit CMP leaves CF = 1, since 65535 < 65536.",
  ],
  [
    70000,
    1000,
    "0216",
    "0A97",
    "0216",
    [["CF", "SF", "OF"], []],
    "At 8 bits CMP compares 112 and 232, the low 8 bits of 70000 and 1000: CF = 1, since 112 < 232; " +
      "SF = 1, since the 8-bit difference 0x88 has its top bit, bit 7, set; OF = 1, since as signed " +
      "8-bit numbers 112 \u2212 (-24) = 136, which does not fit in 8 bits. The 32-bit CMP leaves CF = 0, " +
      "since 70000 \u2265 1000; SF = 0, since the 32-bit difference 0x00010D88 has its top bit, bit 31, " +
      "clear; OF = 0, since as signed 32-bit numbers 70000 \u2212 1000 = 69000, which fits in 32 bits.",
  ],
  [
    3,
    5,
    "0293",
    "0293",
    "0293",
    [[], []],
    "At 8 and 16 bits the status bits are the same as at 32.",
  ],
];

for (const [ui1, ui2, word, word8, word16, differs, note] of widths) {
  test(`CMP ${ui1}, ${ui2} at 8, 16 and 32 bits: the rows, the differing cells and the note`, () => {
    const said = describePanel({ report: report(ui1, ui2, word, word8, word16) });
    assert.deepEqual(
      said.widths.rows.map((row) => [row.label, row.word]),
      [
        ["8 bits", "0x" + word8],
        ["16 bits", "0x" + word16],
        ["32 bits", "0x" + word],
      ],
    );
    const rowsDiffer = said.widths.rows.map((row) =>
      row.cells.filter((c) => c.differs).map((c) => c.text.slice(0, 2)),
    );
    assert.deepEqual(rowsDiffer, [...differs, []]);
    assert.equal(said.widths.note, note);
  });
}

test("the 32-bit row compares the operands as unsigned numbers", () => {
  // At 8 and 16 bits 0 - 1 borrows: 0x0297.
  const said = describePanel({ report: report(2147483648, 1, "0A16", "0297", "0297") });
  assert.deepEqual(
    said.widths.rows.map((row) => row.operands),
    ["0 \u2212 1", "0 \u2212 1", "2147483648 \u2212 1"],
  );
});

test("the rows' operands and differences are what each width's CMP compares", () => {
  const said = describePanel({ report: report(70000, 1000, "0216", "0A97", "0216") });
  assert.deepEqual(
    said.widths.rows.map((row) => [row.operands, row.difference]),
    [
      ["112 \u2212 232", "0x88"],
      ["4464 \u2212 1000", "0x0D88"],
      ["70000 \u2212 1000", "0x00010D88"],
    ],
  );
  assert.equal(
    said.widths.rows[0].cells.map((cell) => cell.text).join(" "),
    "CF=1 PF=1 AF=1 ZF=0 SF=1 OF=1",
  );
});

test("why SF \u2260 OF means less: the pair at hand, and an overflowing pair", () => {
  const general =
    "JL, JGE, JG and JLE read \u201cless\u201d as SF \u2260 OF. SF is the sign of the " +
    "difference as it wrapped to 32 bits, and OF says that the wrap changed that sign; so SF \u2260 OF " +
    "exactly when the true signed difference is negative.";
  const overflow =
    "Where the subtraction overflows, SF alone would be wrong: CMP 2147483648, 1 " +
    "subtracts 1 from \u22122147483648; the true difference, \u22122147483649, wraps to 2147483647, " +
    "whose sign bit is clear (SF = 0), but OF = 1, so SF \u2260 OF and JL is taken: \u22122147483648 " +
    "is less than 1.";
  assert.deepEqual(describePanel({ report: threeFive }).signed, [
    general,
    "Here 3 \u2212 5 = -2: SF = 1 and OF = 0, so SF \u2260 OF, and 3 is less than 5 as signed numbers.",
    overflow,
  ]);
  assert.deepEqual(describePanel({ report: report(2147483648, 1, "0A16") }).signed, [
    general,
    "Here -2147483648 \u2212 1 = -2147483649: SF = 0 and OF = 1, so SF \u2260 OF, and -2147483648 is " +
      "less than 1 as signed numbers.",
    overflow,
  ]);
  assert.equal(
    describePanel({ report: sevenSeven }).signed[1],
    "Here 7 \u2212 7 = 0: SF = 0 and OF = 0, so SF = OF, and 7 is not less than 7 as signed numbers.",
  );
  assert.equal(
    describePanel({ report: report(1, 4294967295, "0213") }).signed[1],
    "Here 1 \u2212 (-1) = 2: SF = 0 and OF = 0, so SF = OF, and 1 is not less than -1 as signed numbers.",
  );
});

test("the jumps CMP left, each with its condition", () => {
  const said = describePanel({ report: threeFive });
  assert.deepEqual(
    said.jumps.filter((jump) => jump.taken).map((jump) => jump.jump),
    [
      "JB (jb / jnae / jc)",
      "JBE (jbe / jna)",
      "JNE (jne / jnz)",
      "JL (jl / jnge)",
      "JLE (jle / jng)",
      "JNO (jno)",
      "JS (js)",
      "JNP (jnp / jpo)",
    ],
  );
  assert.equal(said.jumps[0].condition, "CF = 0 and ZF = 0");
  assert.equal(said.jumps[8].condition, "SF \u2260 OF");
  assert.equal(
    said.jumps.some((jump) => jump.changed),
    false,
  );
});

test("the handout: a printed pair has the difference, what changed, the widths and the jumps", () => {
  const twoHundred = report(200, 1, "0202", "0282", "0202");
  const said = describePanel({ report: twoHundred, previous: threeFive });
  assert.deepEqual(handoutLines(twoHundred, said), [
    { heading: "CMP 200, 1" },
    { text: "CMP 200, 1 left FLAGS = 0x0202, in binary 0000 0010 0000 0010." },
    { text: "Changed since the previous pair (3, 5): bit 7 (SF), bit 4 (AF), bit 0 (CF)." },
    {
      text: "The difference CMP threw away: 200 \u2212 1 = 0x000000C7: 199 as unsigned, 199 as signed.",
    },
    {
      text: "AF looks at the low four bits alone: 8 \u2212 1, in binary 1000 \u2212 0001, does not borrow out of bit 3.",
    },
    { list: said.reasons },
    {
      list: [
        "CMP at 8 bits: 200 \u2212 1, difference 0xC7, FLAGS 0x0282, CF=0 PF=0 AF=0 ZF=0 SF=1 OF=0",
        "CMP at 16 bits: 200 \u2212 1, difference 0x00C7, FLAGS 0x0202, CF=0 PF=0 AF=0 ZF=0 SF=0 OF=0",
        "CMP at 32 bits: 200 \u2212 1, difference 0x000000C7, FLAGS 0x0202, CF=0 PF=0 AF=0 ZF=0 SF=0 OF=0",
      ],
    },
    { text: said.widths.note },
    {
      text: "The program's jumps: JNC taken (jae: the carry bit is clear); JNZ taken (jne: the zero bit is clear).",
    },
    { text: "Taken of the whole family: JA, JAE, JNE, JG, JGE, JNO, JNS, JNP." },
  ]);
  assert.match(said.widths.note, /^At 8 bits CMP compares 200 and 1/);
  const failed = report(3, 5, "0293", "0293", "0293", true);
  const unread = handoutLines(failed, describePanel({ report: failed }));
  assert.equal(
    unread[2].text,
    "The operands could not both be read: this compares what the failed reads left in them.",
  );
  // A pair's one note on odd input is printed.
  const noted = { ...threeFive, notes: ["-1 was read as 4294967295."] };
  assert.deepEqual(handoutLines(noted, describePanel({ report: noted }))[2], {
    text: "-1 was read as 4294967295.",
  });
});

test("the handout's pairs: none, some, and fewer kept than the session compared", () => {
  assert.equal(pairsTakenApart([], 0), null, "no heading over nothing");
  const kept = [
    { report: threeFive, previous: null },
    { report: sevenSeven, previous: threeFive },
  ];
  const two = pairsTakenApart(kept, 2);
  assert.equal(two.heading, "Each comparison taken apart");
  assert.equal(two.count, null);
  assert.deepEqual(
    two.pairs.map((lines) => lines[0].heading),
    ["CMP 3, 5", "CMP 7, 7"],
  );
  assert.equal(
    pairsTakenApart(kept, 250).count,
    "The session compared 250 pairs; the last 2 are taken apart here.",
  );
});

// ARM64's NZCV for every pair of the table, whose values the native tests
// check against cmp w and mrs nzcv under qemu-aarch64, as the flags unit's
// model gives it to the page.
const armPairs = flagsWords.map(({ ui1, ui2, at32, nzcv }) => [
  ui1,
  ui2,
  hexOf(at32),
  parseInt(nzcv, 2),
  nzcv,
]);

for (const [ui1, ui2, word, nzcv, bits] of armPairs) {
  test(`ARM64 beside x86 for ${ui1}, ${ui2}: NZCV = ${bits}, every condition as its x86 jump`, () => {
    const said = describePanel({ report: { ...report(ui1, ui2, word), nzcv } });
    assert.equal(
      said.arm.summary,
      `ARM64's cmp w0, w1, with w0 = ${ui1} and w1 = ${ui2}, leaves NZCV = ${bits}.`,
    );
    assert.deepEqual(
      said.arm.conditions.map((c) => c.branch),
      [
        "b.eq",
        "b.ne",
        "b.hs / b.cs",
        "b.lo / b.cc",
        "b.mi",
        "b.pl",
        "b.vs",
        "b.vc",
        "b.hi",
        "b.ls",
        "b.ge",
        "b.lt",
        "b.gt",
        "b.le",
      ],
    );
    for (const c of said.arm.conditions) {
      assert.equal(c.taken, c.x86Taken, `${c.branch} and ${c.x86}`);
      assert.equal(
        c.here,
        `${c.taken ? "taken" : "not taken"}, as ${c.x86} is ${c.taken ? "taken" : "not taken"}`,
      );
    }
  });
}

test("ARM64's bits for 3, 5, each with its reason, C as the inverse of CF", () => {
  const said = describePanel({ report: { ...threeFive, nzcv: 0b1000 } });
  assert.deepEqual(said.arm.reasons, [
    "N = 1: bit 31 of the difference, 0xFFFFFFFE, is 1, as x86's SF.",
    "Z = 0: the difference is not 0, as x86's ZF.",
    "C = 0: 3 < 5 as unsigned numbers, so the subtraction borrows; on ARM C = 1 means no borrow, " +
      "so C is the inverse of x86's CF, which is 1 here.",
    "V = 0: the signed subtraction fits in 32 bits, as x86's OF.",
  ]);
  assert.deepEqual(
    said.arm.conditions.filter((c) => c.taken).map((c) => `${c.branch} ${c.condition} ${c.x86}`),
    [
      "b.ne Z = 0 jne",
      "b.lo / b.cc C = 0 jb",
      "b.mi N = 1 js",
      "b.vc V = 0 jno",
      "b.ls C = 0 or Z = 1 jbe",
      "b.lt N \u2260 V jl",
      "b.le Z = 1 or N \u2260 V jle",
    ],
  );
  assert.equal(describePanel({ report: threeFive }).arm, null, "no NZCV, no ARM section");
});

test("the listing for 3, 5: the operands, cmp, pushfw and pop dx, and the jumps taken", () => {
  const said = describePanel({ report: threeFive });
  assert.equal(
    listingText(said.instructions.lines),
    [
      "        mov eax, 3          # the first operand",
      "        mov ebx, 5          # the second operand",
      "        cmp eax, ebx        # eax \u2212 ebx: the difference is thrown away, FLAGS kept",
      "        pushfw              # FLAGS' low 16 bits onto the stack: 2 bytes",
      "        pop dx              # dx = 0x0293, the word shown; the stack as it was",
      "        cmp eax, ebx        # compared afresh before the carry jumps",
      "        jc carry_set        # taken: CF = 1",
      "        jnc carry_clear     # not reached: jc jumped past it",
      'carry_set:                  # prints "The carry bit is set (C = 1)"',
      "        jmp carry_done",
      'carry_clear:                # prints "The carry bit is clear (C = 0)"',
      "carry_done:",
      "        cmp eax, ebx        # and afresh before the zero jumps",
      "        jz zero_set         # not taken: ZF = 0",
      "        jnz zero_clear      # taken: ZF = 0",
      'zero_set:                   # prints "The zero bit is set (Z = 1)"',
      "        jmp zero_done",
      'zero_clear:                 # prints "The zero bit is clear (Z = 0)"',
      "zero_done:",
      "",
    ].join("\n"),
  );
  const marks = (lines) =>
    lines.filter((line) => line.jump !== null).map((line) => `${line.code} ${line.jump}`);
  assert.deepEqual(marks(said.instructions.lines), [
    "jc carry_set taken",
    "jnc carry_clear not reached",
    "carry_set: reached",
    "carry_clear: not reached",
    "jz zero_set not taken",
    "jnz zero_clear taken",
    "zero_set: not reached",
    "zero_clear: reached",
  ]);
  assert.match(said.instructions.note, /^This listing runs as shown: GNU as assembles it/);
  assert.match(
    said.instructions.note,
    /captureFlags compares and then pushes and pops FLAGS into a register the compiler picks/,
  );
  assert.deepEqual(
    describePanel({ report: sevenSeven })
      .instructions.lines.filter((line) => /^j[cz]? |^jn/.test(line.code))
      .map((line) => `${line.code}: ${line.comment}`),
    [
      "jc carry_set: not taken: CF = 0",
      "jnc carry_clear: taken: CF = 0",
      "jz zero_set: taken: ZF = 1",
      "jnz zero_clear: not reached: jz jumped past it",
    ],
  );
  assert.deepEqual(marks(describePanel({ report: sevenSeven }).instructions.lines), [
    "jc carry_set not taken",
    "jnc carry_clear taken",
    "carry_set: not reached",
    "carry_clear: reached",
    "jz zero_set taken",
    "jnz zero_clear not reached",
    "zero_set: reached",
    "zero_clear: not reached",
  ]);
  // At 8 bits 256 - 1 is 0 - 1, which borrows: the 8-bit word decides.
  const at8 = instructionsAt(report(256, 1, "0202", "0297", "0202"), 8);
  assert.deepEqual(
    at8.lines.slice(2, 5).map((line) => `${line.code} # ${line.comment}`),
    [
      "cmp al, bl # al \u2212 bl: the difference is thrown away, FLAGS kept",
      "pushfw # FLAGS' low 16 bits onto the stack: 2 bytes",
      "pop dx # dx = 0x0297, the word shown; the stack as it was",
    ],
  );
  assert.deepEqual(
    marks(at8.lines).filter((mark) => mark.startsWith("j")),
    [
      "jc carry_set taken",
      "jnc carry_clear not reached",
      "jz zero_set not taken",
      "jnz zero_clear taken",
    ],
  );
  assert.deepEqual(
    describePanel({ report: report(200, 1, "0202", "0282", "0202") }).widths.rows.map(
      (row) => row.instruction,
    ),
    ["cmp al, bl", "cmp ax, bx", "cmp eax, ebx"],
  );
});
