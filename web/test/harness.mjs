// The page driven as a person drives it, in each browser: opened, typed at
// key by key, pasted into, its screen, status and panel read, its
// transcript saved, axe-core run on it. The texts and dialogues are in
// dialogues.mjs, the native program in native.mjs, the server in
// server.mjs.
import { after, before, describe } from "node:test";
import { createRequire } from "node:module";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { awaitDownload, browserKinds, launchBrowser } from "./browsers.mjs";
import { closing, exitLine, pause, prompt, until } from "./dialogues.mjs";

export { putOnClipboard, withControl } from "./browsers.mjs";

// For each browser, a describe() whose tests share one browser, started
// with downloads going to a fresh folder: `body({ browser, downloads })`
// sees both once they are there.
export function inEachBrowser(body, kinds = browserKinds) {
  for (const kind of kinds) {
    describe(kind, () => {
      const context = { kind, browser: null, downloads: null };
      before(async () => {
        context.downloads = fs.mkdtempSync(path.join(os.tmpdir(), "cmpflags-downloads-"));
        context.browser = await launchBrowser(kind, { downloads: context.downloads });
      });
      after(async () => {
        await context.browser?.close();
        if (context.downloads) {
          fs.rmSync(context.downloads, { recursive: true, force: true });
        }
      });
      body(context);
    });
  }
}

// A desktop's window unless a test asks for a phone's: wide enough for the
// terminal's 80 columns beside the panel.
export async function openPage(browser, url, { viewport = { width: 1280, height: 1000 } } = {}) {
  const page = await browser.newPage();
  await page.setViewport(viewport);
  // In front, as the page a person types at is: a page behind another
  // (the one a test before closed, say) gets no keys in Firefox.
  await page.bringToFront();
  const errors = [];
  const requests = [];
  const failed = [];
  page.on("pageerror", (error) => errors.push(error.message));
  page.on("request", (request) => requests.push(request.url()));
  page.on("response", (response) => {
    if (response.status() >= 400) {
      failed.push(`${response.status()} ${response.url()}`);
    }
  });
  const start = Date.now();
  await page.goto(url);
  await page.waitForFunction(
    (text) => window.cmpflagsPage && window.cmpflagsPage.screen().includes(text),
    { timeout: 10000 },
    prompt,
  );
  return { page, errors, requests, failed, firstPromptMs: Date.now() - start };
}

// A course page that frames the page (`url`: the served /course.html, or
// /sized-course.html?..., which applies the posted height), in a new tab
// `width` wide and 800 high: the tab and the frame, once the frame shows
// the prompt.
export async function openHost(browser, url, { width = 1000, frameId = "cmpflags" } = {}) {
  const page = await browser.newPage();
  await page.setViewport({ width, height: 800 });
  await page.goto(url);
  const frame = await (await page.waitForSelector("#" + frameId)).contentFrame();
  await frame.waitForFunction(
    (text) => window.cmpflagsPage && window.cmpflagsPage.screen().includes(text),
    { timeout: 10000 },
    prompt,
  );
  return { page, frame };
}

const axePath = createRequire(import.meta.url).resolve("axe-core/axe.min.js");

// What axe-core finds on the page as it stands: each violation as its rule
// and the elements it names.
export async function axeViolations(page) {
  if (!(await page.evaluate(() => typeof window.axe !== "undefined"))) {
    await page.addScriptTag({ path: axePath });
  }
  return page.evaluate(async () =>
    (await window.axe.run(document)).violations.map(
      (v) => `${v.id}: ${v.nodes.map((n) => n.target.join(" ")).join(", ")}`,
    ),
  );
}

export const shown = (page) => page.evaluate(() => window.cmpflagsPage.screen());
export const statusText = (page) => page.$eval("#status", (element) => element.textContent);

// Once everything the page has handed the terminal so far is drawn: the
// terminal calls a write back after all the writes before it.
export const drawn = (page) =>
  page.evaluate(() => new Promise((resolve) => window.cmpflagsPage.terminal.write("", resolve)));

// The control characters typed as Ctrl and a letter.
const controlKeys = {
  "\x04": "KeyD",
  "\x03": "KeyC",
  "\x1a": "KeyZ",
  "\x15": "KeyU",
  "\x17": "KeyW",
  "\x12": "KeyR",
  "\x08": "KeyH",
};

export async function typeKey(page, key) {
  if (key === "\r") {
    await page.keyboard.press("Enter");
  } else if (key === "\x7f") {
    await page.keyboard.press("Backspace");
  } else if (key === "\t") {
    await page.keyboard.press("Tab");
  } else if (controlKeys[key]) {
    await page.keyboard.down("Control");
    await page.keyboard.press(controlKeys[key]);
    await page.keyboard.up("Control");
  } else if (key === "\x1b[A") {
    await page.keyboard.press("ArrowUp");
  } else {
    await page.keyboard.type(key);
  }
}

// Text that reaches the terminal as one input, as a paste does: through
// the terminal's own paste, which its paste event calls.
export async function paste(page, text) {
  await page.evaluate((pasted) => window.cmpflagsPage.terminal.paste(pasted), text);
}

// Once the screen ends at the closing's prompt.
export const awaitTheClosing = (page) =>
  until(async () => (await shown(page)).endsWith(closing + "\n"), 10000, "the closing");

// Once the program has ended and the focus has gone to Start again.
export const awaitTheEnd = (page) =>
  until(
    async () =>
      (await statusText(page)) === exitLine &&
      (await page.evaluate(() => document.activeElement.id)) === "restart",
    10000,
    "the end",
  );

export async function awaitStatus(page, ms = 10000) {
  await page.waitForFunction(() => document.getElementById("status").textContent !== "", {
    timeout: ms,
  });
  return statusText(page);
}

export async function runOnPage(page, steps) {
  let seen = 0;
  for (const [waitFor, keys] of steps) {
    await until(
      async () => (await shown(page)).indexOf(waitFor, seen) >= 0,
      10000,
      JSON.stringify(waitFor) + " on the page",
    );
    seen = (await shown(page)).indexOf(waitFor, seen) + waitFor.length;
    for (const key of keys) {
      await typeKey(page, key);
      await pause(5);
    }
  }
  return awaitStatus(page);
}

export async function saveTranscript(page, downloads) {
  const file = path.join(downloads, "cmpflags-transcript.txt");
  fs.rmSync(file, { force: true });
  await page.click("#save");
  await awaitDownload(file, { ms: 60000, every: 20 });
  return fs.readFileSync(file, "utf8");
}

// The FLAGS word's panel as a person reads it: the summary, every bit cell
// and the jumps' table.
export async function panelOf(page) {
  return page.evaluate(() => {
    const cells = (id) =>
      [...document.querySelectorAll(`#${id} tr`)].map((row) =>
        [...row.querySelectorAll("td")].map((cell) => ({
          text: cell.textContent,
          set: cell.classList.contains("set"),
          changed: cell.classList.contains("changed"),
        })),
      );
    const text = (id) => document.getElementById(id).textContent;
    return {
      summary: text("flags-summary"),
      high: cells("bits-high"),
      low: cells("bits-low"),
      set: text("flags-set"),
      taken: text("flags-taken"),
      changed: text("flags-changed"),
      readings: text("flags-readings"),
      difference: text("difference-value"),
      reasons: [...document.querySelectorAll("#flags-reasons li")].map((item) => item.textContent),
      widths: [...document.querySelectorAll("#widths tbody tr")].map((row) =>
        [...row.children].map((cell) => cell.textContent),
      ),
      whatIf: document.getElementById("flags-whatif").hidden ? null : text("flags-whatif-text"),
      unread: !document.getElementById("flags-unread").hidden,
      pairs: [...document.querySelectorAll("#pairs button")].map((button) => button.textContent),
      jumps: [...document.querySelectorAll("#jumps tbody tr")].map((row) =>
        [...row.querySelectorAll("td")].map((cell) => cell.textContent),
      ),
    };
  });
}
