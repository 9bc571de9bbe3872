// Practice as a learner does it, by keyboard alone: a link's set, each
// pair's predictions ticked with Space and Tab, Check, the marks and the
// reasons, Next, the score in flags and the end with a link of the missed
// pairs. Each pair is compared by the program that grades practice, whatever
// the learner left in the terminal: a half-typed line, the question, keys
// typed ahead, the closing, the program ended; the terminal is left as it
// was. And the links, the width, the focus, held keys, the embed.
import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import { exitLine, prompt, question, until } from "../dialogues.mjs";
import {
  awaitStatus,
  awaitTheClosing,
  axeViolations,
  inEachBrowser,
  openHost,
  openPage,
  shown,
  statusText,
  typeKey,
} from "../harness.mjs";
import { serveSite } from "../server.mjs";

import { setId } from "../../src/course.js";

const served = serveSite();

const text = (page, id) => page.$eval("#" + id, (element) => element.textContent);
const feedback = (page) => text(page, "practice-feedback");
const focused = (page) =>
  page.evaluate(() => document.activeElement.id || document.activeElement.tagName);
// Once the panel shows the terminal's pair whose summary starts so.
const awaitSummary = (page, start) =>
  page.waitForFunction(
    (text) => document.getElementById("flags-summary").textContent.startsWith(text),
    { timeout: 10000 },
    start,
  );
const awaitFeedback = (page, part) =>
  until(
    async () => (await feedback(page)).includes(part),
    10000,
    "the feedback " + JSON.stringify(part),
  );

// The program's dialogue for one pair, as a terminal shows it: the
// transcript of 3 5 with the pair typed after the prompt.
const threeFiveOut = fs.readFileSync(
  new URL("../../../tests/transcripts/one_pass_then_n.out", import.meta.url),
  "utf8",
);
const threeFiveDialogue = threeFiveOut.replace(prompt + "\n", prompt + "\n3 5\n");

// Each state a learner can leave the terminal in before a Check: how to
// get there, and what the terminal then still does with what it held.
const terminalStates = [
  [
    "a half-typed line",
    async (page) => {
      await typeKey(page, "4");
    },
    async (page) => {
      await typeKey(page, " 4\r");
      await awaitSummary(page, "CMP 4, 4 left");
    },
  ],
  [
    "the question",
    async (page) => {
      await typeKey(page, "1 2\r");
      await until(async () => (await shown(page)).endsWith(question + "\n"), 10000, "the question");
    },
    async (page) => {
      await typeKey(page, "y\r");
      await until(
        async () => (await shown(page)).endsWith(question + "\ny\n" + prompt + "\n"),
        10000,
        "the next prompt",
      );
    },
  ],
  // Typed while the program was busy, the last line not yet ended.
  [
    "keys typed ahead",
    async (page) => {
      await typeKey(page, "1 2\ry\r7 7");
      // Their echo comes at once, before the program's output: the program
      // waits at its second prompt once it has read them.
      await until(
        async () => (await shown(page)).split(prompt).length === 3,
        10000,
        "the second prompt",
      );
    },
    async (page) => {
      await typeKey(page, "\r");
      await awaitSummary(page, "CMP 7, 7 left");
    },
  ],
  [
    "the closing",
    async (page) => {
      await typeKey(page, "1 2\rn\r");
      await awaitTheClosing(page);
    },
    async (page) => {
      await typeKey(page, "k");
      assert.equal(await awaitStatus(page), exitLine);
    },
  ],
  [
    "the program ended",
    async (page) => {
      await typeKey(page, "1 2\rn\r");
      await awaitTheClosing(page);
      await typeKey(page, "k");
      assert.equal(await awaitStatus(page), exitLine);
    },
    async (page) => {
      assert.equal(await statusText(page), exitLine);
    },
  ],
];

inEachBrowser((context) => {
  test("a practice link: predict, check, the marks and the reasons, the score once, the end", async () => {
    const { page } = await openPage(
      context.browser,
      served.origin + "/#practice=3%205%0A200%201%0A",
    );
    try {
      assert.equal(
        await text(page, "practice-pair"),
        "Pair 1 of 2, at 32 bits: CMP 3, 5. Which status flags does it set?",
      );
      assert.equal(
        await page.$eval("#practice-feedback", (p) =>
          [p.getAttribute("role"), p.getAttribute("aria-live")].join(),
        ),
        "status,polite",
      );
      // The focus is on CF's box: CF and AF ticked, SF missed.
      assert.equal(await focused(page), "predict-CF");
      await page.keyboard.press(" ");
      await page.keyboard.press("Tab");
      await page.keyboard.press("Tab");
      await page.keyboard.press(" ");
      for (let i = 0; i < 4; ++i) {
        await page.keyboard.press("Tab");
      }
      assert.equal(await focused(page), "practice-check");
      await page.keyboard.press("Enter");
      await awaitFeedback(page, "right for CMP 3, 5");
      assert.equal(await feedback(page), "5 of 6 right for CMP 3, 5 at 32 bits: FLAGS = 0x0293.");
      assert.deepEqual(
        await page.$$eval("#practice-marks li.wrong", (all) => all.map((li) => li.textContent)),
        [
          "SF: you said 0, wrong: it is 1. SF = 1: bit 31 of the difference is 1: read as a signed number it is negative (-2).",
        ],
      );
      assert.equal(await text(page, "practice-score"), "So far: 5 of 6 right.");
      // The program's dialogue for the pair is beside the set; the
      // terminal's own session is left as it was.
      assert.equal(await text(page, "practice-dialogue"), threeFiveDialogue);
      assert.equal(await shown(page), prompt + "\n");
      assert.ok(
        await page.$eval("#flags-decoded", (d) => d.hidden),
        "the panel has no pair of the terminal's",
      );
      // The boxes are the checked pair's, no longer to be changed.
      assert.equal(await page.$eval("#predict-CF", (box) => box.disabled), true);
      assert.equal(await focused(page), "practice-next");
      await page.keyboard.press("Enter");
      assert.equal(
        await text(page, "practice-pair"),
        "Pair 2 of 2, at 32 bits: CMP 200, 1. Which status flags does it set?",
      );
      assert.equal(
        await page.$eval("#predict-CF", (box) => [box.disabled, box.checked].join()),
        "false,false",
      );
      await page.click("#practice-check");
      await awaitFeedback(page, "for CMP 200, 1");
      // The last pair: the score said once, in the end line, and no Next.
      assert.equal(await feedback(page), "6 of 6 right for CMP 200, 1 at 32 bits: FLAGS = 0x0202.");
      assert.equal(await text(page, "practice-score"), "");
      assert.equal(
        await text(page, "practice-end"),
        "Done: 11 of 12 right. Missed most: SF (1 time).",
      );
      assert.equal(
        await page.$eval("#practice-end", (p) =>
          [p.getAttribute("role"), p.getAttribute("aria-live")].join(),
        ),
        "status,polite",
      );
      assert.deepEqual(await page.$eval("#practice-next", (b) => b.hidden), true);
      assert.deepEqual(await page.$eval("#practice-check", (b) => b.hidden), true);
      assert.equal(
        await page.$eval("#practice-again", (a) => [a.hidden, new URL(a.href).hash].join()),
        "false,#practice=3%205%0A",
      );
      // The focus goes on to the end's link, not to the page's body.
      assert.equal(await focused(page), "practice-again");
      // Which starts the missed pairs as a set of their own, from its
      // start: no score, no end, the boxes to tick again.
      await page.keyboard.press("Enter");
      await until(
        async () => (await text(page, "practice-pair")).startsWith("Pair 1 of 1,"),
        10000,
        "the set again",
      );
      assert.equal(
        await text(page, "practice-pair"),
        "Pair 1 of 1, at 32 bits: CMP 3, 5. Which status flags does it set?",
      );
      assert.deepEqual(
        [
          await text(page, "practice-score"),
          await text(page, "practice-end"),
          await feedback(page),
        ],
        ["", "", ""],
      );
      assert.equal(await page.$eval("#practice-check", (b) => b.hidden), false);
    } finally {
      await page.close();
    }
  });

  for (const [state, before, after] of terminalStates) {
    test(`a check grades its own pair, whatever the terminal holds: ${state}`, async () => {
      const { page } = await openPage(
        context.browser,
        served.origin + "/#practice=3%205%0A7%207%0A",
      );
      try {
        await page.click("#terminal");
        await before(page);
        const screenBefore = await shown(page);
        for (const flag of ["CF", "AF", "SF"]) {
          await page.click("#predict-" + flag);
        }
        await page.click("#practice-check");
        await awaitFeedback(page, "right for CMP 3, 5");
        assert.equal(await feedback(page), "6 of 6 right for CMP 3, 5 at 32 bits: FLAGS = 0x0293.");
        assert.equal(await text(page, "practice-dialogue"), threeFiveDialogue);
        assert.equal(await shown(page), screenBefore, "the terminal as the learner left it");
        // The next pair too, after the question it leaves open.
        await page.click("#practice-next");
        await page.click("#predict-PF");
        await page.click("#predict-ZF");
        await page.click("#practice-check");
        await awaitFeedback(page, "right for CMP 7, 7");
        assert.equal(await feedback(page), "6 of 6 right for CMP 7, 7 at 32 bits: FLAGS = 0x0246.");
        // And the terminal goes on from where the learner left it.
        await page.click("#terminal");
        await after(page);
      } finally {
        await page.close();
      }
    });
  }

  test("at 8 bits the answer is the 8-bit CMP's, said beside the feedback with its word", async () => {
    const { page } = await openPage(
      context.browser,
      served.origin + "/#practice=200%201%0A&width=8",
    );
    try {
      assert.equal(
        await text(page, "practice-pair"),
        "Pair 1 of 1, at 8 bits: CMP 200, 1. Which status flags does it set?",
      );
      await page.click("#predict-SF");
      await page.click("#practice-check");
      await awaitFeedback(page, "for CMP 200, 1");
      assert.equal(
        await feedback(page),
        "6 of 6 right for CMP 200, 1 at 8 bits (cmp al, bl): FLAGS = 0x0282.",
      );
      assert.match(
        await text(page, "practice-dialogue-heading"),
        /whose CMP is of all 32 bits \(cmp eax, ebx\)/,
      );
      assert.match(
        await text(page, "practice-dialogue"),
        /The bits of FLAGS register are 0000001000000010\n/,
      );
    } finally {
      await page.close();
    }
  });

  test("a set with results is kept unless the learner says otherwise; the links copy", async () => {
    const { page } = await openPage(
      context.browser,
      served.origin + "/#practice=3%205%0A7%207%0A&width=8",
    );
    const asked = [];
    let answer = false;
    page.on("dialog", (dialog) => {
      asked.push(dialog.message());
      (answer ? dialog.accept() : dialog.dismiss()).catch(() => {});
    });
    try {
      // Before any result, Practice makes a new set at once, unasked.
      await page.click("#practice-start");
      assert.match(await text(page, "practice-pair"), /^Pair 1 of 6, at 32 bits: CMP \d+, \d+\./);
      assert.deepEqual(asked, []);
      // "A link to this set" copies the made set's link, and the page stays
      // where it is.
      const href = page.url();
      const made = await page.$eval("#practice-share", (a) => a.href);
      assert.notEqual(new URL(made).hash, new URL(href).hash);
      await page.click("#practice-share");
      await until(async () => (await statusText(page)).includes("copied"), 10000, "the copy");
      assert.equal(await statusText(page), `A link to this set copied: ${made}`);
      assert.equal(page.url(), href);
      await page.click("#practice-check");
      await awaitFeedback(page, "right for CMP");
      const score = await text(page, "practice-score");
      const pair = await text(page, "practice-pair");
      // With a result: asked, and kept when the learner says no.
      await page.click("#practice-start");
      await until(() => asked.length === 1, 10000, "the question");
      assert.equal(asked[0], "Start a new set? The results of the set in progress will be lost.");
      assert.equal(await text(page, "practice-score"), score);
      assert.equal(await text(page, "practice-pair"), pair);
      // A practice link clicked in the page asks too, and starts its set.
      answer = true;
      await page.evaluate(() => {
        location.hash = "#practice=9%209%0A";
      });
      await until(() => asked.length === 2, 10000, "the second question");
      await until(
        async () => (await text(page, "practice-pair")).includes("CMP 9, 9"),
        10000,
        "the linked set",
      );
      assert.equal(
        await text(page, "practice-pair"),
        "Pair 1 of 1, at 32 bits: CMP 9, 9. Which status flags does it set?",
      );
      assert.equal(await text(page, "practice-score"), "");
      assert.equal(await text(page, "practice-end"), "");
    } finally {
      await page.close();
    }
  });

  test("the pairs compared so far: none yet is said, some become a practice link", async () => {
    const { page } = await openPage(context.browser, served.origin + "/");
    try {
      await page.click("#practice-these");
      await until(async () => (await statusText(page)) !== "", 10000, "the status");
      assert.equal(
        await statusText(page),
        "No pairs compared yet: compare a pair in the terminal first.",
      );
      await page.click("#terminal");
      await typeKey(page, "3 5\ry\r200 1\r");
      await awaitSummary(page, "CMP 200, 1 left");
      await page.click("#practice-these");
      await until(async () => (await statusText(page)).includes("#practice="), 10000, "the link");
      const link = (await statusText(page)).replace(/^.*?(http\S+)$/, "$1");
      assert.equal(new URL(link).hash, "#practice=3%205%0A200%201%0A");
    } finally {
      await page.close();
    }
  });

  test("a link's width other than 8, 16 and 32 is refused with a message", async () => {
    const { page } = await openPage(
      context.browser,
      served.origin + "/#practice=3%205%0A&width=%38",
    );
    try {
      assert.equal(
        await awaitStatus(page),
        'The practice link\'s width, "%38", is not 8, 16 or 32.',
      );
      assert.equal(await page.$eval("#practice", (section) => section.hidden), true);
    } finally {
      await page.close();
    }
  });

  test("Enter held down on Check checks once and stops on Next; the terminal's live region stays its own", async () => {
    const { page } = await openPage(context.browser, served.origin + "/#practice=3%205%0A7%207%0A");
    try {
      const liveRegion = () => page.$eval(".xterm .live-region", (region) => region.textContent);
      // What the terminal said of its own: the first prompt.
      await until(
        async () => (await liveRegion()).includes(prompt.trim()),
        10000,
        "the prompt announced",
      );
      const spoken = await liveRegion();
      await page.focus("#practice-check");
      // Held: keydowns that repeat, then one keyup.
      await page.keyboard.down("Enter");
      await awaitFeedback(page, "for CMP 3, 5");
      await until(
        async () => (await focused(page)) === "practice-next",
        10000,
        "the focus on Next",
      );
      for (let i = 0; i < 5; ++i) {
        await page.keyboard.down("Enter");
      }
      await page.keyboard.up("Enter");
      assert.match(await text(page, "practice-pair"), /^Pair 1 of 2/);
      assert.match(await feedback(page), /for CMP 3, 5 at 32 bits/);
      assert.equal(await liveRegion(), spoken, "a check says nothing through the terminal");
    } finally {
      await page.close();
    }
  });

  test("axe-core finds nothing in the practice states: a pair to predict, checked, and the end", async () => {
    const { page } = await openPage(context.browser, served.origin + "/#practice=3%205%0A");
    try {
      assert.deepEqual(await axeViolations(page), [], "a pair to predict");
      await page.click("#practice-check");
      await awaitFeedback(page, "for CMP 3, 5");
      assert.deepEqual(await axeViolations(page), [], "checked, at the end, the dialogue shown");
    } finally {
      await page.close();
    }
  });

  test("embedded, a set takes no focus from the host on load, and each check's score is posted", async () => {
    const { page, frame } = await openHost(
      context.browser,
      served.origin +
        "/sized-course.html?top=2000&hash=" +
        encodeURIComponent("#practice=3%205%0A7%207%0A"),
    );
    try {
      await frame.waitForSelector("#practice:not([hidden])", { timeout: 10000 });
      assert.equal(await page.evaluate(() => window.scrollY), 0, "the host page is not scrolled");
      assert.equal(await page.evaluate(() => document.activeElement.tagName), "BODY");
      await until(
        () => page.evaluate(() => window.practice.length === 1),
        10000,
        "the set's start",
      );
      await (await frame.$("#practice-check")).click();
      await until(
        () => page.evaluate(() => window.practice.length === 2),
        10000,
        "the first check's message",
      );
      await (await frame.$("#practice-next")).click();
      await (await frame.$("#predict-PF")).click();
      await (await frame.$("#predict-ZF")).click();
      await (await frame.$("#practice-check")).click();
      await until(
        () => page.evaluate(() => window.practice.length === 3),
        10000,
        "the second check's message",
      );
      const [start, ...checks] = await page.evaluate(() => window.practice);
      assert.deepEqual(
        { ...start, set: "" },
        { type: "cmpflags-practice-start", size: 2, width: 32, set: "" },
      );
      assert.equal(
        start.set,
        setId(
          [
            [3, 5],
            [7, 7],
          ],
          32,
        ),
        "the set's id, the same for the same pairs",
      );
      assert.deepEqual(checks, [
        {
          type: "cmpflags-practice",
          right: 3,
          total: 6,
          done: false,
          pair: [3, 5],
          result: "wrong",
        },
        {
          type: "cmpflags-practice",
          right: 9,
          total: 12,
          done: true,
          pair: [7, 7],
          result: "correct",
        },
      ]);
    } finally {
      await page.close();
    }
  });
});
