// A report as the page reads it from the program, built from the FLAGS
// words written out in hex: the 32-bit word and, where they differ, the
// words the model gives at 8 and 16 bits.
export const binary = (hex) => parseInt(hex, 16).toString(2).padStart(16, "0");

export const report = (ui1, ui2, word, word8 = word, word16 = word) => ({
  ui1,
  ui2,
  word: binary(word),
  widths: { 8: binary(word8), 16: binary(word16) },
});
