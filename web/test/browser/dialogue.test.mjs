// The dialogue as a person types it into the page, in Chromium and Firefox:
// what the terminal shows and the transcript it saves, compared with the
// native program (the model build, whose flags the page computes the same
// way) run on a real terminal with the same keys, rendered by the same
// terminal emulator; pastes, links, and keys that arrive other ways.
import { test } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import {
  asOnScreen,
  closing,
  dialogues,
  echoedLines,
  exitLine,
  onePass,
  prompt,
  question,
  transcripts,
  trimLines,
  until,
  withoutEchoes,
} from "../dialogues.mjs";
import {
  awaitStatus,
  awaitTheClosing,
  drawn,
  inEachBrowser,
  openPage,
  paste,
  putOnClipboard,
  runOnPage,
  saveTranscript,
  shown,
  statusText,
  typeKey,
  withControl,
} from "../harness.mjs";
import { nativeLinkRun, nativeRun } from "../native.mjs";
import { serveSite, site } from "../server.mjs";

const served = serveSite();

// Ctrl+Shift+V in the terminal, as a person pastes.
const pasteKeys = (page) => withControl(page, "KeyV", { shift: true });

// The session on the page once it has ended, against the native run of the
// same keys: the screen, and the saved transcript; that saved text.
async function sameAsNative(page, downloads, expected) {
  assert.equal(await shown(page), expected.screen);
  const saved = await saveTranscript(page, downloads);
  // Backspace leaves a written space on the screen that the transcript, as
  // text, does not have.
  assert.equal(trimLines(asOnScreen(saved)), trimLines(expected.screen));
  // The program's own lines as it wrote them, the prompt's last space
  // included.
  assert.ok(
    saved.startsWith(prompt + "\n"),
    "the saved prompt: " + JSON.stringify(saved.slice(0, 80)),
  );
  return saved;
}

inEachBrowser((context) => {
  const { kind } = context;
  for (const [name, steps] of Object.entries(dialogues)) {
    test(
      "dialogue " + name + ": the page shows and saves what the native program shows",
      async () => {
        const expected = await nativeRun(steps);
        const { page, errors } = await openPage(context.browser, served.origin + "/");
        try {
          assert.equal(await runOnPage(page, steps), exitLine);
          await sameAsNative(page, context.downloads, expected);
          assert.deepEqual(errors, []);
        } finally {
          await page.close();
        }
      },
    );
  }

  for (const transcript of transcripts) {
    test(
      "transcript " +
        transcript.name +
        ": its input typed as a link types it, the program's own text " +
        "is the transcript's, the screen and the saved text the native program's",
      async () => {
        const expected = await nativeLinkRun(transcript.keys);
        const { page, errors } = await openPage(
          context.browser,
          served.origin + "/#keys=" + encodeURIComponent(transcript.keys),
        );
        try {
          await awaitTheClosing(page);
          await typeKey(page, "k");
          assert.equal(await awaitStatus(page), exitLine);
          const saved = await sameAsNative(page, context.downloads, expected);
          // What the program wrote, the echo of what was typed taken out, is
          // what it writes off a terminal, and then the closing.
          assert.equal(
            withoutEchoes(saved, echoedLines(transcript.keys)),
            transcript.output + closing + "\n",
          );
          assert.deepEqual(errors, []);
        } finally {
          await page.close();
        }
      },
    );
  }

  test("a 1 MiB paste through the clipboard runs to the exit line, the page answering meanwhile, and the transcript holds it all", async () => {
    const passes = 174763;
    const keys = "3 5\ny\n".repeat(passes - 1) + "3 5\nn\n";
    const { page, errors } = await openPage(context.browser, served.origin + "/");
    try {
      await putOnClipboard(page, kind, keys);
      await pasteKeys(page);
      // The page yields during the run: a question asked now is answered
      // long before the run is over.
      const midway = await page.evaluate(() => window.cmpflagsPage.stats.closingShownAt);
      assert.equal(midway, null, "the page answered only once the whole paste had run");
      // Looked at now and then: reading the screen back costs the page time
      // of its own.
      await until(
        async () =>
          (await statusText(page)) !== "" ||
          (await page.evaluate(() => window.cmpflagsPage.stats.closingShownAt)) !== null,
        300000,
        "the closing",
        1000,
      );
      assert.equal(await statusText(page), "", "the program stopped before its closing");
      await typeKey(page, "k");
      assert.equal(await awaitStatus(page), exitLine);
      const saved = await saveTranscript(page, context.downloads);
      assert.ok(
        saved.startsWith(prompt + "\n3 5\ny\n"),
        "the saved transcript starts with the first prompt",
      );
      assert.equal(
        (saved.match(/^The bits of FLAGS register are 0000001010010011$/gm) || []).length,
        passes,
      );
      // Typed once: one echo of each line pasted.
      assert.equal((saved.match(/^3 5$/gm) || []).length, passes, "the paste's echo");
      assert.ok(
        saved.endsWith(question + "\n" + closing + "\n"),
        JSON.stringify(saved.slice(-200)),
      );
      assert.deepEqual(errors, []);
    } finally {
      await page.close();
    }
  });

  test("Ctrl+V pastes; Ctrl+C copies a selection, and without one is ^C", async () => {
    const { page } = await openPage(context.browser, served.origin + "/");
    try {
      await putOnClipboard(page, kind, "3 5\n");
      await page.focus(".xterm-helper-textarea");
      await withControl(page, "KeyV");
      await until(
        async () => (await shown(page)).includes(question),
        10000,
        "the question after Ctrl+V",
      );
      // Not also left in the terminal's hidden text area, where a long paste
      // would slow every later key.
      assert.equal(await page.$eval(".xterm-helper-textarea", (area) => area.value), "");
      // The program's operand line, selected as a person selects it.
      await page.evaluate(() => window.cmpflagsPage.terminal.selectLines(7, 7));
      const selected = await page.evaluate(() => window.cmpflagsPage.terminal.getSelection());
      assert.match(selected, /The fist operand 3 < the second operand 5/);
      await withControl(page, "KeyC");
      assert.equal(
        (await page.evaluate(() => navigator.clipboard.readText())).trim(),
        selected.trim(),
      );
      await drawn(page);
      assert.ok(!(await shown(page)).includes("^C"), "Ctrl+C on a selection cancelled the line");
      await page.evaluate(() => window.cmpflagsPage.terminal.clearSelection());
      await typeKey(page, "y");
      await typeKey(page, "\x03");
      await until(
        async () => (await shown(page)).endsWith("y^C\n"),
        10000,
        "^C without a selection",
      );
    } finally {
      await page.close();
    }
  });

  test("text and Enter that arrive without key events (an on-screen keyboard, dictation) are typed", async () => {
    const steps = [
      [prompt, "3 5\r"],
      [question, "n\r"],
      [closing, "k"],
    ];
    const expected = await nativeRun(steps);
    const { page } = await openPage(context.browser, served.origin + "/");
    try {
      await page.focus(".xterm-helper-textarea");
      // As an input method commits its text: an input event, no key.
      await page.evaluate(() => document.execCommand("insertText", false, "3 5"));
      await until(
        async () => (await shown(page)).endsWith("3 5\n"),
        10000,
        "the inserted text's echo",
      );
      assert.equal(
        await page.$eval(".xterm-helper-textarea", (area) => area.value),
        "",
        "inserted text left in the terminal's text area, where the next Enter would find it",
      );
      // Enter as a line break inserted into the text area, then as a
      // paragraph: each ends the line.
      await page.evaluate(() => {
        const area = document.querySelector(".xterm-helper-textarea");
        area.dispatchEvent(
          new InputEvent("input", { inputType: "insertLineBreak", bubbles: true }),
        );
      });
      await until(async () => (await shown(page)).includes(question), 10000, "the question");
      await page.evaluate(() => document.execCommand("insertText", false, "n"));
      await page.evaluate(() => {
        const area = document.querySelector(".xterm-helper-textarea");
        area.dispatchEvent(
          new InputEvent("input", { inputType: "insertParagraph", bubbles: true }),
        );
      });
      await until(async () => (await shown(page)).includes(closing), 10000, "the closing");
      await typeKey(page, "k");
      assert.equal(await awaitStatus(page), exitLine);
      assert.equal(await shown(page), expected.screen);
      assert.equal(
        await page.$eval(".xterm-helper-textarea", (area) => area.value),
        "",
        "inserted text left in the terminal's text area",
      );
    } finally {
      await page.close();
    }
  });

  test("a link types its lines one at a time, each when the program reads, as the dialogue would", async () => {
    const keys = "3 5\ny\n7 7\nn\n";
    const expected = await nativeRun([
      [prompt, "3 5\r"],
      [question, "y\r"],
      [prompt, "7 7\r"],
      [question, "n\r"],
      [closing, "k"],
    ]);
    const { page, errors } = await openPage(
      context.browser,
      served.origin + "/#keys=" + encodeURIComponent(keys),
    );
    try {
      await awaitTheClosing(page);
      await typeKey(page, "k");
      assert.equal(await awaitStatus(page), exitLine);
      assert.equal(await shown(page), expected.screen);
      assert.deepEqual(errors, []);
    } finally {
      await page.close();
    }
    // A partial last line is typed, not sent: the learner goes on from it.
    const partial = await openPage(
      context.browser,
      served.origin + "/#keys=" + encodeURIComponent("3 5\ny\n7"),
    );
    try {
      await until(
        async () => (await shown(partial.page)).endsWith(prompt + "\n7\n"),
        10000,
        "the partial line",
      );
      await typeKey(partial.page, " 7\r");
      await until(
        async () =>
          (await shown(partial.page)).includes("The fist operand 7 = the second operand 7\n"),
        10000,
        "the second pair",
      );
    } finally {
      await partial.page.close();
    }
  });

  test("Ctrl-C and Ctrl-Z show as ^C and ^Z and cancel the line; arrows and other keys change nothing", async () => {
    const { page } = await openPage(context.browser, served.origin + "/");
    try {
      for (const key of ["9 9", "\x03", "8 8", "\x1a", "3 ", "\x1b[A"]) {
        await typeKey(page, key);
      }
      for (const name of [
        "Home",
        "End",
        "Delete",
        "PageUp",
        "PageDown",
        "F1",
        "Insert",
        "ArrowLeft",
      ]) {
        await page.keyboard.press(name);
      }
      await typeKey(page, "5\r");
      await until(async () => (await shown(page)).includes(question), 10000, "the question");
      const text = await shown(page);
      assert.ok(
        text.startsWith(prompt + "\n9 9^C\n8 8^Z\n3 5\n"),
        JSON.stringify(text.slice(0, 120)),
      );
      assert.ok(text.includes("The fist operand 3 < the second operand 5\n"));
    } finally {
      await page.close();
    }
  });

  test("long lines: one typed over 80 columns is saved as one line, one pasted over 1024 bytes is read whole", async () => {
    const { page } = await openPage(context.browser, served.origin + "/");
    try {
      const typed = "1" + " ".repeat(90) + "2";
      await typeKey(page, typed);
      await typeKey(page, "\r");
      await until(async () => (await shown(page)).includes(question), 10000, "the question");
      await typeKey(page, "y");
      await typeKey(page, "\r");
      await paste(page, " ".repeat(2000) + "3 5\nn\n");
      await awaitTheClosing(page);
      const saved = await saveTranscript(page, context.downloads);
      assert.ok(saved.includes("\n" + typed + "\n"), "the long line saved as one line");
      assert.ok(saved.includes("The fist operand 1 < the second operand 2\n"));
      assert.ok(saved.includes("The fist operand 3 < the second operand 5\n"));
      // Save gives the keyboard back to the terminal.
      assert.ok(
        await page.evaluate(() =>
          document.getElementById("terminal").contains(document.activeElement),
        ),
      );
    } finally {
      await page.close();
    }
  });

  test("a save before Enter keeps the line being typed", async () => {
    const { page } = await openPage(context.browser, served.origin + "/");
    try {
      await typeKey(page, "3 5");
      const saved = await saveTranscript(page, context.downloads);
      assert.equal(saved, prompt + "\n3 5");
    } finally {
      await page.close();
    }
  });

  test("opened as a file, without a server, the whole dialogue runs", async () => {
    const steps = onePass;
    const expected = await nativeRun(steps);
    const { page, errors } = await openPage(
      context.browser,
      "file://" + path.resolve(site, "index.html"),
    );
    try {
      assert.equal(await runOnPage(page, steps), exitLine);
      assert.equal(await shown(page), expected.screen);
      assert.deepEqual(errors, []);
    } finally {
      await page.close();
    }
  });

  test("the closing ignores keys typed before its prompt, and keys typed ahead wait their turn", async () => {
    const { page } = await openPage(context.browser, served.origin + "/");
    try {
      await typeKey(page, "3 5");
      await typeKey(page, "\r");
      await until(async () => (await shown(page)).includes(question), 10000, "the question");
      // The answer, another pass and a stray key in one go, before the
      // closing's prompt.
      await paste(page, "y\n7 7\nn\nx");
      await awaitTheClosing(page);
      assert.ok((await shown(page)).includes("The fist operand 7 = the second operand 7\n"));
      await drawn(page);
      assert.equal(await statusText(page), "", "the key typed ahead ended the wait");
      await typeKey(page, "k");
      assert.equal(await awaitStatus(page), exitLine);
    } finally {
      await page.close();
    }
  });
});
