// What the browser tests share: the texts the page shows, the dialogues a
// person types, the native program on a terminal to compare with, a plain
// static server for the site, and the page driven as a person drives it.
//
//   CMPFLAGS_SITE    the built site (build/web/site)
//   CMPFLAGS_NATIVE  the native model build (build/model/cmpflags)
//   CHROMIUM, FIREFOX as browsers.mjs says
import { after, before, describe } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { createServer } from "node:http";
import { once } from "node:events";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import headless from "@xterm/headless";
import { awaitDownload, browserKinds, launchBrowser } from "./browsers.mjs";

export { putOnClipboard, withControl } from "./browsers.mjs";
import { screenText } from "../src/screen-text.js";
import { flagsWords } from "./flags-words.mjs";

export const site = process.env.CMPFLAGS_SITE;
const native = process.env.CMPFLAGS_NATIVE;
assert.ok(site && fs.existsSync(path.join(site, "index.html")),
  "CMPFLAGS_SITE must name the built site");
assert.ok(native && fs.existsSync(native),
  "CMPFLAGS_NATIVE must name the native model build (cmake --build --preset model)");

export const prompt = "Input two 8 - bit unsigned number operands to compare. ";
export const question = "Would you like to continue the comparison? (Y/N) Enter Y(y) or N(n)";
export const closing = "Press any key to continue . . . ";
export const exitLine = "cmpflags ended with exit status 0.";

// Each dialogue is what a person does: wait until the screen shows a text,
// then type some keys. "\r" is Enter, "\x7f" Backspace, "\x04" Ctrl-D, "\t"
// Tab.
export const dialogues = {
  one_pass_then_n: [[prompt, "3 5\r"], [question, "n\r"], [closing, "k"]],
  upper_and_lower_y: [
    [prompt, "3 5\r"], [question, "y\r"], [prompt, "7 7\r"], [question, "Y\r"],
    [prompt, "5 3\r"], [question, "n\r"], [closing, "k"],
  ],
  operands_on_two_lines: [[prompt, "7\r"], ["7", "7\r"], [question, "n\r"], [closing, " "]],
  yes_as_answer: [[prompt, "1 2\r"], [question, "yes\r"], [closing, "k"]],
  three_numbers: [[prompt, "1 2 3\r"], [closing, "k"]],
  large_operands: [[prompt, "1000 70000\r"], [question, "n\r"], [closing, "k"]],
  not_a_number: [[prompt, "abc\r"], [closing, "k"]],
  input_ends_at_answer: [[prompt, "3 5\r"], [question, "\x04"], [closing, "k"]],
  input_ends_at_once: [[prompt, "\x04"], [closing, "k"]],
  // Ctrl-D after some text sends that text without ending the input.
  partial_line_sent_by_ctrl_d: [[prompt, "3 5\x04"], ["3 5", "\r"], [question, "n\r"], [closing, "k"]],
  backspace_edited: [[prompt, "3 55\x7f\r"], [question, "x\x7fn\r"], [closing, "q"]],
  // A Tab between the operands, and Backspace over a Tab, which takes the
  // cursor back to where it stood before the Tab.
  tab_between_operands: [[prompt, "3\t5\r"], [question, "n\r"], [closing, "k"]],
  backspace_over_a_tab: [[prompt, "3\t\x7f 5\r"], [question, "n\r"], [closing, "k"]],
  too_large_for_32_bits: [[prompt, "4294967296 1\r"], [closing, "k"]],
};
// The table of FLAGS words that every runner reads: every pair in one run.
export const table = flagsWords.map(({ ui1, ui2 }) => `${ui1} ${ui2}`);
dialogues.flags_table = table.flatMap((pair, i) => [
  [prompt, pair + "\r"], [question, i + 1 < table.length ? "y\r" : "n\r"],
]).concat([[closing, "k"]]);

// A saved transcript is text, not a screen: a Tab is a Tab. As a screen
// shows it: a Tab moves the cursor to the next stop of 8 columns without
// writing anything, so the cells it passes show as spaces when more text
// follows on the line, and not at all at its end.
export function asOnScreen(text) {
  return text.split("\n").map((line) => {
    let out = "";
    for (const ch of line.replace(/\t+$/, "")) {
      out += ch === "\t" ? " ".repeat(8 - ((out.length % 80) % 8)) : ch;
    }
    return out;
  }).join("\n");
}

export const trimLines = (text) => text.replace(/ +$/gm, "");

// Only to look at a state again, or to pace keys as a person types them.
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Waits until check() is true, at most `ms`, looking every `every` ms.
export async function until(check, ms, what, every = 20) {
  const deadline = Date.now() + ms;
  while (!(await check())) {
    if (Date.now() > deadline) {
      throw new Error("timed out waiting for " + what);
    }
    await pause(every);
  }
}

// The native program on a pseudo-terminal (script(1) from util-linux makes
// one), typed at as the page is, key by key, or all the keys of a step in
// one write where the step says { paste: true }; its output as it came,
// and its screen as the same emulator renders it.
const nativeRuns = new Map();
export async function nativeRun(steps) {
  const key = JSON.stringify(steps);
  if (nativeRuns.has(key)) {
    return nativeRuns.get(key);
  }
  const child = spawn("script", ["-q", "-e", "-c", native, "/dev/null"], {
    stdio: ["pipe", "pipe", "inherit"],
  });
  let output = "";
  child.stdout.setEncoding("utf8");
  child.stdout.on("data", (chunk) => {
    output += chunk;
  });
  const exited = once(child, "exit");
  let seen = 0;
  try {
    for (const [waitFor, keys, how = {}] of steps) {
      await until(() => output.indexOf(waitFor, seen) >= 0, 10000,
        JSON.stringify(waitFor) + " from the native program");
      seen = output.indexOf(waitFor, seen) + waitFor.length;
      for (const key of how.paste ? [keys] : keys) {
        child.stdin.write(key);
        await pause(5);
      }
    }
    const [code] = await Promise.race([
      exited,
      pause(10000).then(() => { throw new Error("the native program did not end"); }),
    ]);
    assert.equal(code, 0, "native exit status");
  } finally {
    child.kill("SIGKILL");
    child.stdin.destroy();
  }
  const terminal = new headless.Terminal({
    cols: 80, rows: 24, scrollback: 10000, allowProposedApi: true,
  });
  await new Promise((resolve) => terminal.write(output, resolve));
  const run = { output: output.replace(/\r\n/g, "\n"), screen: screenText(terminal.buffer.active) };
  nativeRuns.set(key, run);
  return run;
}

// A plain static server on loopback, as any would serve the site, with a
// course page that embeds it in an 800 x 600 frame and keeps what the
// frame tells it. Started before a file's tests, stopped after them.
export function serveSite() {
  const served = { origin: null };
  let server;
  before(async () => {
    const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css" };
    server = createServer((request, response) => {
      const name = decodeURIComponent(new URL(request.url, "http://x").pathname);
      if (name === "/course.html") {
        response.writeHead(200, { "Content-Type": "text/html" });
        response.end(`<!DOCTYPE html><html lang="en"><head><meta charset="utf-8"><title>A course</title></head>
<body><h1>Lesson 3: CMP</h1><input id="notes" aria-label="notes">
<iframe id="lab" title="cmpflags" src="/index.html?embed" width="800" height="600"></iframe>
<script>window.heights = []; window.addEventListener("message", (event) => {
  if (event.data && event.data.type === "cmpflags-height") { window.heights.push(event.data.height); }
});</script></body></html>`);
        return;
      }
      // A host that sizes its frame from the posted height, as the README
      // shows, 800 px wide unless ?width= says otherwise; it counts the
      // heights it applied.
      if (name === "/sized-course.html") {
        const query = new URL(request.url, "http://x").searchParams;
        const width = Number(query.get("width")) || 800;
        const hash = (query.get("hash") || "").replace(/"/g, "");
        response.writeHead(200, { "Content-Type": "text/html" });
        response.end(`<!DOCTYPE html><html lang="en"><head><meta charset="utf-8"><title>A course</title></head>
<body><h1>Lesson 3: CMP</h1>
<iframe id="cmpflags" title="cmpflags" src="/index.html?embed${hash}" style="width: ${width}px; border: 0"></iframe>
<script>window.heights = []; window.practice = []; window.addEventListener("message", (event) => {
  if (event.data && event.data.type === "cmpflags-height") {
    window.heights.push(event.data.height);
    document.getElementById("cmpflags").style.height = event.data.height + "px";
  }
  if (event.data && event.data.type === "cmpflags-practice") {
    window.practice.push(event.data);
  }
});</script></body></html>`);
        return;
      }
      const file = path.join(site, name === "/" ? "index.html" : name);
      if (!file.startsWith(path.resolve(site)) || !fs.existsSync(file)) {
        response.writeHead(404).end();
        return;
      }
      response.writeHead(200, { "Content-Type": types[path.extname(file)] || "application/octet-stream" });
      fs.createReadStream(file).pipe(response);
    });
    server.listen(0, "127.0.0.1");
    await once(server, "listening");
    served.origin = "http://127.0.0.1:" + server.address().port;
  });
  after(() => {
    server?.close();
  });
  return served;
}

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
  page.on("pageerror", (error) => errors.push(error.message));
  page.on("request", (request) => requests.push(request.url()));
  const start = Date.now();
  await page.goto(url);
  await page.waitForFunction(
    (text) => window.cmpflagsPage && window.cmpflagsPage.screen().includes(text),
    { timeout: 10000 }, prompt);
  return { page, errors, requests, firstPromptMs: Date.now() - start };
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
  await frame.waitForFunction((text) => window.cmpflagsPage && window.cmpflagsPage.screen().includes(text),
    { timeout: 10000 }, prompt);
  return { page, frame };
}

export const shown = (page) => page.evaluate(() => window.cmpflagsPage.screen());
export const statusText = (page) => page.$eval("#status", (element) => element.textContent);

// Once everything the page has handed the terminal so far is drawn: the
// terminal calls a write back after all the writes before it.
export const drawn = (page) => page.evaluate(() =>
  new Promise((resolve) => window.cmpflagsPage.terminal.write("", resolve)));

export async function typeKey(page, key) {
  if (key === "\r") {
    await page.keyboard.press("Enter");
  } else if (key === "\x7f") {
    await page.keyboard.press("Backspace");
  } else if (key === "\t") {
    await page.keyboard.press("Tab");
  } else if (key === "\x04" || key === "\x03" || key === "\x1a") {
    await page.keyboard.down("Control");
    await page.keyboard.press({ "\x04": "KeyD", "\x03": "KeyC", "\x1a": "KeyZ" }[key]);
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
  until(async () => (await statusText(page)) === exitLine &&
    (await page.evaluate(() => document.activeElement.id)) === "restart", 10000, "the end");

export async function awaitStatus(page, ms = 10000) {
  await page.waitForFunction(
    () => document.getElementById("status").textContent !== "", { timeout: ms });
  return statusText(page);
}

export async function runOnPage(page, steps) {
  let seen = 0;
  for (const [waitFor, keys] of steps) {
    await until(async () => (await shown(page)).indexOf(waitFor, seen) >= 0, 10000,
      JSON.stringify(waitFor) + " on the page");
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
    const cells = (id) => [...document.querySelectorAll(`#${id} tr`)].map(
      (row) => [...row.querySelectorAll("td")].map((cell) => ({
        text: cell.textContent, set: cell.classList.contains("set"),
        changed: cell.classList.contains("changed"),
      })));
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
        [...row.children].map((cell) => cell.textContent)),
      whatIf: document.getElementById("flags-whatif").hidden ? null : text("flags-whatif-text"),
      unread: !document.getElementById("flags-unread").hidden,
      pairs: [...document.querySelectorAll("#pairs button")].map((button) => button.textContent),
      jumps: [...document.querySelectorAll("#jumps tbody tr")].map((row) =>
        [...row.querySelectorAll("td")].map((cell) => cell.textContent)),
    };
  });
}
