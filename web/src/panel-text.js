// What the panel and the printed handout say about one report, every line,
// cell and mark of it, from the report, the report before it and the status
// bits the learner has flipped. Pure: the panel and the handout only draw
// what this gives, so that tests can read every line without a browser.
import {
  bitNames,
  changedBits,
  decodeFlags,
  differenceOf,
  group,
  jumpsFor,
  minus,
  namedBits,
  reasons,
  statusBits,
  widthRows,
  wordHex,
} from "./flags-decoding.js";

const statusPositions = new Set(statusBits.map(([, bit]) => bit));
const nameOf = (bit) => (bitNames[bit] ? bitNames[bit][0] : null);
const signedAt = (n, width) => (n >= 2 ** (width - 1) ? n - 2 ** width : n);
const listOf = (items) =>
  items.length < 2
    ? items.join("")
    : items.slice(0, -1).join(", ") + " and " + items[items.length - 1];
const bitValue = (value) => (value ? 1 : 0);

// The word with the flipped bits flipped.
export function flipWord(word, flips) {
  return [...word]
    .map((digit, i) => (flips.has(15 - i) ? (digit === "1" ? "0" : "1") : digit))
    .join("");
}

// Why the CMP at `width` bits left one status bit as it did, worked out
// from the operands that CMP compares and its difference, a row of
// widthRows.
function reasonAt(name, value, { width, a, b, difference }) {
  const [sa, sb] = [signedAt(a, width), signedAt(b, width)];
  switch (name) {
    case "CF":
      return `CF = ${bitValue(value)}, since ${a} ${a < b ? "<" : "\u2265"} ${b}`;
    case "ZF":
      return `ZF = ${bitValue(value)}, since the difference is ${Number(difference) === 0 ? "0" : "not 0"}`;
    case "SF":
      return (
        `SF = ${bitValue(value)}, since the ${width}-bit difference ${difference} has its top bit, ` +
        `bit ${width - 1}, ${value ? "set" : "clear"}`
      );
    case "OF":
      return (
        `OF = ${bitValue(value)}, since as signed ${width}-bit numbers ${minus(sa, sb)} = ` +
        `${sa - sb}, which ${value ? "does not fit" : "fits"} in ${width} bits`
      );
    default:
      return `${name} = ${bitValue(value)}`;
  }
}

// Why the CMP at `width` bits left each status bit as its word says: at 32
// bits the panel's reasons, at 8 and 16 bits worked out from the operands'
// low bits; PF and AF look at the low byte, the same at every width.
export function reasonsAt(report, width) {
  const full = reasons(report).map((reason) => reason.text);
  if (width === 32) {
    return full;
  }
  const row = widthRows(report).find((r) => r.width === width);
  return statusBits.map(([name], i) =>
    name === "PF" || name === "AF" ? full[i] : reasonAt(name, row.bits[name], row) + ".",
  );
}

// The CMP of the same operands at each width, the cells whose status bit
// differs from the 32-bit one's marked, and a note that names every such
// bit and says why from the operands each width compares.
function describeWidths(report) {
  const rows = widthRows(report);
  const wide = rows[rows.length - 1];
  const notes = [];
  const described = rows.map((row) => {
    const differing = statusBits
      .map(([name]) => name)
      .filter((name) => row.bits[name] !== wide.bits[name]);
    if (row !== wide && differing.length > 0) {
      const same = row.a === report.ui1 && row.b === report.ui2;
      notes.push(
        `At ${row.width} bits CMP compares ${row.a} and ${row.b}` +
          (same
            ? ", the same numbers as at 32 bits but in " + row.width + " bits: "
            : `, the low ${row.width} bits of ${report.ui1} and ${report.ui2}: `) +
          differing.map((name) => reasonAt(name, row.bits[name], row)).join("; ") +
          ".",
      );
    }
    return {
      label: `${row.width} bits`,
      instruction: compareAt(row.width),
      operands: `${row.a} \u2212 ${row.b}`,
      difference: row.difference,
      word: row.hex,
      cells: statusBits.map(([name]) => ({
        text: `${name}=${bitValue(row.bits[name])}`,
        differs: differing.includes(name),
      })),
    };
  });
  if (rows.length === 1) {
    return { rows: described, note: "" };
  }
  if (notes.length === 0) {
    notes.push("At 8 and 16 bits the status bits are the same as at 32.");
  } else {
    const named = [
      ...new Set(
        rows.flatMap((row) =>
          statusBits.map(([name]) => name).filter((name) => row.bits[name] !== wide.bits[name]),
        ),
      ),
    ];
    notes.push(
      "The 32-bit CMP leaves " +
        named.map((name) => reasonAt(name, wide.bits[name], wide)).join("; ") +
        ".",
    );
  }
  return { rows: described, note: notes.join(" ") };
}

// Why JL, JGE and their kind read "less" as SF differing from OF, with the
// pair at hand and with a pair whose subtraction overflows.
function describeSigned(report, flags) {
  const [sa, sb] = [signedAt(report.ui1, 32), signedAt(report.ui2, 32)];
  const exact = sa - sb;
  const less = flags.SF !== flags.OF;
  return [
    "JL, JGE, JG and JLE read \u201cless\u201d as SF \u2260 OF. SF is the sign of the difference as " +
      "it wrapped to 32 bits, and OF says that the wrap changed that sign; so SF \u2260 OF exactly " +
      "when the true signed difference is negative.",
    `Here ${minus(sa, sb)} = ${exact}: SF = ${bitValue(flags.SF)} and OF = ${bitValue(flags.OF)}, ` +
      `so SF ${less ? "\u2260" : "="} OF, and ${sa} is ${less ? "less" : "not less"} than ${sb} as ` +
      "signed numbers.",
    "Where the subtraction overflows, SF alone would be wrong: CMP 2147483648, 1 subtracts " +
      "1 from \u22122147483648; the true difference, \u22122147483649, wraps to 2147483647, whose " +
      "sign bit is clear (SF = 0), but OF = 1, so SF \u2260 OF and JL is taken: \u22122147483648 is " +
      "less than 1.",
  ];
}

// ARM64's conditional branches after `cmp`, each with its condition on N,
// Z, C and V and the x86 jump that decides the same; b.hs and b.lo by the
// other names textbooks give them too (carry set, carry clear).
export const armConditions = [
  ["b.eq", "Z = 1", (f) => f.Z, "je"],
  ["b.ne", "Z = 0", (f) => !f.Z, "jne"],
  ["b.hs / b.cs", "C = 1", (f) => f.C, "jae"],
  ["b.lo / b.cc", "C = 0", (f) => !f.C, "jb"],
  ["b.mi", "N = 1", (f) => f.N, "js"],
  ["b.pl", "N = 0", (f) => !f.N, "jns"],
  ["b.vs", "V = 1", (f) => f.V, "jo"],
  ["b.vc", "V = 0", (f) => !f.V, "jno"],
  ["b.hi", "C = 1 and Z = 0", (f) => f.C && !f.Z, "ja"],
  ["b.ls", "C = 0 or Z = 1", (f) => !f.C || f.Z, "jbe"],
  ["b.ge", "N = V", (f) => f.N === f.V, "jge"],
  ["b.lt", "N \u2260 V", (f) => f.N !== f.V, "jl"],
  ["b.gt", "Z = 0 and N = V", (f) => !f.Z && f.N === f.V, "jg"],
  ["b.le", "Z = 1 or N \u2260 V", (f) => f.Z || f.N !== f.V, "jle"],
];

// What ARM64's `cmp w0, w1` leaves for the same operands: NZCV, each bit
// with its reason beside x86's, C's above all, and every condition beside
// its x86 jump. `nzcv` is the flags unit's model, bits 3 to 0.
function describeArm(report, nzcv, x86Jumps, x86Flags) {
  const f = { N: (nzcv & 8) !== 0, Z: (nzcv & 4) !== 0, C: (nzcv & 2) !== 0, V: (nzcv & 1) !== 0 };
  const bits = ["N", "Z", "C", "V"].map((name) => bitValue(f[name])).join("");
  const [a, b] = [report.ui1, report.ui2];
  const d = differenceOf(a, b);
  const x86Taken = Object.fromEntries(
    x86Jumps.map((jump) => [jump.name.toLowerCase(), jump.taken]),
  );
  return {
    summary: `ARM64's cmp w0, w1, with w0 = ${a} and w1 = ${b}, leaves NZCV = ${bits}.`,
    reasons: [
      `N = ${bitValue(f.N)}: bit 31 of the difference, ${d.hex}, is ${bitValue(f.N)}, as x86's SF.`,
      `Z = ${bitValue(f.Z)}: the difference is ${f.Z ? "0" : "not 0"}, as x86's ZF.`,
      `C = ${bitValue(f.C)}: ${a} ${a < b ? "<" : "\u2265"} ${b} as unsigned numbers, so the subtraction ` +
        `${a < b ? "borrows" : "does not borrow"}; on ARM C = 1 means no borrow, so C is the inverse ` +
        `of x86's CF, which is ${bitValue(x86Flags.CF)} here.`,
      `V = ${bitValue(f.V)}: the signed subtraction ${f.V ? "does not fit" : "fits"} in 32 bits, as x86's OF.`,
    ],
    conditions: armConditions.map(([branch, condition, test, x86]) => ({
      branch,
      condition,
      taken: test(f),
      x86,
      x86Taken: x86Taken[x86],
      here: `${test(f) ? "taken" : "not taken"}, as ${x86} is ${x86Taken[x86] ? "taken" : "not taken"}`,
    })),
  };
}

// The registers of each width's CMP: the operands stay in eax and ebx,
// and the narrower CMPs compare their low halves or bytes.
const registersAt = { 8: ["al", "bl"], 16: ["ax", "bx"], 32: ["eax", "ebx"] };

// The CMP of the operands' registers at `width` bits: "cmp al, bl".
export const compareAt = (width) => `cmp ${registersAt[width].join(", ")}`;

// The instructions behind the report at `width` bits, as a listing that
// runs as shown (GNU as, .intel_syntax noprefix, 32- or 64-bit code): the
// operands in eax and ebx, the CMP, FLAGS' low word read with pushfw and
// pop into dx (two bytes pushed, two popped, the operands left as they
// were), then the two jumps on carry, each continuation a label of its own,
// and the two on zero, each pair after a fresh CMP. Each line is { code,
// comment, jump }: jump "taken", "not taken" or "not reached" for the
// conditional jumps, "reached" or "not reached" for the labels they lead to,
// null for the rest. At 32 bits the jumps are the program's own outcomes;
// at 8 and 16 the word at that width decides them.
export function instructionsAt(report, width = 32) {
  const word = width === 32 ? report.word : report.widths[width];
  const bits = namedBits(word);
  const carry = width === 32 && report.C !== undefined ? report.C : bits.CF;
  const zero = width === 32 && report.Z !== undefined ? report.Z : bits.ZF;
  const [first, second] = registersAt[width];
  const compare = compareAt(width);
  const plain = (code, comment = "") => ({ code, comment, jump: null });
  // A pair of jumps on one flag: the first is taken when the flag is set,
  // and the second is reached only when the first was not.
  const pair = (
    flag,
    set,
    [onSet, onClear],
    [setLabel, clearLabel],
    done,
    [setLine, clearLine],
  ) => [
    {
      code: `${onSet} ${setLabel}`,
      comment: set ? `taken: ${flag} = 1` : `not taken: ${flag} = 0`,
      jump: set ? "taken" : "not taken",
    },
    {
      code: `${onClear} ${clearLabel}`,
      comment: set ? `not reached: ${onSet} jumped past it` : `taken: ${flag} = 0`,
      jump: set ? "not reached" : "taken",
    },
    { code: `${setLabel}:`, comment: `prints "${setLine}"`, jump: set ? "reached" : "not reached" },
    plain(`jmp ${done}`),
    {
      code: `${clearLabel}:`,
      comment: `prints "${clearLine}"`,
      jump: set ? "not reached" : "reached",
    },
    plain(`${done}:`),
  ];
  return {
    lines: [
      plain(`mov eax, ${report.ui1}`, "the first operand"),
      plain(`mov ebx, ${report.ui2}`, "the second operand"),
      plain(compare, `${first} − ${second}: the difference is thrown away, FLAGS kept`),
      plain("pushfw", "FLAGS' low 16 bits onto the stack: 2 bytes"),
      plain("pop dx", `dx = ${wordHex(word)}, the word shown; the stack as it was`),
      plain(compare, "compared afresh before the carry jumps"),
      ...pair("CF", carry, ["jc", "jnc"], ["carry_set", "carry_clear"], "carry_done", [
        "The carry bit is set (C = 1)",
        "The carry bit is clear (C = 0)",
      ]),
      plain(compare, "and afresh before the zero jumps"),
      ...pair("ZF", zero, ["jz", "jnz"], ["zero_set", "zero_clear"], "zero_done", [
        "The zero bit is set (Z = 1)",
        "The zero bit is clear (Z = 0)",
      ]),
    ],
    note:
      "This listing runs as shown: GNU as assembles it (.intel_syntax noprefix) as 32- or " +
      "64-bit code, and run, it leaves dx holding the word above, eax and ebx the operands and the " +
      "stack as it was, and takes the jumps marked. cmpflags' x86 builds run the same instructions, " +
      "though not as one listing: captureFlags compares and then pushes and pops FLAGS into a " +
      "register the compiler picks, and branchOnCarry and branchOnZero each compare the operands " +
      "afresh before their jumps. To see them, run the native build in a debugger " +
      "(gdb ./build/default/cmpflags) and disassemble those three functions.",
  };
}

// A listing's line as the page shows it: a label at the margin, an
// instruction indented, its comment after a "#", as GNU as reads it.
export function listingLine({ code, comment }) {
  const indented = code.endsWith(":") ? code : "        " + code;
  return { code: comment ? indented.padEnd(28) : indented, comment: comment ? "# " + comment : "" };
}

// A listing's lines as one text, as the page shows them.
export function listingText(lines) {
  return (
    lines
      .map((line) => {
        const { code, comment } = listingLine(line);
        return code + comment;
      })
      .join("\n") + "\n"
  );
}

// Every line, cell and mark the panel shows for `report` ({ word, C, Z,
// ui1, ui2, unread, widths }), after `previous` (null for the session's
// first pair), with the status bits in `flips` flipped. Bits that are not
// status bits cannot be flipped and are left as they are.
export function describePanel({ report, previous = null, flips = new Set() }) {
  const flipped = new Set([...flips].filter((bit) => statusPositions.has(bit)));
  const decoded = decodeFlags(report);
  const changed = previous === null ? [] : changedBits(previous.word, report.word);
  const shownWord = flipWord(report.word, flipped);
  const shown = decodeFlags({ ...report, word: shownWord });

  const cells = decoded.bits.map(({ bit, name, title }) => {
    const value = shownWord[15 - bit] === "1";
    const marks = [];
    const words = [value ? "1, set" : "0, clear"];
    if (value) {
      marks.push("set");
    }
    if (changed.includes(bit)) {
      marks.push("changed");
      words.push("changed since the previous pair");
    }
    if (flipped.has(bit)) {
      marks.push("flipped");
      words.push("flipped in the what-if");
    }
    const flippable = statusPositions.has(bit);
    return {
      bit,
      name,
      title,
      value: value ? "1" : "0",
      marks,
      flippable,
      pressed: flipped.has(bit),
      label: flippable ? `${name}: ${words.join(", ")}; flip it` : words.join(", "),
    };
  });

  const d = differenceOf(report.ui1, report.ui2);
  const digits = [...d.binary.replace(/ /g, "")].map((digit, i) => {
    const bit = 31 - i;
    return { digit, bit, marks: bit === 31 ? ["sign"] : bit < 8 ? ["low-byte"] : [] };
  });
  const [n1, n2] = [report.ui1 & 15, report.ui2 & 15];
  const nibble = (n) => n.toString(2).padStart(4, "0");

  const actual = decoded.jumps;
  const jumps = jumpsFor(namedBits(shownWord)).map(({ name, alias, condition, taken }, i) => {
    const changedByWhatIf = taken !== actual[i].taken;
    return {
      jump: `${name} (${alias})`,
      condition,
      taken,
      changed: changedByWhatIf,
      here: (taken ? "taken" : "not taken") + (changedByWhatIf ? " (what-if: changed)" : ""),
    };
  });

  const flippedNames = [...flipped].sort((x, y) => y - x).map(nameOf);
  return {
    summary:
      flipped.size === 0
        ? decoded.summary
        : `What-if: FLAGS = ${shown.hex}, in binary ${group(shownWord)}, where ` +
          `CMP ${report.ui1}, ${report.ui2} left ${decoded.hex}.`,
    unread: Boolean(report.unread),
    // What the program made of odd input, in words.
    inputNotes: report.notes || [],
    whatIf:
      flipped.size === 0
        ? null
        : `What if ${listOf(flippedNames)} ${flipped.size === 1 ? "were" : "were each"} flipped? ` +
          "This is not what CMP left: the word, its bits and the jumps below follow the bits as you " +
          "set them, and the jumps marked changed would go the other way.",
    high: cells.slice(0, 8),
    low: cells.slice(8),
    changed:
      previous === null
        ? "The first pair of the session."
        : `Changed since the previous pair (${previous.ui1}, ${previous.ui2}): ` +
          (changed.length === 0
            ? "nothing."
            : changed.map((bit) => `bit ${bit} (${nameOf(bit) || "\u2013"})`).join(", ") + "."),
    setLine: shown.setLine,
    takenLine: decoded.takenLine,
    difference:
      `${report.ui1} \u2212 ${report.ui2} = ${d.hex}: ${d.unsigned} as unsigned, ` +
      `${d.signed} as signed.`,
    digits,
    nibbles:
      `AF looks at the low four bits alone: ${n1} \u2212 ${n2}, in binary ` +
      `${nibble(n1)} \u2212 ${nibble(n2)}, ${n1 < n2 ? "borrows" : "does not borrow"} out of bit 3.`,
    reasons: reasons(report).map((reason) => reason.text),
    widths: describeWidths(report),
    readings: decoded.readingsLine,
    signed: describeSigned(report, decoded.flags),
    jumps,
    instructions: instructionsAt(report),
    arm:
      report.nzcv === undefined
        ? null
        : describeArm(report, report.nzcv, decoded.jumps, decoded.flags),
  };
}
