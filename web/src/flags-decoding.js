// A FLAGS word taken apart, from the report the program printed: its bits
// with their names, the jumps the program took, the comparison read as
// unsigned and as signed, and every conditional jump with its condition and
// whether it is taken. Pure: text in, what the panel shows out.

// The named bits of the word's low 12, by position.
export const bitNames = {
  0: ["CF", "carry"],
  1: ["1", "reserved, always 1"],
  2: ["PF", "parity"],
  4: ["AF", "auxiliary carry"],
  6: ["ZF", "zero"],
  7: ["SF", "sign"],
  8: ["TF", "trap"],
  9: ["IF", "interrupt enable"],
  10: ["DF", "direction"],
  11: ["OF", "overflow"],
};

// Each conditional jump, the disassemblers' names for it, its condition on
// the bits, and that condition as a test of the named bits.
export const jumps = [
  ["JA", "ja / jnbe", "CF = 0 and ZF = 0", (f) => !f.CF && !f.ZF],
  ["JAE", "jae / jnb / jnc", "CF = 0", (f) => !f.CF],
  ["JB", "jb / jnae / jc", "CF = 1", (f) => f.CF],
  ["JBE", "jbe / jna", "CF = 1 or ZF = 1", (f) => f.CF || f.ZF],
  ["JE", "je / jz", "ZF = 1", (f) => f.ZF],
  ["JNE", "jne / jnz", "ZF = 0", (f) => !f.ZF],
  ["JG", "jg / jnle", "ZF = 0 and SF = OF", (f) => !f.ZF && f.SF === f.OF],
  ["JGE", "jge / jnl", "SF = OF", (f) => f.SF === f.OF],
  ["JL", "jl / jnge", "SF \u2260 OF", (f) => f.SF !== f.OF],
  ["JLE", "jle / jng", "ZF = 1 or SF \u2260 OF", (f) => f.ZF || f.SF !== f.OF],
  ["JO", "jo", "OF = 1", (f) => f.OF],
  ["JNO", "jno", "OF = 0", (f) => !f.OF],
  ["JS", "js", "SF = 1", (f) => f.SF],
  ["JNS", "jns", "SF = 0", (f) => !f.SF],
  ["JP", "jp / jpe", "PF = 1", (f) => f.PF],
  ["JNP", "jnp / jpo", "PF = 0", (f) => !f.PF],
];

// Reads the program's output lines back into reports: the FLAGS line, the
// two outcome lines and the operand line after the zero outcome. Only the
// program's own output may be given to it, never typed keys.
export class ReportReader {
  constructor() {
    this.report = {};
    this.open = "";
    this.inputFailed = false;
  }

  // The program could not read its operands: the report that follows
  // compares what the failed reads left in them. It stays so, since the
  // program never clears its input.
  markInputFailed() {
    this.inputFailed = true;
  }

  // Output text, in pieces as they come: the reports it completes.
  feed(text) {
    const lines = (this.open + text).split("\n");
    this.open = lines.pop();
    const done = [];
    for (const line of lines) {
      const report = this.line(line);
      if (report !== null) {
        done.push(report);
      }
    }
    return done;
  }

  // One whole line: the report it completes, or null.
  line(line) {
    // Most lines are none of these; the test on their start is cheap.
    if (!line.startsWith("The ")) {
      return null;
    }
    let match;
    if ((match = /^The bits of FLAGS register are ([01]{16})$/.exec(line))) {
      this.report = { word: match[1] };
    } else if ((match = /\((C|Z) = ([01])\)$/.exec(line)) && this.report.word) {
      this.report[match[1]] = match[2] === "1";
    } else if (
      (match = /^The fist operand (\d+) (<|>=|=|!=) the second operand (\d+)$/.exec(line)) &&
      this.report.word &&
      this.report.Z !== undefined
    ) {
      const done = {
        ...this.report,
        ui1: Number(match[1]),
        ui2: Number(match[3]),
        unread: this.inputFailed,
      };
      this.report = {};
      return done;
    }
    return null;
  }
}

const signed = (n) => (n >= 2 ** 31 ? n - 2 ** 32 : n);

// A subtraction written out, a negative subtrahend in parentheses:
// "112 − (-24)".
export const minus = (a, b) => `${a} − ${b < 0 ? `(${b})` : b}`;

// The status bits by name and position, in the order the reasons give them.
export const statusBits = [
  ["CF", 0],
  ["PF", 2],
  ["AF", 4],
  ["ZF", 6],
  ["SF", 7],
  ["OF", 11],
];

const bitOfWord = (word, bit) => word[15 - bit] === "1";

// The named bits of a word, as { CF: true, ... }.
export function namedBits(word) {
  const flags = {};
  for (const [bit, [name]] of Object.entries(bitNames)) {
    flags[name] = bitOfWord(word, Number(bit));
  }
  return flags;
}

// Every conditional jump for these named bits.
export function jumpsFor(flags) {
  return jumps.map(([name, alias, condition, test]) => ({
    name,
    alias,
    condition,
    taken: test(flags),
  }));
}

// A word's or a difference's binary digits in groups of four.
export const group = (bits) => bits.match(/.{4}/g).join(" ");

// A word's sixteen digits as four hexadecimal ones, upper case as every
// other number the page gives in hexadecimal: "0x0A16".
export const wordHex = (word) =>
  "0x" + parseInt(word, 2).toString(16).toUpperCase().padStart(4, "0");

// The 32-bit difference CMP computes and throws away, and the parts of it
// that decide the status bits.
export function differenceOf(ui1, ui2) {
  const d = (ui1 - ui2) >>> 0;
  const binary = d.toString(2).padStart(32, "0");
  const lowByte = binary.slice(24);
  return {
    value: d,
    hex: "0x" + d.toString(16).toUpperCase().padStart(8, "0"),
    binary: group(binary),
    unsigned: d,
    signed: signed(d),
    lowByte,
    lowByteOnes: [...lowByte].filter((c) => c === "1").length,
    bit31: binary[0],
    // Bit 4 of first XOR second XOR difference: the borrow out of bit 3.
    borrowBit: ((ui1 ^ ui2 ^ d) >>> 4) & 1,
  };
}

// One line per status bit: its value in the word, and why CMP left it so,
// in words worked out from the operands.
export function reasons({ word, ui1, ui2 }) {
  const d = differenceOf(ui1, ui2);
  const [sa, sb] = [signed(ui1), signed(ui2)];
  const exact = sa - sb;
  const why = {
    CF: (v) =>
      v
        ? `${ui1} < ${ui2} as unsigned numbers, so the subtraction borrows`
        : `${ui1} ≥ ${ui2} as unsigned numbers, so the subtraction does not borrow`,
    PF: () =>
      `the difference's low byte, ${d.lowByte}, holds ${d.lowByteOnes} bit` +
      `${d.lowByteOnes === 1 ? "" : "s"} set, an ${d.lowByteOnes % 2 === 0 ? "even" : "odd"} number`,
    AF: () =>
      `the low four bits, ${ui1 & 15} − ${ui2 & 15}, ` +
      `${(ui1 & 15) < (ui2 & 15) ? "borrow" : "do not borrow"} out of bit 3 ` +
      `(bit 4 of first XOR second XOR difference is ${d.borrowBit})`,
    ZF: (v) =>
      v
        ? "the difference is 0: the operands are equal"
        : "the difference is not 0: the operands differ",
    SF: (v) =>
      `bit 31 of the difference is ${v ? 1 : 0}: read as a signed number it is ` +
      `${v ? "negative" : "not negative"} (${d.signed})`,
    OF: (v) =>
      `as signed 32-bit numbers ${minus(sa, sb)} = ${exact}, which ` +
      `${v ? "does not fit in 32 bits: the result wraps" : "fits in 32 bits"}`,
  };
  return statusBits.map(([name, bit]) => {
    const value = bitOfWord(word, bit);
    return { name, bit, value, text: `${name} = ${value ? 1 : 0}: ${why[name](value)}.` };
  });
}

// The comparison at each width whose word the report holds ({ 8: word, ...
// }), the 32-bit one included: the operands as that CMP sees them, its
// difference, and its status bits.
export function widthRows({ word, ui1, ui2, widths = {} }) {
  const all = { ...widths, 32: word };
  return Object.keys(all)
    .map(Number)
    .sort((x, y) => x - y)
    .map((width) => {
      const mask = width === 32 ? 0xffffffff : (1 << width) - 1;
      const [a, b] = [(ui1 & mask) >>> 0, (ui2 & mask) >>> 0];
      const d = ((a - b) & mask) >>> 0;
      const bits = namedBits(all[width]);
      return {
        width,
        a,
        b,
        word: all[width],
        hex: wordHex(all[width]),
        difference:
          "0x" +
          d
            .toString(16)
            .toUpperCase()
            .padStart(width / 4, "0"),
        bits: Object.fromEntries(statusBits.map(([name]) => [name, bits[name]])),
      };
    });
}

// The bits that differ between two words, by position.
export function changedBits(before, after) {
  const changed = [];
  for (let bit = 15; bit >= 0; --bit) {
    if (bitOfWord(before, bit) !== bitOfWord(after, bit)) {
      changed.push(bit);
    }
  }
  return changed;
}

// What the panel shows of one report ({ word, C, Z, ui1, ui2 }, the word as
// its sixteen digits, bit 15 first).
export function decodeFlags({ word, C, Z, ui1, ui2 }) {
  const hex = wordHex(word);
  const bitOf = (bit) => bitOfWord(word, bit);
  const flags = namedBits(word);
  const bits = [];
  for (let bit = 15; bit >= 0; --bit) {
    const name = bitNames[bit];
    bits.push({
      bit,
      name: name ? name[0] : "\u2013",
      title: name ? name[1] : "reserved or system bit",
      set: bitOf(bit),
    });
  }
  const set = Object.entries(bitNames)
    .filter(([bit]) => bitOf(Number(bit)))
    .map(([, [name]]) => (name === "1" ? "the reserved bit 1" : name));
  const relation = (a, b) => (a < b ? "less than" : a > b ? "greater than" : "equal to");
  const unsignedRelation = (a, b) => (a < b ? "below" : a > b ? "above" : "equal to");
  return {
    hex,
    flags,
    bits,
    summary: `CMP ${ui1}, ${ui2} left FLAGS = ${hex}, in binary ${group(word)}.`,
    setLine: "Set: " + set.join(", ") + ". Every other bit is clear.",
    takenLine:
      "The program's jumps: " +
      (C ? "JC taken (jb: the carry bit is set)" : "JNC taken (jae: the carry bit is clear)") +
      "; " +
      (Z ? "JZ taken (je: the zero bit is set)." : "JNZ taken (jne: the zero bit is clear)."),
    readingsLine:
      `Read as unsigned, ${ui1} is ${unsignedRelation(ui1, ui2)} ${ui2}` +
      ` (JA, JAE, JB, JBE); read as signed 32-bit numbers, ${signed(ui1)} is ` +
      `${relation(signed(ui1), signed(ui2))} ${signed(ui2)} (JG, JGE, JL, JLE).`,
    jumps: jumpsFor(flags),
  };
}
