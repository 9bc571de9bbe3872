// The page as a person uses it: keys typed one by one into Debian's
// Chromium, what the terminal shows and the saved transcript compared with
// the native program (the model build, whose flags the page computes the
// same way) run on a real terminal with the same keys, rendered by the same
// terminal emulator.
//
//   CMPFLAGS_SITE    the built site (build/web/site)
//   CMPFLAGS_NATIVE  the native model build (build/model/cmpflags)
//   CHROMIUM         the browser (default: chromium on PATH)
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { createServer } from "node:http";
import { once } from "node:events";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import zlib from "node:zlib";
import puppeteer from "puppeteer-core";
import headless from "@xterm/headless";

const site = process.env.CMPFLAGS_SITE;
const native = process.env.CMPFLAGS_NATIVE;
assert.ok(site && fs.existsSync(path.join(site, "index.html")),
  "CMPFLAGS_SITE must name the built site");
assert.ok(native && fs.existsSync(native),
  "CMPFLAGS_NATIVE must name the native model build (cmake --build --preset model)");

function findChromium() {
  if (process.env.CHROMIUM) {
    return process.env.CHROMIUM;
  }
  for (const dir of (process.env.PATH || "").split(":")) {
    for (const name of ["chromium", "chromium-browser"]) {
      const candidate = path.join(dir, name);
      if (fs.existsSync(candidate)) {
        return candidate;
      }
    }
  }
  throw new Error("no chromium on PATH (apt-get install chromium), nor CHROMIUM set");
}

const prompt = "Input two 8 - bit unsigned number operands to compare. ";
const question = "Would you like to continue the comparison? (Y/N) Enter Y(y) or N(n)";
const closing = "Press any key to continue . . . ";
const exitLine = "cmpflags ended with exit status 0.";

// Each dialogue is what a person does: wait until the screen shows a text
// (null: nothing new to wait for), then type some keys. "\r" is Enter,
// "\x7f" Backspace, "\x04" Ctrl-D.
const dialogues = {
  one_pass_then_n: [[prompt, "3 5\r"], [question, "n\r"], [closing, "k"]],
  upper_and_lower_y: [
    [prompt, "3 5\r"], [question, "y\r"], [prompt, "7 7\r"], [question, "Y\r"],
    [prompt, "5 3\r"], [question, "n\r"], [closing, "k"],
  ],
  operands_on_two_lines: [[prompt, "7\r"], [null, "7\r"], [question, "n\r"], [closing, " "]],
  yes_as_answer: [[prompt, "1 2\r"], [question, "yes\r"], [closing, "k"]],
  three_numbers: [[prompt, "1 2 3\r"], [closing, "k"]],
  large_operands: [[prompt, "1000 70000\r"], [question, "n\r"], [closing, "k"]],
  not_a_number: [[prompt, "abc\r"], [closing, "k"]],
  input_ends_at_answer: [[prompt, "3 5\r"], [question, "\x04"], [closing, "k"]],
  input_ends_at_once: [[prompt, "\x04"], [closing, "k"]],
  // Ctrl-D after some text sends that text without ending the input.
  partial_line_sent_by_ctrl_d: [[prompt, "3 5\x04"], [null, "\r"], [question, "n\r"], [closing, "k"]],
  backspace_edited: [[prompt, "3 55\x7f\r"], [question, "x\x7fn\r"], [closing, "q"]],
  too_large_for_32_bits: [[prompt, "4294967296 1\r"], [closing, "k"]],
};
// The table of FLAGS words: every pair in one run, and the word each must
// show.
const table = [
  "5 3", "3 5", "7 7", "0 0", "0 1", "200 1", "255 0", "2147483648 1", "0 4294967295",
];
const tableWords = [
  "0000001000000010", "0000001010010011", "0000001001000110", "0000001001000110",
  "0000001010010111", "0000001000000010", "0000001000000110", "0000101000010110",
  "0000001000010011",
];
dialogues.flags_table = table.flatMap((pair, i) => [
  [prompt, pair + "\r"], [question, i + 1 < table.length ? "y\r" : "n\r"],
]).concat([[closing, "k"]]);

// Everything a terminal shows, as text with LF line ends: one line per row,
// rows the terminal wrapped joined again, the empty rows below the last
// line left out. The page saves its transcript the same way.
function screenText(terminal) {
  const buffer = terminal.buffer.active;
  const lines = [];
  for (let i = 0; i < buffer.length; ++i) {
    const line = buffer.getLine(i);
    const text = line.translateToString(true);
    if (line.isWrapped && lines.length > 0) {
      lines[lines.length - 1] += text;
    } else {
      lines.push(text);
    }
  }
  while (lines.length > 0 && lines[lines.length - 1] === "") {
    lines.pop();
  }
  return lines.map((line) => line + "\n").join("");
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Waits until check() is true, at most `ms`.
async function until(check, ms, what) {
  const deadline = Date.now() + ms;
  while (!(await check())) {
    if (Date.now() > deadline) {
      throw new Error("timed out waiting for " + what);
    }
    await sleep(10);
  }
}

// The native program on a pseudo-terminal (script(1) from util-linux makes
// one), typed at as the page is; its screen as the same emulator renders it.
async function nativeScreen(steps) {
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
    for (const [waitFor, keys] of steps) {
      if (waitFor === null) {
        await sleep(150);
      } else {
        await until(() => output.indexOf(waitFor, seen) >= 0, 10000,
          JSON.stringify(waitFor) + " from the native program");
        seen = output.indexOf(waitFor, seen) + waitFor.length;
        // The native closing reads its key only once it has shown the
        // prompt; a person is never faster than that.
        await sleep(50);
      }
      for (const key of keys) {
        child.stdin.write(key);
        await sleep(5);
      }
    }
    const [code] = await Promise.race([
      exited,
      sleep(10000).then(() => { throw new Error("the native program did not end"); }),
    ]);
    assert.equal(code, 0, "native exit status");
  } finally {
    child.kill("SIGKILL");
    child.stdin.destroy();
  }
  const terminal = new headless.Terminal({
    cols: 80, rows: 30, scrollback: 100000, allowProposedApi: true,
  });
  await new Promise((resolve) => terminal.write(output, resolve));
  return screenText(terminal);
}

let browser;
let server;
let origin;
let downloads;

before(async () => {
  const args = [
    "--headless=new", "--disable-gpu", "--disable-quic", "--no-first-run",
    "--disable-background-networking", "--disable-component-update", "--disable-sync",
  ];
  // Chromium will not start as root without it; the project's users are not
  // root, and get the sandbox.
  if (process.getuid?.() === 0) {
    args.push("--no-sandbox");
  }
  browser = await puppeteer.launch({ executablePath: findChromium(), args, headless: true });
  downloads = fs.mkdtempSync(path.join(os.tmpdir(), "cmpflags-downloads-"));
  const cdp = await browser.target().createCDPSession();
  await cdp.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: downloads });

  // A plain static server on loopback, as any would serve the site.
  const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css" };
  server = createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, "http://x").pathname);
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
  origin = "http://127.0.0.1:" + server.address().port;
});

after(async () => {
  await browser?.close();
  server?.close();
  if (downloads) {
    fs.rmSync(downloads, { recursive: true, force: true });
  }
});

async function openPage(url) {
  const page = await browser.newPage();
  const errors = [];
  page.on("pageerror", (error) => errors.push(error.message));
  const start = Date.now();
  await page.goto(url);
  await page.waitForFunction(
    (text) => window.cmpflagsPage && window.cmpflagsPage.transcript().includes(text),
    { timeout: 10000 }, prompt);
  return { page, errors, firstPromptMs: Date.now() - start };
}

const shown = (page) => page.evaluate(() => window.cmpflagsPage.transcript());

async function typeKey(page, key) {
  if (key === "\r") {
    await page.keyboard.press("Enter");
  } else if (key === "\x7f") {
    await page.keyboard.press("Backspace");
  } else if (key === "\x04") {
    await page.keyboard.down("Control");
    await page.keyboard.press("KeyD");
    await page.keyboard.up("Control");
  } else {
    await page.keyboard.type(key);
  }
}

// Text that reaches the terminal as one input, as a paste does; keys typed
// through the browser arrive one event at a time.
async function paste(page, text) {
  await page.evaluate((pasted) => {
    const data = new DataTransfer();
    data.setData("text/plain", pasted);
    document.querySelector("#terminal textarea").dispatchEvent(
      new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
  }, text);
}

async function runOnPage(page, steps) {
  let seen = 0;
  for (const [waitFor, keys] of steps) {
    if (waitFor === null) {
      await sleep(150);
    } else {
      await until(async () => (await shown(page)).indexOf(waitFor, seen) >= 0, 10000,
        JSON.stringify(waitFor) + " on the page");
      seen = (await shown(page)).indexOf(waitFor, seen) + waitFor.length;
      await sleep(50);
    }
    for (const key of keys) {
      await typeKey(page, key);
      await sleep(5);
    }
  }
  await page.waitForFunction(
    () => document.getElementById("status").textContent !== "", { timeout: 10000 });
  return page.$eval("#status", (element) => element.textContent);
}

async function saveTranscript(page) {
  const file = path.join(downloads, "cmpflags-transcript.txt");
  fs.rmSync(file, { force: true });
  await page.click("#save");
  await until(() => fs.existsSync(file) && fs.statSync(file).size > 0, 10000, "the download");
  await sleep(100);
  return fs.readFileSync(file, "utf8");
}

for (const [name, steps] of Object.entries(dialogues)) {
  test("dialogue " + name + ": the page shows and saves what the native program shows", async () => {
    const expected = await nativeScreen(steps);
    const { page, errors } = await openPage(origin + "/");
    try {
      assert.equal(await runOnPage(page, steps), exitLine);
      const onScreen = await shown(page);
      assert.equal(onScreen, expected);
      if (name === "flags_table") {
        const words = [...onScreen.matchAll(/The bits of FLAGS register are (\d{16})\n/g)]
          .map((match) => match[1]);
        assert.deepEqual(words, tableWords);
      }
      assert.equal(await saveTranscript(page), onScreen);
      assert.deepEqual(errors, []);
    } finally {
      await page.close();
    }
  });
}

test("opened as a file, without a server, the whole dialogue runs", async () => {
  const steps = dialogues.one_pass_then_n;
  const expected = await nativeScreen(steps);
  const { page, errors } = await openPage("file://" + path.resolve(site, "index.html"));
  try {
    assert.equal(await runOnPage(page, steps), exitLine);
    assert.equal(await shown(page), expected);
    assert.deepEqual(errors, []);
  } finally {
    await page.close();
  }
});

test("the closing ignores keys typed before its prompt", async () => {
  const { page } = await openPage(origin + "/");
  try {
    await typeKey(page, "3 5");
    await typeKey(page, "\r");
    await until(async () => (await shown(page)).includes(question), 10000, "the question");
    // The answer and a stray key in one go, before the closing's prompt:
    // pasted, so that they reach the page as one input.
    await paste(page, "n\nx");
    await until(async () => (await shown(page)).includes(closing), 10000, "the closing");
    await sleep(300);
    assert.equal(await page.$eval("#status", (element) => element.textContent), "",
      "the key typed ahead ended the wait");
    await typeKey(page, "k");
    await page.waitForFunction(
      () => document.getElementById("status").textContent !== "", { timeout: 10000 });
    assert.equal(await page.$eval("#status", (element) => element.textContent), exitLine);
  } finally {
    await page.close();
  }
});

test("keys typed ahead wait their turn, as on a terminal", async () => {
  const { page } = await openPage(origin + "/");
  try {
    // The whole dialogue at once, as one input (pasted): the later lines
    // arrive before the program has read the first, and it reads them line
    // by line.
    await paste(page, "3 5\ny\n7 7\nn\n");
    await until(async () => (await shown(page)).includes(closing), 10000, "the closing");
    const text = await shown(page);
    assert.ok(text.includes("The fist operand 3 < the second operand 5\n"));
    assert.ok(text.includes("The fist operand 7 = the second operand 7\n"));
    await sleep(100);
    await typeKey(page, "k");
    await page.waitForFunction(
      () => document.getElementById("status").textContent !== "", { timeout: 10000 });
  } finally {
    await page.close();
  }
});

test("Start again runs a fresh dialogue after the end", async () => {
  const { page } = await openPage(origin + "/");
  try {
    assert.equal(await runOnPage(page, dialogues.one_pass_then_n), exitLine);
    await Promise.all([page.waitForNavigation(), page.click("#restart")]);
    await page.waitForFunction(
      (text) => window.cmpflagsPage && window.cmpflagsPage.transcript() === text + "\n",
      { timeout: 10000 }, prompt);
    assert.equal(await page.$eval("#status", (element) => element.textContent), "");
  } finally {
    await page.close();
  }
});

test("the page is usable from the keyboard and by a screen reader", async () => {
  const { page } = await openPage(origin + "/");
  try {
    // The terminal has the keyboard from the start...
    assert.ok(await page.evaluate(() =>
      document.activeElement !== null &&
      document.getElementById("terminal").contains(document.activeElement)));
    // ... and again after a tap, once it has lost it.
    await page.evaluate(() => document.activeElement.blur());
    await page.tap("#terminal");
    assert.ok(await page.evaluate(() =>
      document.getElementById("terminal").contains(document.activeElement)));
    // What the program writes is there as text for a screen reader.
    await page.waitForFunction(
      (text) => [...document.querySelectorAll(".xterm-accessibility-tree div")]
        .some((row) => row.textContent.includes(text)),
      { timeout: 10000 }, "Input two 8 - bit unsigned number operands");
    // The controls are real buttons with their text.
    const buttons = await page.$$eval("button", (all) => all.map((b) => b.textContent));
    assert.ok(buttons.includes("Save transcript"));
    // And the page says where the flags come from.
    const note = await page.$eval("#model-note", (element) => element.textContent);
    assert.match(note, /model/);
  } finally {
    await page.close();
  }
});

test("the site is small, self-contained, and quick to its first prompt", async (t) => {
  let gzipped = 0;
  for (const name of fs.readdirSync(site)) {
    const bytes = fs.readFileSync(path.join(site, name));
    gzipped += zlib.gzipSync(bytes, { level: 9 }).length;
    if (/\.(html|js|css)$/.test(name)) {
      // Nothing fetched from elsewhere.
      assert.doesNotMatch(bytes.toString("utf8"), /(src|href)=["']?(https?:)?\/\//i, name);
    }
  }
  const timings = [];
  for (let i = 0; i < 5; ++i) {
    const { page, firstPromptMs } = await openPage(origin + "/");
    timings.push(firstPromptMs);
    await page.close();
  }
  timings.sort((a, b) => a - b);
  t.diagnostic(`site: ${(gzipped / 1024).toFixed(1)} KiB gzipped (goal: at most 400)`);
  t.diagnostic(`first prompt after navigation: median ${timings[2]} ms of 5 (goal: within 1000)`);
  assert.ok(gzipped <= 400 * 1024, `${gzipped} bytes gzipped`);
});
