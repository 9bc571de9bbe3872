// What only a browser shows, each case one line of the page's code away
// from failing: the terminal's columns on a wide window and its name, a
// link whose keys cannot be read, a program that stops mid-dialogue, the
// scrollback after a paste, and text inserted after a key that began
// outside the terminal. (The set bits' colour in either scheme is with
// page.test.mjs's colour schemes, in Chromium, whose driver can ask for one.)
import { test } from "node:test";
import assert from "node:assert/strict";
import {
  awaitStatus, awaitTheClosing, exitLine, inEachBrowser, openPage, paste, prompt, serveSite, shown,
  statusText, typeKey, until,
} from "../harness.mjs";

const served = serveSite();

inEachBrowser((context) => {
  test("on a wide window the terminal keeps its 80 columns, and its name", async () => {
    const { page } = await openPage(context.browser, served.origin + "/", { viewport: { width: 1920, height: 1000 } });
    try {
      assert.equal(await page.evaluate(() => window.cmpflagsPage.terminal.cols), 80);
      assert.equal(await page.$eval(".xterm-helper-textarea", (area) => area.getAttribute("aria-label")),
        "cmpflags terminal: type here");
    } finally {
      await page.close();
    }
  });

  test("a link whose keys are not valid percent-encoding says so and types nothing", async () => {
    const { page } = await openPage(context.browser, served.origin + "/#keys=3%205%E0%A4%A");
    try {
      await until(async () => (await statusText(page)) !== "", 10000, "the status line");
      assert.equal(await statusText(page), "The link's keys are not valid percent-encoding; nothing was typed.");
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
      assert.match(await awaitStatus(page),
        /^cmpflags stopped unexpectedly \(.*a planted fault.*\); Start again runs it afresh\.$/);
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
      assert.equal((screen.match(/^The bits of FLAGS register are 0000001010010011$/gm) || []).length, 40);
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
      await page.evaluate(() => document.execCommand("insertText", false, "3 5"));
      await until(async () => (await shown(page)).endsWith("3 5\n"), 10000, "the inserted text's echo");
    } finally {
      await page.close();
    }
  });
});
