// The page around the terminal, in Chromium and Firefox: the end of the
// program and keys typed past it, a phone's screen, the keyboard's way in
// and out, embedding in a course page, starting again, links, the live
// region; in Chromium also print, a dark colour scheme (Firefox's driver
// cannot ask for one), reduced motion and the site's size and
// self-containment.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import zlib from "node:zlib";
import { closing, exitLine, onePass, prompt, question, threePasses, until } from "../dialogues.mjs";
import {
  awaitStatus,
  awaitTheClosing,
  awaitTheEnd,
  drawn,
  inEachBrowser,
  openHost,
  openPage,
  runOnPage,
  saveTranscript,
  shown,
  statusText,
  typeKey,
} from "../harness.mjs";
import { serveSite, site } from "../server.mjs";

const served = serveSite();

// The dialogs a page shows, answered as `answer()` says at the time.
function recordDialogs(page, answer) {
  const dialogs = [];
  page.on("dialog", async (dialog) => {
    dialogs.push(dialog.type());
    await (answer() ? dialog.accept() : dialog.dismiss());
  });
  return dialogs;
}

const session = (page) =>
  page.evaluate(async () => [window.cmpflagsPage.screen(), await window.cmpflagsPage.transcript()]);

inEachBrowser((context) => {
  const { kind } = context;
  test("after the end the page takes no keys, the cursor is gone, and Start again has the focus", async () => {
    const { page } = await openPage(context.browser, served.origin + "/");
    try {
      assert.equal(
        await page.evaluate(() => window.cmpflagsPage.terminal.options.cursorBlink),
        true,
        "the cursor blinks while the program runs",
      );
      assert.equal(await runOnPage(page, onePass), exitLine);
      const before = await session(page);
      assert.equal(await page.evaluate(() => document.activeElement.id), "restart");
      await page.click("#terminal");
      await page.keyboard.type("abc");
      await page.keyboard.press("Enter");
      await drawn(page);
      assert.deepEqual(await session(page), before);
      assert.equal(
        await page.evaluate(() => window.cmpflagsPage.terminal.options.cursorBlink),
        false,
      );
      assert.equal(
        await page.evaluate(() => window.cmpflagsPage.terminal.options.disableStdin),
        true,
      );
      assert.equal(
        await page.$$eval("#terminal .xterm-cursor", (all) => all.length),
        0,
        "a cursor is drawn",
      );
    } finally {
      await page.close();
    }
  });

  test("keys typed on past an early end never throw the session away unasked", async () => {
    const { page } = await openPage(context.browser, served.origin + "/");
    let accept = false;
    const dialogs = recordDialogs(page, () => accept);
    try {
      // "abc" fails the read and jumps to the closing; the learner types on:
      // the next key ends the program, and the Space after it lands on the
      // focused Start again.
      await page.keyboard.type("abc\r");
      await awaitTheClosing(page);
      await page.keyboard.type("d");
      await awaitTheEnd(page);
      await page.keyboard.type(" ");
      await until(() => dialogs.length > 0, 10000, "the question");
      assert.deepEqual(dialogs, ["confirm"]);
      assert.ok((await shown(page)).includes(closing), "the session is still there");
      // Saved, nothing is lost: Start again starts again at once.
      await saveTranscript(page, context.downloads);
      await Promise.all([page.waitForNavigation(), page.click("#restart")]);
      assert.deepEqual(dialogs, ["confirm"]);
      accept = true;
    } finally {
      await page.close();
    }
  });

  // The key that ends the program, as the focus moves to Start again:
  // released there (Space, which a button takes on its release), or held
  // down so that it repeats there (Enter, which a button takes on each
  // press).
  for (const [how, key, repeats] of [
    ["released once the focus is on Start again", " ", 0],
    ["held down, repeating on Start again", "Enter", 3],
  ]) {
    test(`the key that ends the program, ${how}, does not press it`, async () => {
      const { page } = await openPage(context.browser, served.origin + "/");
      const dialogs = recordDialogs(page, () => false);
      try {
        await page.keyboard.type("3 5\rn\r");
        await awaitTheClosing(page);
        await page.keyboard.down(key);
        await awaitTheEnd(page);
        for (let i = 0; i < repeats; ++i) {
          await page.keyboard.down(key);
        }
        await page.keyboard.up(key);
        await drawn(page);
        assert.deepEqual(dialogs, [], "Start again was pressed");
        assert.ok((await shown(page)).includes(closing), "the session is still there");
        // A key pressed on it, as on any button, presses it.
        await page.focus("#restart");
        await page.keyboard.press("Enter");
        await until(() => dialogs.length > 0, 10000, "the question");
        assert.deepEqual(dialogs, ["confirm"]);
      } finally {
        await page.close();
      }
    });
  }

  test("arrow keys alone start no session to ask about", async () => {
    const { page } = await openPage(context.browser, served.origin + "/");
    const dialogs = recordDialogs(page, () => true);
    try {
      await page.keyboard.press("ArrowUp");
      await page.keyboard.press("ArrowLeft");
      await drawn(page);
      await Promise.all([page.waitForNavigation(), page.click("#restart")]);
      assert.deepEqual(dialogs, []);
    } finally {
      await page.close();
    }
  });

  test("Start again, and a reload, ask before a session is thrown away; a fresh page starts again at once", async () => {
    const { page } = await openPage(context.browser, served.origin + "/");
    let answer = false;
    const dialogs = recordDialogs(page, () => answer);
    try {
      await Promise.all([page.waitForNavigation(), page.click("#restart")]);
      await page.waitForFunction(
        (text) => window.cmpflagsPage && window.cmpflagsPage.screen() === text + "\n",
        { timeout: 10000 },
        prompt,
      );
      assert.deepEqual(dialogs, [], "a fresh page asked");
      await typeKey(page, "3 5");
      await typeKey(page, "\r");
      await until(async () => (await shown(page)).includes(question), 10000, "the question");
      await page.click("#restart");
      await until(() => dialogs.length === 1, 10000, "the question");
      assert.deepEqual(dialogs, ["confirm"]);
      assert.ok((await shown(page)).includes(question), "the session is still there");
      if (kind === "chromium") {
        // A reload asks too (Firefox's driver answers such prompts itself).
        await page.evaluate(() => setTimeout(() => location.reload(), 0));
        await until(() => dialogs.length === 2, 10000, "the reload's question");
        assert.deepEqual(dialogs, ["confirm", "beforeunload"]);
        assert.ok((await shown(page)).includes(question), "the session is still there");
      }
      answer = true;
      await Promise.all([page.waitForNavigation(), page.click("#restart")]);
      await page.waitForFunction(
        (text) => window.cmpflagsPage && window.cmpflagsPage.screen() === text + "\n",
        { timeout: 10000 },
        prompt,
      );
      assert.equal(await statusText(page), "");
    } finally {
      await page.close();
    }
  });

  test("an example link clicked mid-session and cancelled leaves the address as it was, and asks again", async () => {
    const { page } = await openPage(context.browser, served.origin + "/");
    let answer = false;
    const dialogs = recordDialogs(page, () => answer);
    try {
      await typeKey(page, "1 2");
      await typeKey(page, "\r");
      await until(async () => (await shown(page)).includes(question), 10000, "the question");
      const example = "#examples li:nth-child(2) a";
      await page.click(example);
      await until(() => dialogs.length === 1, 10000, "the question");
      await until(
        async () => (await page.evaluate(() => location.hash)) === "",
        10000,
        "the address put back",
      );
      await page.click(example);
      await until(() => dialogs.length === 2, 10000, "the question asked again");
      answer = true;
      await page.click(example);
      // The fresh session, once the page has loaded again, types the
      // example's keys.
      await page.waitForFunction(
        (text) => window.cmpflagsPage && window.cmpflagsPage.screen().includes(text),
        { timeout: 10000 },
        closing,
      );
      assert.ok((await shown(page)).includes("The fist operand 3 < the second operand 5\n"));
    } finally {
      await page.close();
    }
  });

  test("on a 390 px phone nothing scrolls sideways: the terminal takes the columns that fit", async () => {
    const { page } = await openPage(context.browser, served.origin + "/", {
      viewport: { width: 390, height: 844 },
    });
    try {
      for (const id of ["save", "copy-link", "restart"]) {
        const box = await page.$eval("#" + id, (element) => {
          const r = element.getBoundingClientRect();
          return { left: r.left, right: r.right, top: r.top, bottom: r.bottom };
        });
        assert.ok(
          box.left >= 0 && box.right <= 390 && box.top >= 0 && box.bottom <= 844,
          `${id} at ${JSON.stringify(box)}`,
        );
      }
      await typeKey(page, "3 5");
      await typeKey(page, "\r");
      await page.waitForFunction(() => !document.getElementById("flags-decoded").hidden, {
        timeout: 10000,
      });
      const columns = await page.evaluate(() => window.cmpflagsPage.terminal.cols);
      assert.ok(columns < 80, `${columns} columns`);
      for (const id of [
        "terminal",
        "bits-high",
        "bits-low",
        "flags-summary",
        "difference-binary",
        "jumps",
      ]) {
        const box = await page.$eval("#" + id, (element) => {
          const r = element.getBoundingClientRect();
          return {
            left: r.left,
            right: r.right,
            scroll: element.scrollWidth,
            client: element.clientWidth,
          };
        });
        assert.ok(
          box.left >= 0 && box.right <= 390 && box.scroll <= box.client + 1,
          `${id}: ${JSON.stringify(box)}`,
        );
      }
      assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= 390));
      // The question wraps onto the rows that fit and reads whole.
      await until(
        async () => (await shown(page)).includes(question + "\n"),
        10000,
        "the question whole",
      );
      // The sixteen digits stand whole in one row.
      const rows = await page.evaluate(() => {
        const buffer = window.cmpflagsPage.terminal.buffer.active;
        return [...Array(buffer.length).keys()].map((i) =>
          buffer.getLine(i).translateToString(true),
        );
      });
      assert.ok(
        rows.some((row) => row.includes("0000001010010011")),
        JSON.stringify(rows),
      );
    } finally {
      await page.close();
    }
  });

  for (const [name, width, height] of [
    ["upright", 390, 844],
    ["on its side", 844, 390],
  ]) {
    test(`a phone ${name}: the terminal and its prompt in the first screen, toggles to tap, the panel a tap away`, async () => {
      const { page } = await openPage(context.browser, served.origin + "/", {
        viewport: { width, height },
      });
      try {
        // The prompt, on the row it starts on and the one it may wrap onto,
        // once the terminal has drawn it.
        const promptRowBottom = () =>
          page.evaluate((text) => {
            const rows = [...document.querySelectorAll("#terminal .xterm-rows > div")];
            const at = rows.findIndex((element) => element.textContent.startsWith(text));
            return at < 0 ? null : rows[at + 1].getBoundingClientRect().bottom;
          }, "Input two");
        await until(async () => (await promptRowBottom()) !== null, 10000, "the prompt drawn");
        const promptRow = await promptRowBottom();
        assert.ok(
          promptRow !== null && promptRow <= height,
          `the prompt's row ends at ${promptRow}`,
        );
        await typeKey(page, "3 5");
        await typeKey(page, "\r");
        await page.waitForFunction(() => !document.getElementById("flags-decoded").hidden, {
          timeout: 10000,
        });
        const toggles = await page.$$eval("table.bits button", (all) =>
          all.map((button) => [
            button.getBoundingClientRect().width,
            button.getBoundingClientRect().height,
          ]),
        );
        assert.equal(toggles.length, 6);
        assert.ok(
          toggles.every(([w, h]) => w >= 24 && h >= 24),
          JSON.stringify(toggles),
        );
        const link = await page.$eval("#to-panel", (a) => {
          const r = a.getBoundingClientRect();
          return { bottom: r.bottom, shown: getComputedStyle(a).display !== "none" };
        });
        assert.ok(link.shown && link.bottom <= height, JSON.stringify(link));
        await page.click("#to-panel");
        await until(
          () =>
            page.$eval("#flags-panel", (panel) => Math.abs(panel.getBoundingClientRect().top) < 2),
          10000,
          "the panel at the top of the screen",
        );
        // And every other button there is to tap: the session's pairs,
        // practice's Check and Next.
        const sizes = (selector) =>
          page.$$eval(selector, (all) =>
            all
              .filter((b) => !b.hidden)
              .map((b) => [
                b.id || b.textContent,
                b.getBoundingClientRect().width,
                b.getBoundingClientRect().height,
              ]),
          );
        await page.click("#practice-start");
        const buttons = await sizes("#pairs button, #practice-check, .controls button");
        await page.click("#practice-check");
        await page.waitForSelector("#practice-next:not([hidden])", { timeout: 10000 });
        buttons.push(...(await sizes("#practice-next")));
        assert.deepEqual(
          buttons
            .map(([name]) => name)
            .filter((name) => /^(practice-check|practice-next|3, 5)$/.test(name))
            .sort(),
          ["3, 5", "practice-check", "practice-next"],
        );
        assert.ok(
          buttons.every(([, w, h]) => w >= 24 && h >= 24),
          JSON.stringify(buttons),
        );
      } finally {
        await page.close();
      }
    });
  }

  test("Tab is typed into the terminal; Shift+Tab, or Escape and Tab, leave it; the focus ring shows", async () => {
    const { page } = await openPage(context.browser, served.origin + "/");
    const inTerminal = () =>
      page.evaluate(() => document.getElementById("terminal").contains(document.activeElement));
    try {
      assert.ok(await inTerminal());
      const ring = await page.$eval("#terminal", (element) => {
        const style = getComputedStyle(element);
        return [style.outlineStyle, style.outlineWidth, style.outlineColor];
      });
      assert.equal(ring[0], "solid");
      assert.notEqual(ring[2], "rgba(0, 0, 0, 0)", "the focus ring is visible");
      await page.keyboard.press("Tab");
      assert.ok(await inTerminal(), "a Tab stays in the terminal");
      await page.keyboard.down("Shift");
      await page.keyboard.press("Tab");
      await page.keyboard.up("Shift");
      assert.ok(!(await inTerminal()), "Shift+Tab leaves the terminal");
      await page.click("#terminal");
      assert.ok(await inTerminal());
      await page.keyboard.press("Escape");
      await page.keyboard.press("Tab");
      assert.ok(!(await inTerminal()), "Escape and Tab leave the terminal");
      const hint = await page.$eval("#terminal-hint", (element) => element.textContent);
      assert.match(hint, /Shift\+Tab/);
      assert.match(hint, /Escape and then Tab/);
      assert.match(hint, /Ctrl\+V pastes; Ctrl\+C copies/);
      assert.deepEqual(
        await page.$eval("#terminal", (element) => [
          element.getAttribute("role"),
          element.getAttribute("aria-label"),
          element.getAttribute("aria-describedby"),
        ]),
        ["group", "cmpflags terminal", "terminal-hint"],
      );
    } finally {
      await page.close();
    }
  });

  test("Copy link makes a link from what was typed; the examples are such links", async () => {
    const { page } = await openPage(context.browser, served.origin + "/");
    try {
      await typeKey(page, "7 7");
      await typeKey(page, "\r");
      await until(async () => (await shown(page)).includes(question), 10000, "the question");
      await typeKey(page, "n");
      await typeKey(page, "\r");
      await page.click("#copy-link");
      const said = await awaitStatus(page);
      const link = said.replace(/^(Link copied|Copy this link): /, "");
      assert.equal(link, served.origin + "/#keys=" + encodeURIComponent("7 7\nn\n"));
      const links = await page.$$eval("#examples a", (all) =>
        all.map((a) => a.getAttribute("href")),
      );
      assert.equal(links.length, 6);
      for (const href of links) {
        assert.match(decodeURIComponent(href.replace(/^#keys=/, "")), /^\d+ \d+\nn\n$/, href);
      }
    } finally {
      await page.close();
    }
  });

  test("embedded in an 800 x 600 frame: the terminal and the decoded word in view, a heading, no focus taken, its height told", async () => {
    const { page, frame } = await openHost(context.browser, served.origin + "/course.html", {
      frameId: "lab",
    });
    try {
      assert.equal(await page.evaluate(() => document.activeElement.tagName), "BODY");
      assert.ok(!(await frame.evaluate(() => document.hasFocus())));
      await page.focus("#notes");
      await page.keyboard.type("hello");
      assert.equal(await page.$eval("#notes", (element) => element.value), "hello");
      await (await frame.$("#terminal")).click();
      assert.ok(
        await frame.evaluate(() =>
          document.getElementById("terminal").contains(document.activeElement),
        ),
      );
      await page.keyboard.type("3 5\r");
      await frame.waitForFunction(() => !document.getElementById("flags-decoded").hidden, {
        timeout: 10000,
      });
      for (const id of ["terminal", "flags-summary", "bits-low"]) {
        const box = await frame.$eval("#" + id, (element) => {
          const r = element.getBoundingClientRect();
          return { top: r.top, bottom: r.bottom, left: r.left, right: r.right };
        });
        assert.ok(
          box.top >= 0 && box.bottom <= 600 && box.left >= 0 && box.right <= 800,
          `${id} at ${JSON.stringify(box)}`,
        );
      }
      assert.equal(await frame.$eval("#page-header p", (p) => getComputedStyle(p).display), "none");
      assert.equal(await frame.$eval("h1", (h) => h.textContent), "cmpflags");
      await until(
        () => page.evaluate(() => window.heights.length > 0),
        10000,
        "the frame's height",
      );
      const heights = await page.evaluate(() => window.heights);
      assert.ok(
        heights.every((h) => Number.isInteger(h) && h > 300),
        JSON.stringify(heights),
      );
    } finally {
      await page.close();
    }
  });

  test("embedded by a host that applies the posted height: the height settles, and the way out is shown", async () => {
    const { page, frame } = await openHost(context.browser, served.origin + "/sized-course.html");
    try {
      // The embed says, visibly, how to leave the terminal.
      const hint = await frame.$eval("#terminal-hint", (element) => [
        getComputedStyle(element).display,
        element.textContent,
      ]);
      assert.notEqual(hint[0], "none");
      assert.match(hint[1], /Shift\+Tab, or Escape and then Tab/);
      await (await frame.$("#terminal")).click();
      await page.keyboard.type("3 5\r");
      await frame.waitForFunction(() => !document.getElementById("flags-decoded").hidden, {
        timeout: 10000,
      });
      // Settled: the frame is as tall as the page last asked, and over two
      // seconds the page asks again at most a few times, where a page whose
      // height feeds back into itself asks every frame.
      await until(
        () =>
          page.evaluate(
            () =>
              window.heights.length > 0 &&
              document.getElementById("cmpflags").getBoundingClientRect().height ===
                window.heights.at(-1),
          ),
        10000,
        "the frame sized to the posted height",
      );
      const before = await page.evaluate(() => window.heights.length);
      await frame.evaluate(() => new Promise((resolve) => setTimeout(resolve, 2000)));
      const asked = await page.evaluate((from) => window.heights.slice(from), before);
      assert.ok(asked.length <= 3, "the height kept changing: " + JSON.stringify(asked));
    } finally {
      await page.close();
    }
  });

  test("in a 400 px frame the FLAGS digits stand whole in one row", async () => {
    const { page, frame } = await openHost(
      context.browser,
      served.origin + "/sized-course.html?width=400",
      { width: 600 },
    );
    try {
      await (await frame.$("#terminal")).click();
      await page.keyboard.type("3 5\r");
      const rows = () =>
        frame.evaluate(() => {
          const buffer = window.cmpflagsPage.terminal.buffer.active;
          return [...Array(buffer.length).keys()].map((i) =>
            buffer.getLine(i).translateToString(true),
          );
        });
      // The report drawn: its FLAGS line, then the line after it.
      await until(
        async () => (await rows()).some((row) => row.startsWith("-----")),
        10000,
        "the report drawn",
      );
      assert.ok(
        (await rows()).some((row) => row.includes("0000001010010011")),
        JSON.stringify(await rows()),
      );
    } finally {
      await page.close();
    }
  });

  test("the status line is a polite live region that says how the program ended", async () => {
    const { page } = await openPage(context.browser, served.origin + "/");
    try {
      assert.deepEqual(
        await page.$eval("#status", (element) => [
          element.getAttribute("role"),
          element.getAttribute("aria-live"),
          element.textContent,
        ]),
        ["status", "polite", ""],
      );
      assert.equal(await runOnPage(page, onePass), exitLine);
      // What the program writes is there as text for a screen reader too.
      await page.waitForFunction(
        (text) =>
          [...document.querySelectorAll(".xterm-accessibility-tree div")].some((row) =>
            row.textContent.includes(text),
          ),
        { timeout: 10000 },
        "Exam carry bit",
      );
      assert.match(await page.$eval("#model-note", (element) => element.textContent), /model/);
    } finally {
      await page.close();
    }
  });
});

inEachBrowser(
  (context) => {
    test("printed: a handout of the dialogue and each pair taken apart, dark on white, no buttons", async () => {
      const steps = threePasses;
      const { page } = await openPage(context.browser, served.origin + "/");
      try {
        assert.equal(await runOnPage(page, steps), exitLine);
        const pdf = path.join(context.downloads, "page.pdf");
        await page.pdf({ path: pdf });
        const text = execFileSync("pdftotext", ["-layout", pdf, "-"], { encoding: "utf8" });
        const lines = text
          .split("\n")
          .map((line) => line.trim())
          .filter((line) => line !== "");
        const transcript = (await page.evaluate(() => window.cmpflagsPage.transcript()))
          .split("\n")
          .map((line) => line.trim())
          .filter((line) => line !== "");
        let at = -1;
        for (const line of transcript) {
          const next = lines.indexOf(line, at + 1);
          assert.ok(next > at, `"${line}" printed in order`);
          at = next;
        }
        // Each pair taken apart after the dialogue, its reasons and jumps.
        const flat = text.replace(/\s+/g, " ");
        for (const pair of ["CMP 3, 5", "CMP 7, 7", "CMP 5, 3"]) {
          assert.ok(flat.includes(pair), pair);
        }
        assert.ok(flat.includes("CF = 1: 3 < 5 as unsigned numbers, so the subtraction borrows."));
        assert.ok(flat.includes("JC taken (jb: the carry bit is set)"));
        // What changed, the difference and the widths are on paper too.
        assert.ok(flat.includes("Changed since the previous pair (3, 5):"));
        assert.ok(flat.includes("The difference CMP threw away: 3 \u2212 5 = 0xFFFFFFFE"));
        assert.ok(flat.includes("CMP at 8 bits: 3 \u2212 5, difference 0xFE, FLAGS 0x0293"));
        for (const button of ["Save transcript", "Copy link", "Start again"]) {
          assert.ok(!text.includes(button), button + " is printed");
        }
        // Print stays dark on white where the screen is dark.
        const cdp = await page.createCDPSession();
        await cdp.send("Emulation.setEmulatedMedia", {
          media: "print",
          features: [{ name: "prefers-color-scheme", value: "dark" }],
        });
        const colours = await page.$eval("#print-log", (element) => {
          const style = getComputedStyle(element);
          return [
            style.color,
            style.backgroundColor,
            getComputedStyle(document.body).backgroundColor,
          ];
        });
        assert.deepEqual(colours, ["rgb(0, 0, 0)", "rgb(255, 255, 255)", "rgb(255, 255, 255)"]);
      } finally {
        await page.close();
      }
    });

    test("printed during practice: a worksheet of empty boxes, then the answer key on a page of its own", async () => {
      const { page } = await openPage(
        context.browser,
        served.origin + "/#practice=3%205%0A7%207%0A",
      );
      try {
        await page.waitForFunction(() => window.cmpflagsPage.screen().includes("compare."), {
          timeout: 10000,
        });
        const pdf = path.join(context.downloads, "practice.pdf");
        await page.pdf({ path: pdf });
        const pages = execFileSync("pdftotext", ["-layout", pdf, "-"], { encoding: "utf8" })
          .split("\f")
          .map((text) => text.replace(/\s+/g, " "));
        const sheet = pages.findIndex((text) => text.includes("Worksheet: Practice (32 bits)"));
        const key = pages.findIndex((text) => text.includes("Answer key: Practice (32 bits)"));
        assert.ok(
          sheet >= 0 && key > sheet,
          `worksheet on page ${sheet}, answer key on page ${key}`,
        );
        assert.ok(
          pages[sheet].includes("1. CMP 3, 5") && pages[sheet].includes("2. CMP 7, 7"),
          pages[sheet],
        );
        assert.ok(!pages[sheet].includes("FLAGS = 0x0293"), "the worksheet gives the answer away");
        assert.ok(
          pages[key].startsWith(" Answer key") || pages[key].trim().startsWith("Answer key"),
          pages[key].slice(0, 80),
        );
        assert.ok(pages[key].includes("1. CMP 3, 5: FLAGS = 0x0293, set: CF, AF, SF."), pages[key]);
        assert.ok(
          pages[key].includes("CF = 1: 3 < 5 as unsigned numbers, so the subtraction borrows."),
        );
      } finally {
        await page.close();
      }
    });

    test("a dark colour scheme where one is asked for, a set bit's highlight the scheme's own", async () => {
      const page = await context.browser.newPage();
      try {
        for (const [scheme, background, highlight] of [
          ["dark", "rgb(22, 22, 22)", "rgb(122, 93, 0)"],
          ["light", "rgb(250, 250, 250)", "rgb(255, 224, 138)"],
        ]) {
          await page.emulateMediaFeatures([{ name: "prefers-color-scheme", value: scheme }]);
          await page.goto(served.origin + "/#keys=3%205%0A");
          assert.equal(
            await page.evaluate(() => getComputedStyle(document.body).backgroundColor),
            background,
            scheme,
          );
          await page.waitForFunction(() => !document.getElementById("flags-decoded").hidden, {
            timeout: 10000,
          });
          const colours = await page.$$eval("table.bits td.set", (cells) => [
            ...new Set(cells.map((cell) => getComputedStyle(cell).backgroundColor)),
          ]);
          assert.deepEqual(colours, [highlight], scheme);
        }
      } finally {
        await page.close();
      }
    });
    test("with reduced motion asked for, the cursor does not blink", async () => {
      const page = await context.browser.newPage();
      try {
        await page.emulateMediaFeatures([{ name: "prefers-reduced-motion", value: "reduce" }]);
        await page.goto(served.origin + "/");
        await page.waitForFunction(() => window.cmpflagsPage !== undefined, { timeout: 10000 });
        assert.equal(
          await page.evaluate(() => window.cmpflagsPage.terminal.options.cursorBlink),
          false,
        );
      } finally {
        await page.close();
      }
    });

    test("the site is small and self-contained", async () => {
      let gzipped = 0;
      for (const name of fs.readdirSync(site)) {
        const bytes = fs.readFileSync(path.join(site, name));
        gzipped += zlib.gzipSync(bytes, { level: 9 }).length;
        const text = bytes.toString("utf8");
        if (/\.(html|js|css)$/.test(name)) {
          // Nothing fetched from elsewhere: no absolute or protocol-relative
          // address in a src, href, CSS url() or @import.
          assert.doesNotMatch(text, /(src|href)=["']?(https?:)?\/\//i, name);
          assert.doesNotMatch(text, /url\(\s*["']?(https?:)?\/\//i, name);
          assert.doesNotMatch(text, /@import\s+(url\()?\s*["']?(https?:)?\/\//i, name);
        }
      }
      assert.ok(gzipped <= 400 * 1024, `${gzipped} bytes gzipped`);
      const { page, requests, failed } = await openPage(context.browser, served.origin + "/");
      try {
        assert.equal(await runOnPage(page, onePass), exitLine);
        // Nothing the page does at run time (scripts, styles, fetches) asks
        // anywhere but its own server, and everything it asks for is there:
        // the page's icon is its own.
        for (const url of requests) {
          assert.ok(
            url.startsWith(served.origin + "/") ||
              url.startsWith("data:") ||
              url.startsWith("blob:"),
            url,
          );
        }
        assert.deepEqual(failed, [], "requests that failed");
        assert.match(
          await page.$eval('link[rel="icon"]', (link) => link.href),
          /^data:image\/svg\+xml,/,
        );
      } finally {
        await page.close();
      }
    });
  },
  ["chromium"],
);
