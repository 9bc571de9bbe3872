// What only a browser shows, each case one line of the page's code away
// from failing: the terminal's columns on a wide window and its name, a
// link whose keys cannot be read, a program that stops mid-dialogue, the
// scrollback after a paste, and text inserted after a key that began
// outside the terminal. (The set bits' colour in either scheme is with
// page.test.mjs's colour schemes, in Chromium, whose driver can ask for one.)
import { test } from "node:test";
import assert from "node:assert/strict";
import { exitLine, prompt, until } from "../dialogues.mjs";
import {
  awaitStatus,
  awaitTheClosing,
  inEachBrowser,
  openPage,
  paste,
  putOnClipboard,
  shown,
  statusText,
  typeKey,
  withControl,
} from "../harness.mjs";
import { serveSite } from "../server.mjs";

const served = serveSite();

// "3 5" inserted into the terminal, as an input method or dictation
// inserts text, without a key of its own: typed, so the terminal echoes it.
async function insertedTextIsTyped(page) {
  await page.evaluate(() => document.execCommand("insertText", false, "3 5"));
  await until(async () => (await shown(page)).endsWith("3 5\n"), 10000, "the inserted text's echo");
}

inEachBrowser((context) => {
  test("on a wide window the terminal keeps its 80 columns, and its name", async () => {
    const { page } = await openPage(context.browser, served.origin + "/", {
      viewport: { width: 1920, height: 1000 },
    });
    try {
      assert.equal(await page.evaluate(() => window.cmpflagsPage.terminal.cols), 80);
      assert.equal(
        await page.$eval(".xterm-helper-textarea", (area) => area.getAttribute("aria-label")),
        "cmpflags terminal: type here",
      );
    } finally {
      await page.close();
    }
  });

  test("a link whose keys are not valid percent-encoding says so and types nothing", async () => {
    const { page } = await openPage(context.browser, served.origin + "/#keys=3%205%E0%A4%A");
    try {
      await until(async () => (await statusText(page)) !== "", 10000, "the status line");
      assert.equal(
        await statusText(page),
        "The link's keys are not valid percent-encoding; nothing was typed.",
      );
      assert.equal(await shown(page), prompt + "\n");
    } finally {
      await page.close();
    }
  });

  test("a program that stops mid-dialogue is said to have stopped, not to have failed to start", async () => {
    const { page } = await openPage(context.browser, served.origin + "/");
    try {
      // A fault planted in the page: decoding the report's first line throws
      // inside the program's output call, and the program aborts there.
      await page.evaluate(() => {
        const decode = TextDecoder.prototype.decode;
        TextDecoder.prototype.decode = function (...args) {
          const text = decode.apply(this, args);
          if (text.includes("Exam carry")) {
            throw new Error("a planted fault");
          }
          return text;
        };
      });
      await typeKey(page, "3 5");
      await typeKey(page, "\r");
      assert.match(
        await awaitStatus(page),
        /^cmpflags stopped unexpectedly \(.*a planted fault.*\); Start again runs it afresh\.$/,
      );
    } finally {
      await page.close();
    }
  });

  test("after a paste longer than the screen, the scrollback holds all of it", async () => {
    const keys = "3 5\ny\n".repeat(39) + "3 5\nn\n";
    const { page } = await openPage(context.browser, served.origin + "/");
    try {
      await paste(page, keys);
      await awaitTheClosing(page);
      await typeKey(page, "k");
      assert.equal(await awaitStatus(page), exitLine);
      // Every pair's report is still there to scroll back to, the first
      // prompt too.
      const screen = await shown(page);
      assert.equal(
        (screen.match(/^The bits of FLAGS register are 0000001010010011$/gm) || []).length,
        40,
      );
      assert.ok(screen.startsWith(prompt + "\n3 5\n"), JSON.stringify(screen.slice(0, 80)));
    } finally {
      await page.close();
    }
  });

  test("text inserted after a key that went down outside the terminal is typed", async () => {
    const { page } = await openPage(context.browser, served.origin + "/");
    try {
      // The Tab that brought the focus in went down elsewhere: the terminal
      // sees only its release.
      await page.evaluate(() => {
        const area = document.querySelector(".xterm-helper-textarea");
        area.dispatchEvent(new KeyboardEvent("keyup", { key: "Tab", bubbles: true }));
      });
      await insertedTextIsTyped(page);
    } finally {
      await page.close();
    }
  });
});

// Every control character a link, a paste or a key can bring, C0, ESC and
// C1: each shows in its notation on a line of the terminal, the terminal
// acts on none of them (every cell stays visible, nothing is hidden,
// reversed or linked), and what follows them is drawn.
const controls = [
  ...Array.from({ length: 0x20 }, (_, i) => String.fromCharCode(i)),
  ...Array.from({ length: 0x20 }, (_, i) => String.fromCharCode(0x80 + i)),
]
  .filter((ch) => !"\x03\x04\t\n\r\x11\x12\x13\x15\x16\x17\x1a\x1c".includes(ch))
  .join("");
const notation = (text) =>
  text
    .replace(/[\x00-\x1f]/g, (ch) => "^" + String.fromCharCode(ch.charCodeAt(0) + 64))
    .replace(/[\x80-\x9f]/g, (ch) => `<U+00${ch.charCodeAt(0).toString(16).toUpperCase()}>`);

// Whether any cell the terminal holds is drawn other than plainly: a
// control that reached it would hide, reverse or underline what follows.
const oddCells = (page) =>
  page.evaluate(() => {
    const buffer = window.cmpflagsPage.terminal.buffer.active;
    const odd = [];
    for (let y = 0; y < buffer.length; ++y) {
      const line = buffer.getLine(y);
      for (let x = 0; x < line.length; ++x) {
        const cell = line.getCell(x);
        if (
          cell.isInvisible() ||
          cell.isInverse() ||
          cell.isUnderline() ||
          cell.isBlink() ||
          cell.isDim() ||
          !cell.isFgDefault() ||
          !cell.isBgDefault()
        ) {
          odd.push(`${y},${x}`);
        }
      }
    }
    return odd;
  });

inEachBrowser((context) => {
  for (const [what, keys] of [
    ["every control", "3 5" + controls + "\n"],
    // A CSI that would hide everything after it, and an OSC that would
    // swallow it, each as a link's only line.
    ["a C1 CSI", "3 5\u009b8m\n"],
    ["a C1 OSC", "\u009d3 5\n"],
    ["an OSC 8 link", "\u009d8;;http://example.com\u009c3 5\n"],
  ]) {
    test(`${what} in a link is shown, and the program's report after it is drawn`, async () => {
      const { page } = await openPage(
        context.browser,
        served.origin + "/#keys=" + encodeURIComponent(keys),
      );
      try {
        await awaitTheClosing(page);
        const screen = await shown(page);
        assert.ok(
          screen.includes("\n" + notation(keys.slice(0, -1)) + "\n"),
          JSON.stringify(screen.slice(0, 200)),
        );
        assert.match(screen, /^The bits of FLAGS register are [01]{16}$/m);
        assert.ok(screen.endsWith("Press any key to continue . . . \n"));
        assert.deepEqual(await oddCells(page), []);
      } finally {
        await page.close();
      }
    });
  }

  test("controls pasted through the clipboard, short and long, and inserted as text, are shown and passed on", async () => {
    const { page } = await openPage(context.browser, served.origin + "/");
    try {
      await page.click("#terminal");
      // Short: typed key by key; long: through in one piece but for them.
      await putOnClipboard(page, context.kind, "3\u009b5\n");
      await withControl(page, "KeyV", { shift: true });
      await until(
        async () => (await shown(page)).includes("3<U+009B>5\n"),
        10000,
        "the short paste's echo",
      );
      await awaitTheClosing(page);
      assert.deepEqual(await oddCells(page), []);
    } finally {
      await page.close();
    }
    const long = await openPage(context.browser, served.origin + "/");
    try {
      await long.page.click("#terminal");
      // A clipboard's text ends at a NUL: every control but that one.
      await putOnClipboard(
        long.page,
        context.kind,
        "3 5" + " ".repeat(30) + controls.slice(1) + "\n",
      );
      const given = await long.page.evaluate(() => navigator.clipboard.readText());
      assert.ok(given.length > 64, "as long as a paste that goes through in one piece");
      await withControl(long.page, "KeyV", { shift: true });
      await awaitTheClosing(long.page);
      assert.ok(
        (await shown(long.page)).includes("\n" + notation(given.trimEnd()) + "\n"),
        JSON.stringify((await shown(long.page)).slice(0, 400)),
      );
      assert.deepEqual(await oddCells(long.page), []);
    } finally {
      await long.page.close();
    }
    const inserted = await openPage(context.browser, served.origin + "/");
    try {
      await inserted.page.focus(".xterm-helper-textarea");
      await inserted.page.evaluate(() => document.execCommand("insertText", false, "3 5\u009b8m"));
      await until(
        async () => (await shown(inserted.page)).endsWith("3 5<U+009B>8m\n"),
        10000,
        "the inserted text",
      );
      assert.deepEqual(await oddCells(inserted.page), []);
    } finally {
      await inserted.page.close();
    }
  });

  test("a key held down, its repeats and its one release, leaves text inserted after it typed", async () => {
    const { page } = await openPage(context.browser, served.origin + "/");
    try {
      await page.evaluate(() => {
        const area = document.querySelector(".xterm-helper-textarea");
        const key = (type, repeat) =>
          area.dispatchEvent(
            new KeyboardEvent(type, { key: "Shift", code: "ShiftLeft", repeat, bubbles: true }),
          );
        key("keydown", false);
        key("keydown", true);
        key("keydown", true);
        key("keyup", false);
      });
      await insertedTextIsTyped(page);
    } finally {
      await page.close();
    }
  });

  test("pasted Windows line ends are one Enter each, in a short paste and a long one alike", async () => {
    for (const keys of ["3 5\r\nn\r\n", "3 5\r\ny\r\n".repeat(20) + "3 5\r\nn\r\n"]) {
      const { page } = await openPage(context.browser, served.origin + "/");
      try {
        await page.click("#terminal");
        await putOnClipboard(page, context.kind, keys);
        await withControl(page, "KeyV", { shift: true });
        await awaitTheClosing(page);
        const screen = await shown(page);
        const passes = keys.split("3 5").length - 1;
        assert.equal(screen.split("\nThe bits of FLAGS register are").length - 1, passes);
        assert.doesNotMatch(screen, /\n\n/, "an empty line typed");
      } finally {
        await page.close();
      }
    }
  });

  test("Copy link says so, and offers Save, where the keys typed make a link longer than a link holds", async () => {
    const { page } = await openPage(context.browser, served.origin + "/");
    try {
      await paste(page, "3 5\ny\n".repeat(20000));
      await page.click("#copy-link");
      await until(
        async () => (await statusText(page)).startsWith("The keys typed"),
        10000,
        "the status",
      );
      assert.match(
        await statusText(page),
        /^The keys typed so far make a link of [\d,]+ characters, more than the 100,000 a link holds: Save transcript keeps the whole session\.$/,
      );
    } finally {
      await page.close();
    }
  });
});
