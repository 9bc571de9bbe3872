// The table of what CMP leaves that the native flags tests read too
// (tests/flags_words.txt): each row's operands, its x86 words at 32, 16 and
// 8 bits as sixteen digits, bit 15 first, and ARM64's NZCV as four.
import fs from "node:fs";

const file = new URL("../../tests/flags_words.txt", import.meta.url);

export const flagsWords = fs
  .readFileSync(file, "utf8")
  .split("\n")
  .map((line) => line.trim())
  .filter((line) => line !== "" && !line.startsWith("#"))
  .map((line) => {
    const fields = line.split(/\s+/);
    if (!/^\d+ \d+( [01]{16}){3} [01]{4}$/.test(fields.join(" "))) {
      throw new Error("tests/flags_words.txt: not operands, three words and NZCV: " + line);
    }
    const [ui1, ui2, at32, at16, at8, nzcv] = fields;
    return { ui1: Number(ui1), ui2: Number(ui2), at32, at16, at8, nzcv };
  });

// The row of one pair; a test that names a pair the table lacks fails.
export function wordsOf(ui1, ui2) {
  const row = flagsWords.find((r) => r.ui1 === ui1 && r.ui2 === ui2);
  if (!row) {
    throw new Error(`tests/flags_words.txt has no row for ${ui1} ${ui2}`);
  }
  return row;
}

// A word's sixteen digits as four hex digits, upper case as the page writes them.
export const hexOf = (digits) => parseInt(digits, 2).toString(16).toUpperCase().padStart(4, "0");
