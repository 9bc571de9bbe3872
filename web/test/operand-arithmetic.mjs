// The status flags of CMP a, b at `width` bits worked out from the operands'
// own arithmetic, apart from every module of the page: a check of what the
// made sets aim at, not of the words.
export function flagsOf(a, b, width) {
  const mask = 2 ** width;
  const d = (((a - b) % mask) + mask) % mask;
  const signed = (n) => (n >= mask / 2 ? n - mask : n);
  const exact = signed(a) - signed(b);
  const ones = [...(d & 255).toString(2)].filter((c) => c === "1").length;
  return {
    CF: a < b,
    PF: ones % 2 === 0,
    AF: (a & 15) < (b & 15),
    ZF: d === 0,
    SF: d >= mask / 2,
    OF: exact < -(mask / 2) || exact >= mask / 2,
  };
}
