// Practice as a learner does it, by keyboard alone: a link's set, each
// pair's predictions ticked with Space and Tab, Check, the marks and the
// reasons, Next, the score in flags and the end with a link of the missed
// pairs; each pair goes through the program's dialogue.
import { test } from "node:test";
import assert from "node:assert/strict";
import { createRequire } from "node:module";
import { inEachBrowser, openHost, openPage, serveSite, shown, until } from "../harness.mjs";

const axePath = createRequire(import.meta.url).resolve("axe-core/axe.min.js");

// What axe-core finds on the page as it stands: each violation as its rule
// and the elements it names.
async function axeViolations(page) {
  if (!(await page.evaluate(() => typeof window.axe !== "undefined"))) {
    await page.addScriptTag({ path: axePath });
  }
  return page.evaluate(async () => (await window.axe.run(document)).violations
    .map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(" ")).join(", ")}`));
}

const served = serveSite();

const feedback = (page) => page.$eval("#practice-feedback", (element) => element.textContent);

inEachBrowser((context) => {
  test("a practice link: predict, check, the marks and the reasons, the score, the end", async () => {
    const { page } = await openPage(context.browser, served.origin + "/#practice=3%205%0A200%201%0A");
    try {
      assert.equal(await page.$eval("#practice-pair", (p) => p.textContent),
        "Pair 1 of 2, at 32 bits: CMP 3, 5. Which status flags does it set?");
      assert.equal(await page.$eval("#practice-feedback", (p) => [p.getAttribute("role"), p.getAttribute("aria-live")].join()),
        "status,polite");
      // The focus is on CF's box: CF and AF ticked, SF missed.
      assert.equal(await page.evaluate(() => document.activeElement.id), "predict-CF");
      await page.keyboard.press(" ");
      await page.keyboard.press("Tab");
      await page.keyboard.press("Tab");
      await page.keyboard.press(" ");
      for (let i = 0; i < 4; ++i) {
        await page.keyboard.press("Tab");
      }
      assert.equal(await page.evaluate(() => document.activeElement.id), "practice-check");
      await page.keyboard.press("Enter");
      await until(async () => (await feedback(page)) !== "", 10000, "the check's feedback");
      assert.equal(await feedback(page), "5 of 6 right for CMP 3, 5; 5 of 6 right so far.");
      assert.deepEqual(await page.$$eval("#practice-marks li.wrong", (all) => all.map((li) => li.textContent)), [
        "SF: you said 0, wrong: it is 1. SF = 1: bit 31 of the difference is 1: read as a signed number it is negative (-2).",
      ]);
      // The pair went through the dialogue, and the panel shows it.
      assert.ok((await shown(page)).includes("\n3 5\n"), "the pair typed into the dialogue");
      assert.ok((await page.$eval("#flags-summary", (p) => p.textContent)).startsWith("CMP 3, 5 left FLAGS = 0x0293"));
      assert.equal(await page.evaluate(() => document.activeElement.id), "practice-next");
      await page.keyboard.press("Enter");
      assert.equal(await page.$eval("#practice-pair", (p) => p.textContent),
        "Pair 2 of 2, at 32 bits: CMP 200, 1. Which status flags does it set?");
      await page.click("#practice-check");
      await until(async () => (await feedback(page)).includes("for CMP 200, 1"), 10000, "the second check");
      assert.equal(await page.$eval("#practice-score", (p) => p.textContent), "11 of 12 right.");
      assert.equal(await page.$eval("#practice-end", (p) => p.textContent),
        "Done: 11 of 12 right. Missed most: SF (1 time).");
      // Said and shown once: the end is its own live region, not repeated
      // in the pair's feedback.
      assert.equal(await feedback(page), "6 of 6 right for CMP 200, 1; 11 of 12 right so far.");
      assert.equal(await page.$eval("#practice-end", (p) => [p.getAttribute("role"), p.getAttribute("aria-live")].join()),
        "status,polite");
      assert.equal(await page.$eval("#practice-again", (a) => new URL(a.href).hash), "#practice=3%205%0A");
      assert.ok((await shown(page)).includes("\ny\n200 1\n"), "the question answered, then the next pair");
    } finally {
      await page.close();
    }
  });

  test("Practice without pairs makes a set, shareable as a link of the same pairs", async () => {
    const { page } = await openPage(context.browser, served.origin + "/");
    try {
      await page.click("#practice-start");
      const pairText = await page.$eval("#practice-pair", (p) => p.textContent);
      assert.match(pairText, /^Pair 1 of 6, at 32 bits: CMP \d+, \d+\. /);
      const share = await page.$eval("#practice-share", (a) => decodeURIComponent(new URL(a.href).hash));
      const [, a, b] = /CMP (\d+), (\d+)/.exec(pairText);
      assert.ok(share.startsWith(`#practice=${a} ${b}\n`), share);
      assert.equal(share.trim().split("\n").length, 6, share);
    } finally {
      await page.close();
    }
  });

  test("the pairs compared so far become a practice link", async () => {
    const { page } = await openPage(context.browser, served.origin + "/#keys=3%205%0Ay%0A200%201%0A");
    try {
      await page.waitForFunction(() => document.getElementById("flags-summary").textContent.startsWith("CMP 200, 1"),
        { timeout: 10000 });
      await page.click("#practice-these");
      await until(() => page.$eval("#status", (p) => p.textContent.includes("#practice=")), 10000, "the link");
      const link = await page.$eval("#status", (p) => p.textContent.replace(/^.*?(http\S+)$/, "$1"));
      assert.equal(new URL(link).hash, "#practice=3%205%0A200%201%0A");
    } finally {
      await page.close();
    }
  });

  test("axe-core finds nothing in the practice states: a pair to predict, checked, and the end", async () => {
    const { page } = await openPage(context.browser, served.origin + "/#practice=3%205%0A");
    try {
      assert.deepEqual(await axeViolations(page), [], "a pair to predict");
      await page.click("#practice-check");
      await until(async () => (await feedback(page)) !== "", 10000, "the check's feedback");
      assert.deepEqual(await axeViolations(page), [], "checked, at the end, the panel showing the pair");
    } finally {
      await page.close();
    }
  });

  test("embedded, each check's score is posted to the host", async () => {
    const { page, frame } = await openHost(context.browser,
      served.origin + "/sized-course.html?hash=" + encodeURIComponent("#practice=3%205%0A7%207%0A"));
    try {
      await frame.waitForSelector("#practice:not([hidden])", { timeout: 10000 });
      await (await frame.$("#practice-check")).click();
      await until(() => page.evaluate(() => window.practice.length === 1), 10000, "the first check's message");
      await (await frame.$("#practice-next")).click();
      await (await frame.$("#predict-PF")).click();
      await (await frame.$("#predict-ZF")).click();
      await (await frame.$("#practice-check")).click();
      await until(() => page.evaluate(() => window.practice.length === 2), 10000, "the second check's message");
      assert.deepEqual(await page.evaluate(() => window.practice), [
        { type: "cmpflags-practice", right: 3, total: 6, done: false },
        { type: "cmpflags-practice", right: 9, total: 12, done: true },
      ]);
    } finally {
      await page.close();
    }
  });
});
