// The panel as a learner reads and uses it, in Chromium and Firefox: every
// FLAGS word of the table taken apart against the native model build's
// words and the jumps' definitions; why each bit is what it is, at 8, 16
// and 32 bits; what changed since the previous pair; a what-if; the
// session's pairs; and operands that could not be read.
import { test } from "node:test";
import assert from "node:assert/strict";
import { flagsTable, question, until } from "../dialogues.mjs";
import { inEachBrowser, openPage, panelOf, shown, typeKey } from "../harness.mjs";
import { nativeRun } from "../native.mjs";
import { serveSite } from "../server.mjs";
import { jumpsByDefinition } from "../jumps-by-definition.mjs";
import { flagsWords, hexOf, wordsOf } from "../flags-words.mjs";
import { instructionsAt, listingText } from "../../src/panel-text.js";
import { decodeFlags } from "../../src/flags-decoding.js";

const served = serveSite();

// A pair's report as the page reads it, from the table of words.
function reportOf(ui1, ui2) {
  const { at32, at16, at8 } = wordsOf(ui1, ui2);
  return { ui1, ui2, word: at32, widths: { 8: at8, 16: at16 }, C: ui1 < ui2, Z: ui1 === ui2 };
}

// Types a pair and waits for its panel.
async function compare(page, a, b) {
  await typeKey(page, `${a} ${b}`);
  await typeKey(page, "\r");
  await page.waitForFunction(
    (text) => document.getElementById("flags-summary").textContent.startsWith(text),
    { timeout: 10000 },
    `CMP ${a}, ${b} left`,
  );
  return panelOf(page);
}

async function answer(page, key) {
  await page.waitForFunction(
    (text) => window.cmpflagsPage.screen().endsWith(text + "\n"),
    { timeout: 10000 },
    question,
  );
  await typeKey(page, key);
  await typeKey(page, "\r");
}

inEachBrowser((context) => {
  test("odd input gets its own word: a minus sign, and a word as the answer", async () => {
    const { page } = await openPage(context.browser, served.origin + "/");
    const inputNote = () =>
      page.$eval("#flags-input", (note) => (note.hidden ? null : note.textContent));
    try {
      await typeKey(page, "-1 0");
      await typeKey(page, "\r");
      await page.waitForFunction(
        () =>
          document.getElementById("flags-summary").textContent.startsWith("CMP 4294967295, 0 left"),
        { timeout: 10000 },
      );
      assert.equal(await inputNote(), "-1 was read as 4294967295.");
      await answer(page, "yes");
      await page.waitForFunction(() => !document.getElementById("flags-unread").hidden, {
        timeout: 10000,
      });
      assert.equal(
        await inputNote(),
        "y answered the question; es could not be read as numbers. " +
          "After a failed read every read fails, so the answer is not read, and the program ends.",
      );
    } finally {
      await page.close();
    }
  });

  test("the panel takes apart the FLAGS word of every pair of the table", async () => {
    const expected = await nativeRun(flagsTable);
    const words = [...expected.output.matchAll(/The bits of FLAGS register are ([01]{16})\n/g)].map(
      (match) => match[1],
    );
    const carries = [...expected.output.matchAll(/\(C = ([01])\)/g)].map((match) => match[1]);
    const zeros = [...expected.output.matchAll(/\(Z = ([01])\)/g)].map((match) => match[1]);
    assert.equal(words.length, flagsWords.length);
    const { page, errors } = await openPage(context.browser, served.origin + "/");
    try {
      for (const [i, row] of flagsWords.entries()) {
        const { ui1: a, ui2: b } = row;
        const pair = `${a} ${b}`;
        const shownPanel = await compare(page, a, b);
        const word = words[i];
        // The native program's word is the table's, which the processor's
        // CMP leaves (the native flags tests); so is each width's.
        assert.equal(word, row.at32, pair);
        const hex = "0x" + hexOf(word);
        assert.deepEqual(
          shownPanel.widths.map((cells) => [cells[0], cells[4]]),
          [
            [8, row.at8],
            [16, row.at16],
            [32, row.at32],
          ].map(([bits, digits]) => [`${bits} bits`, "0x" + hexOf(digits)]),
          pair,
        );
        assert.ok(shownPanel.summary.includes(`FLAGS = ${hex}`), shownPanel.summary);
        // Bits 15..8 then 7..0, each cell's value the model's bit, and
        // marked exactly when set.
        const values = [...shownPanel.high[2], ...shownPanel.low[2]];
        assert.deepEqual(values.map((cell) => cell.text).join(""), word, pair);
        assert.deepEqual(
          values.map((cell) => cell.set),
          [...word].map((bit) => bit === "1"),
          pair,
        );
        assert.deepEqual(
          [...shownPanel.high[0], ...shownPanel.low[0]].map((cell) => cell.text),
          [...Array(16).keys()].map((n) => String(15 - n)),
        );
        assert.equal(
          shownPanel.high[1].map((cell) => cell.text).join(" "),
          "\u2013 \u2013 \u2013 \u2013 OF DF IF TF",
        );
        assert.equal(
          shownPanel.low[1].map((cell) => cell.text).join(" "),
          "SF ZF \u2013 AF \u2013 PF 1 CF",
        );
        // The program's own jumps, as the model's outcome lines say.
        assert.match(shownPanel.taken, carries[i] === "1" ? /JC taken \(jb/ : /JNC taken \(jae/);
        assert.match(shownPanel.taken, zeros[i] === "1" ? /JZ taken \(je/ : /JNZ taken \(jne/);
        // Every jump of the family, against the operands' arithmetic.
        const jumps = jumpsByDefinition(a, b);
        assert.equal(shownPanel.jumps.length, 16);
        for (const [jump, , here] of shownPanel.jumps) {
          const mnemonic = jump.split(" ")[0];
          assert.equal(here, jumps[mnemonic] ? "taken" : "not taken", `${pair}: ${jump}`);
        }
        // Both readings of the operands, as the pure module words them.
        assert.equal(shownPanel.readings, decodeFlags(reportOf(a, b)).readingsLine, pair);
        // Each status bit's reason agrees with the word's bit.
        for (const [position, name] of [
          [0, "CF"],
          [2, "PF"],
          [4, "AF"],
          [6, "ZF"],
          [7, "SF"],
          [11, "OF"],
        ]) {
          const reason = shownPanel.reasons.find((line) => line.startsWith(name + " = "));
          assert.equal(
            reason.slice(name.length + 3, name.length + 4),
            word[15 - position],
            `${pair}: ${reason}`,
          );
        }
        await answer(page, i + 1 < flagsWords.length ? "y" : "n");
      }
      assert.deepEqual(errors, []);
    } finally {
      await page.close();
    }
  });

  test("why each bit: the difference, the reasons, and the same operands at 8 and 16 bits", async () => {
    const { page } = await openPage(context.browser, served.origin + "/");
    try {
      const three = await compare(page, 3, 5);
      assert.equal(
        three.difference,
        "3 \u2212 5 = 0xFFFFFFFE: 4294967294 as unsigned, -2 as signed.",
      );
      assert.equal(
        three.reasons[0],
        "CF = 1: 3 < 5 as unsigned numbers, so the subtraction borrows.",
      );
      assert.equal(
        await page.$eval("#difference-binary", (code) => code.textContent),
        "1111 1111 1111 1111 1111 1111 1111 1110",
      );
      assert.deepEqual(await page.$$eval("#difference-binary .sign", (all) => all.length), 1);
      assert.deepEqual(await page.$$eval("#difference-binary .low-byte", (all) => all.length), 8);
      await answer(page, "y");
      // 200 against 1: the sign bit is set at 8 bits, not at 16 or 32.
      const wide = await compare(page, 200, 1);
      assert.deepEqual(
        wide.widths.map((row) => row.slice(0, 5)),
        [
          ["8 bits", "cmp al, bl", "200 \u2212 1", "0xC7", "0x0282"],
          ["16 bits", "cmp ax, bx", "200 \u2212 1", "0x00C7", "0x0202"],
          ["32 bits", "cmp eax, ebx", "200 \u2212 1", "0x000000C7", "0x0202"],
        ],
      );
      assert.match(wide.widths[0][5], /SF=1/);
      assert.match(wide.widths[2][5], /SF=0/);
      assert.match(
        await page.$eval("#widths-note", (note) => note.textContent),
        /^At 8 bits CMP compares 200 and 1, the same numbers as at 32 bits but in 8 bits: SF = 1, /,
      );
      assert.deepEqual(
        await page.$$eval("#widths tbody tr", (rows) =>
          rows.map((row) => [...row.querySelectorAll(".differs")].map((cell) => cell.textContent)),
        ),
        [["SF=1"], [], []],
      );
      await answer(page, "y");
      // 65535 against 65536: 0xFFFF - 0x0000 borrows nothing at 8 and 16
      // bits, and the whole subtraction borrows at 32, so each width's word
      // is its own: a 16-bit row drawn from the 32-bit CMP shows CF = 1.
      const carry = await compare(page, 65535, 65536);
      assert.deepEqual(
        carry.widths.map((row) => [row[0], row[4]]),
        [
          ["8 bits", "0x0286"],
          ["16 bits", "0x0286"],
          ["32 bits", "0x0287"],
        ],
      );
      // The instructions that ran, the jump taken marked, and ARM64's
      // flags beside x86's from the flags unit's model: 65535 < 65536
      // borrows, so CF = 1 and ARM's C = 0.
      assert.deepEqual(
        await page.$$eval("#instructions li.taken code", (all) =>
          all.map((code) => code.textContent.trim()),
        ),
        ["jc carry_set", "jnz zero_clear"],
      );
      assert.deepEqual(
        await page.$$eval("#instructions li.reached code", (all) =>
          all.map((code) => code.textContent.trim()),
        ),
        ["carry_set:", "zero_clear:"],
      );
      // The listing on the page, line by line, is the text the listing
      // test assembles and runs.
      const listed = await page.$$eval(
        "#instructions li",
        (all) => all.map((li) => li.textContent).join("\n") + "\n",
      );
      assert.equal(listed, listingText(instructionsAt(reportOf(65535, 65536)).lines));
      assert.equal(
        await page.$eval("#arm-summary", (p) => p.textContent),
        "ARM64's cmp w0, w1, with w0 = 65535 and w1 = 65536, leaves NZCV = 1000.",
      );
      assert.deepEqual(
        await page.$$eval("#arm-conditions tr.taken td:first-child", (all) =>
          all.map((td) => td.textContent),
        ),
        ["b.ne", "b.lo / b.cc", "b.mi", "b.vc", "b.ls", "b.lt", "b.le"],
      );
      // The bits' names are visible text, not only tooltips.
      const legend = await page.$eval("#legend", (list) => list.innerText);
      for (const name of ["CF", "PF", "AF", "ZF", "SF", "TF", "IF", "DF", "OF"]) {
        assert.match(legend, new RegExp("^" + name + "\\b", "m"), name);
      }
    } finally {
      await page.close();
    }
  });

  test("on a 1280 px window each width's instruction stands on one line, its status bits on two", async () => {
    const { page } = await openPage(context.browser, served.origin + "/");
    try {
      await compare(page, 200, 1);
      const lines = await page.$$eval("#widths tbody tr", (rows) =>
        rows.map((row) => {
          const count = (cell) => {
            const range = document.createRange();
            range.selectNodeContents(cell);
            return new Set([...range.getClientRects()].map((rect) => Math.round(rect.top))).size;
          };
          return [count(row.children[1]), count(row.children[5])];
        }),
      );
      // The instruction on one line, the six status bits on two at most.
      assert.ok(
        lines.every(([instruction, bits]) => instruction === 1 && bits <= 2),
        JSON.stringify(lines),
      );
    } finally {
      await page.close();
    }
  });

  test("what changed since the previous pair, the session's pairs, and a what-if", async () => {
    const { page } = await openPage(context.browser, served.origin + "/");
    try {
      const first = await compare(page, 7, 7);
      assert.equal(first.changed, "The first pair of the session.");
      await answer(page, "y");
      const second = await compare(page, 3, 5);
      // 0x0246 to 0x0293: bits 7 (SF), 6 (ZF), 4 (AF), 2 (PF) and 0 (CF).
      assert.equal(
        second.changed,
        "Changed since the previous pair (7, 7): bit 7 (SF), bit 6 (ZF), bit 4 (AF), bit 2 (PF), bit 0 (CF).",
      );
      assert.deepEqual(
        second.low[2].map((cell) => cell.changed),
        [true, true, false, true, false, true, false, true],
      );
      assert.deepEqual(second.pairs, ["7, 7", "3, 5"]);
      // Flip CF: JB, JBE, JA and JAE go the other way, and the panel says
      // that this is not what CMP left.
      await page.click("#bits-low tr:nth-child(3) td:nth-child(9) button");
      const flipped = await panelOf(page);
      assert.match(flipped.whatIf, /What if CF were flipped\? This is not what CMP left/);
      const changedJumps = flipped.jumps
        .filter(([, , here]) => here.includes("changed"))
        .map(([jump]) => jump.split(" ")[0]);
      assert.deepEqual(changedJumps, ["JA", "JAE", "JB", "JBE"]);
      assert.equal(
        flipped.jumps.find(([jump]) => jump.startsWith("JB ("))[2],
        "not taken (what-if: changed)",
      );
      assert.equal(
        flipped.summary,
        "What-if: FLAGS = 0x0292, in binary 0000 0010 1001 0010, where CMP 3, 5 left 0x0293.",
      );
      const cfToggle = "#bits-low tr:nth-child(3) td:nth-child(9) button";
      assert.equal(
        await page.$eval(cfToggle, (button) => button.getAttribute("aria-pressed")),
        "true",
      );
      await page.click("#flags-whatif-reset");
      assert.equal((await panelOf(page)).whatIf, null);
      assert.equal(
        await page.$eval(cfToggle, (button) => button.getAttribute("aria-pressed")),
        "false",
      );
      // A second press flips the bit back; by keyboard, Space on the bit,
      // which keeps the focus on its redrawn button.
      await page.focus(cfToggle);
      await page.keyboard.press(" ");
      const focusedBit = () =>
        page.evaluate(() => document.activeElement.getAttribute("aria-label"));
      assert.equal(
        await focusedBit(),
        "CF: 0, clear, changed since the previous pair, flipped in the what-if; flip it",
      );
      await page.keyboard.press(" ");
      assert.equal(await focusedBit(), "CF: 1, set, changed since the previous pair; flip it");
      assert.equal((await panelOf(page)).whatIf, null);
      assert.ok((await panelOf(page)).summary.startsWith("CMP 3, 5 left FLAGS = 0x0293"));
      // An earlier pair shown again, marked as the one shown, the focus
      // kept on it.
      await page.click("#pairs li:first-child button");
      const again = await panelOf(page);
      assert.ok(again.summary.startsWith("CMP 7, 7 left FLAGS = 0x0246"), again.summary);
      assert.deepEqual(
        await page.$$eval("#pairs button", (all) => all.map((b) => b.getAttribute("aria-current"))),
        ["true", null],
      );
      assert.equal(await page.evaluate(() => document.activeElement.textContent), "7, 7");
      // A flip belongs to its pair: the next pair starts from what CMP left,
      // and says what changed since the pair just before it.
      await page.click("#pairs li:last-child button");
      await page.click(cfToggle);
      await page.click("#terminal");
      await answer(page, "y");
      const third = await compare(page, 5, 3);
      assert.equal(third.whatIf, null);
      assert.ok(third.summary.startsWith("CMP 5, 3 left FLAGS = 0x0202"), third.summary);
      assert.match(third.changed, /^Changed since the previous pair \(3, 5\): /);
    } finally {
      await page.close();
    }
  });

  test("operands that could not be read: the panel says what it compares", async () => {
    for (const [typed, summary] of [
      ["abc", "CMP 0, 0 left"],
      ["4294967296 1", "CMP 4294967295, 0 left"],
    ]) {
      const { page } = await openPage(context.browser, served.origin + "/");
      try {
        await typeKey(page, typed);
        await typeKey(page, "\r");
        await page.waitForFunction(() => !document.getElementById("flags-decoded").hidden, {
          timeout: 10000,
        });
        const shownPanel = await panelOf(page);
        assert.ok(shownPanel.summary.startsWith(summary), shownPanel.summary);
        assert.equal(shownPanel.unread, true, typed);
        assert.match(
          await page.$eval("#flags-unread", (note) => note.textContent),
          /what the failed reads left in them/,
        );
      } finally {
        await page.close();
      }
    }
    // And not for operands that were read.
    const { page } = await openPage(context.browser, served.origin + "/");
    try {
      assert.equal((await compare(page, 3, 5)).unread, false);
      await until(async () => (await shown(page)).includes(question), 10000, "the question");
    } finally {
      await page.close();
    }
  });
});
