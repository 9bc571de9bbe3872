// What each conditional jump does after CMP a, b, worked out from the
// operands' own arithmetic (unsigned, signed, the difference's bits), not
// from the FLAGS bits: what the page's decoding is checked against.
const signed = (n) => (n >= 2 ** 31 ? n - 2 ** 32 : n);

export function jumpsByDefinition(a, b) {
  const d = (a - b) >>> 0;
  const ones = [...(d & 0xff).toString(2)].filter((c) => c === "1").length;
  const overflow = signed(a) - signed(b) !== signed(d);
  return {
    JA: a > b,
    JAE: a >= b,
    JB: a < b,
    JBE: a <= b,
    JE: a === b,
    JNE: a !== b,
    JG: signed(a) > signed(b),
    JGE: signed(a) >= signed(b),
    JL: signed(a) < signed(b),
    JLE: signed(a) <= signed(b),
    JO: overflow,
    JNO: !overflow,
    JS: d >= 2 ** 31,
    JNS: d < 2 ** 31,
    JP: ones % 2 === 0,
    JNP: ones % 2 === 1,
  };
}
