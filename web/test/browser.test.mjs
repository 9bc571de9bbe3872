// The page as a person uses it, in Debian's Chromium and Firefox: keys typed
// one by one, pastes, clicks, a phone's screen, print; what the terminal
// shows and the transcript it saves compared with the native program (the
// model build, whose flags the page computes the same way) run on a real
// terminal with the same keys, rendered by the same terminal emulator.
//
//   CMPFLAGS_SITE    the built site (build/web/site)
//   CMPFLAGS_NATIVE  the native model build (build/model/cmpflags)
//   CHROMIUM, FIREFOX as browsers.mjs says
import { test, before, after, describe } from "node:test";
import assert from "node:assert/strict";
import { spawn, execFileSync } from "node:child_process";
import { createServer } from "node:http";
import { once } from "node:events";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import zlib from "node:zlib";
import headless from "@xterm/headless";
import { browserKinds, launchBrowser } from "./browsers.mjs";
import { jumpsByDefinition } from "./jumps-by-definition.mjs";
import { screenText } from "../src/screen-text.js";

const site = process.env.CMPFLAGS_SITE;
const native = process.env.CMPFLAGS_NATIVE;
assert.ok(site && fs.existsSync(path.join(site, "index.html")),
  "CMPFLAGS_SITE must name the built site");
assert.ok(native && fs.existsSync(native),
  "CMPFLAGS_NATIVE must name the native model build (cmake --build --preset model)");

const prompt = "Input two 8 - bit unsigned number operands to compare. ";
const question = "Would you like to continue the comparison? (Y/N) Enter Y(y) or N(n)";
const closing = "Press any key to continue . . . ";
const exitLine = "cmpflags ended with exit status 0.";

// Each dialogue is what a person does: wait until the screen shows a text
// (null: nothing new to wait for), then type some keys. "\r" is Enter,
// "\x7f" Backspace, "\x04" Ctrl-D, "\t" Tab.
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
  // A Tab between the operands, and Backspace over a Tab, which takes the
  // cursor back to where it stood before the Tab.
  tab_between_operands: [[prompt, "3\t5\r"], [question, "n\r"], [closing, "k"]],
  backspace_over_a_tab: [[prompt, "3\t\x7f 5\r"], [question, "n\r"], [closing, "k"]],
  too_large_for_32_bits: [[prompt, "4294967296 1\r"], [closing, "k"]],
};
// The table of FLAGS words: every pair in one run.
const table = [
  "5 3", "3 5", "7 7", "0 0", "0 1", "200 1", "255 0", "2147483648 1", "0 4294967295",
  "16 1",
];
dialogues.flags_table = table.flatMap((pair, i) => [
  [prompt, pair + "\r"], [question, i + 1 < table.length ? "y\r" : "n\r"],
]).concat([[closing, "k"]]);

// A saved transcript is text, not a screen: a Tab is a Tab. As a screen
// shows it: a Tab moves the cursor to the next stop of 8 columns without
// writing anything, so the cells it passes show as spaces when more text
// follows on the line, and not at all at its end.
function asOnScreen(text) {
  return text.split("\n").map((line) => {
    let out = "";
    for (const ch of line.replace(/\t+$/, "")) {
      out += ch === "\t" ? " ".repeat(8 - ((out.length % 80) % 8)) : ch;
    }
    return out;
  }).join("\n");
}

const trimLines = (text) => text.replace(/ +$/gm, "");

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Waits until check() is true, at most `ms`, looking every `every` ms.
async function until(check, ms, what, every = 20) {
  const deadline = Date.now() + ms;
  while (!(await check())) {
    if (Date.now() > deadline) {
      throw new Error("timed out waiting for " + what);
    }
    await sleep(every);
  }
}

// The native program on a pseudo-terminal (script(1) from util-linux makes
// one), typed at as the page is, key by key, or all the keys of a step in
// one write where the step says { paste: true }; its output as it came,
// and its screen as the same emulator renders it.
const nativeRuns = new Map();
async function nativeRun(steps) {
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
      for (const key of how.paste ? [keys] : keys) {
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
    cols: 80, rows: 24, scrollback: 10000, allowProposedApi: true,
  });
  await new Promise((resolve) => terminal.write(output, resolve));
  const run = { output: output.replace(/\r\n/g, "\n"), screen: screenText(terminal.buffer.active) };
  nativeRuns.set(key, run);
  return run;
}

let server;
let origin;

before(async () => {
  // A plain static server on loopback, as any would serve the site, with a
  // course page that embeds it.
  const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css" };
  server = createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, "http://x").pathname);
    if (name === "/course.html") {
      response.writeHead(200, { "Content-Type": "text/html" });
      response.end(`<!DOCTYPE html><html lang="en"><head><meta charset="utf-8"><title>A course</title></head>
<body><h1>Lesson 3: CMP</h1><input id="notes" aria-label="notes">
<iframe id="lab" title="cmpflags" src="/index.html?embed" width="1100" height="900"></iframe></body></html>`);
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
  origin = "http://127.0.0.1:" + server.address().port;
});

after(() => {
  server?.close();
});

// Launches one browser with downloads going to a fresh folder.
async function launch(kind) {
  const downloads = fs.mkdtempSync(path.join(os.tmpdir(), "cmpflags-downloads-"));
  return { browser: await launchBrowser(kind, { downloads }), downloads };
}

async function openPage(browser, url, { viewport } = {}) {
  const page = await browser.newPage();
  if (viewport) {
    await page.setViewport(viewport);
  }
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

const shown = (page) => page.evaluate(() => window.cmpflagsPage.screen());
const statusText = (page) => page.$eval("#status", (element) => element.textContent);

async function typeKey(page, key) {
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
async function paste(page, text) {
  await page.evaluate((pasted) => window.cmpflagsPage.terminal.paste(pasted), text);
}

async function awaitStatus(page, ms = 10000) {
  await page.waitForFunction(
    () => document.getElementById("status").textContent !== "", { timeout: ms });
  return statusText(page);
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
  return awaitStatus(page);
}

async function saveTranscript(page, downloads) {
  const file = path.join(downloads, "cmpflags-transcript.txt");
  fs.rmSync(file, { force: true });
  await page.click("#save");
  // Complete once its size holds still.
  let size = -1;
  await until(() => {
    const now = fs.existsSync(file) ? fs.statSync(file).size : -1;
    const still = now > 0 && now === size;
    size = now;
    return still;
  }, 60000, "the download");
  return fs.readFileSync(file, "utf8");
}

// The FLAGS word's panel as a person reads it: the summary, every bit cell
// and the jumps' table.
async function panel(page) {
  return page.evaluate(() => {
    const cells = (id) => [...document.querySelectorAll(`#${id} tr`)].map(
      (row) => [...row.querySelectorAll("td")].map((cell) => ({
        text: cell.textContent, set: cell.classList.contains("set"),
      })));
    return {
      summary: document.getElementById("flags-summary").textContent,
      high: cells("bits-high"),
      low: cells("bits-low"),
      set: document.getElementById("flags-set").textContent,
      taken: document.getElementById("flags-taken").textContent,
      jumps: [...document.querySelectorAll("#jumps tbody tr")].map((row) =>
        [...row.querySelectorAll("td")].map((cell) => cell.textContent)),
    };
  });
}

for (const kind of browserKinds) {
  describe(kind, () => {
    let browser;
    let downloads;

    before(async () => {
      ({ browser, downloads } = await launch(kind));
    });

    after(async () => {
      await browser?.close();
      if (downloads) {
        fs.rmSync(downloads, { recursive: true, force: true });
      }
    });

    for (const [name, steps] of Object.entries(dialogues)) {
      test("dialogue " + name + ": the page shows and saves what the native program shows", async () => {
        const expected = await nativeRun(steps);
        const { page, errors } = await openPage(browser, origin + "/");
        try {
          assert.equal(await runOnPage(page, steps), exitLine);
          assert.equal(await shown(page), expected.screen);
          const saved = await saveTranscript(page, downloads);
          // Backspace leaves a written space on the screen that the
          // transcript, as text, does not have.
          assert.equal(trimLines(asOnScreen(saved)), trimLines(expected.screen));
          // The program's own lines as it wrote them, the prompt's last
          // space included.
          assert.ok(saved.startsWith(prompt + "\n"), "the saved prompt: " + JSON.stringify(saved.slice(0, 80)));
          assert.deepEqual(errors, []);
        } finally {
          await page.close();
        }
      });
    }

    test("the panel takes apart the FLAGS word of every pair of the table", async () => {
      const expected = await nativeRun(dialogues.flags_table);
      const words = [...expected.output.matchAll(/The bits of FLAGS register are ([01]{16})\n/g)]
        .map((match) => match[1]);
      const carries = [...expected.output.matchAll(/\(C = ([01])\)/g)].map((match) => match[1]);
      const zeros = [...expected.output.matchAll(/\(Z = ([01])\)/g)].map((match) => match[1]);
      assert.equal(words.length, table.length);
      const { page, errors } = await openPage(browser, origin + "/");
      try {
        for (const [i, pair] of table.entries()) {
          const [a, b] = pair.split(" ").map(Number);
          await typeKey(page, pair);
          await typeKey(page, "\r");
          await page.waitForFunction((text) =>
            document.getElementById("flags-summary").textContent.startsWith(text),
          { timeout: 10000 }, `CMP ${a}, ${b} left`);
          const shownPanel = await panel(page);
          const word = words[i];
          const hex = "0x" + parseInt(word, 2).toString(16).padStart(4, "0");
          assert.ok(shownPanel.summary.includes(`FLAGS = ${hex}`), shownPanel.summary);
          // Bits 15..8 then 7..0, each cell's value the model's bit, and
          // marked exactly when set.
          const values = [...shownPanel.high[2], ...shownPanel.low[2]];
          assert.deepEqual(values.map((cell) => cell.text).join(""), word, pair);
          assert.deepEqual(values.map((cell) => cell.set), [...word].map((bit) => bit === "1"), pair);
          assert.deepEqual([...shownPanel.high[0], ...shownPanel.low[0]].map((cell) => cell.text),
            [...Array(16).keys()].map((n) => String(15 - n)));
          assert.equal(shownPanel.low[1].map((cell) => cell.text).join(" "), "SF ZF \u2013 AF \u2013 PF 1 CF");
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
          await page.waitForFunction((text) => window.cmpflagsPage.screen().endsWith(text + "\n"),
            { timeout: 10000 }, question);
          await typeKey(page, i + 1 < table.length ? "y" : "n");
          await typeKey(page, "\r");
        }
        assert.deepEqual(errors, []);
      } finally {
        await page.close();
      }
    });

    test("a 1 MiB paste runs to the closing and the exit line, and the transcript holds it all", async () => {
      const passes = 174763;
      const keys = "3 5\ny\n".repeat(passes - 1) + "3 5\nn\n";
      const { page, errors } = await openPage(browser, origin + "/");
      try {
        await paste(page, keys);
        // Looked at now and then: reading the screen back costs the page
        // time of its own.
        await until(async () => (await statusText(page)) !== "" ||
          (await shown(page)).endsWith(closing + "\n"), 300000, "the closing", 1000);
        assert.equal(await statusText(page), "", "the program stopped before its closing");
        await typeKey(page, "k");
        assert.equal(await awaitStatus(page), exitLine);
        const saved = await saveTranscript(page, downloads);
        assert.ok(saved.startsWith(prompt + "\n3 5\ny\n"), "the saved transcript starts with the first prompt");
        assert.equal((saved.match(/^The bits of FLAGS register are 0000001010010011$/gm) || []).length, passes);
        assert.ok(saved.endsWith(question + "\n" + closing + "\n"), JSON.stringify(saved.slice(-200)));
        assert.deepEqual(errors, []);
      } finally {
        await page.close();
      }
    });

    test("after the end the page takes no keys, and Start again has the focus", async () => {
      const { page } = await openPage(browser, origin + "/");
      try {
        assert.equal(await runOnPage(page, dialogues.one_pass_then_n), exitLine);
        const before = await page.evaluate(async () => [window.cmpflagsPage.screen(), await window.cmpflagsPage.transcript()]);
        assert.equal(await page.evaluate(() => document.activeElement.id), "restart");
        await page.click("#terminal");
        await page.keyboard.type("abc");
        await page.keyboard.press("Enter");
        await sleep(300);
        assert.deepEqual(await page.evaluate(async () => [window.cmpflagsPage.screen(), await window.cmpflagsPage.transcript()]), before);
        assert.equal(await page.evaluate(() => window.cmpflagsPage.terminal.options.cursorBlink), false);
        assert.equal(await page.evaluate(() => window.cmpflagsPage.terminal.options.disableStdin), true);
      } finally {
        await page.close();
      }
    });

    test("on a 390 px phone the FLAGS word shows whole and the buttons are at hand", async () => {
      const { page } = await openPage(browser, origin + "/", { viewport: { width: 390, height: 844 } });
      try {
        for (const id of ["save", "copy-link", "restart"]) {
          const box = await page.$eval("#" + id, (element) => {
            const r = element.getBoundingClientRect();
            return { left: r.left, right: r.right, top: r.top, bottom: r.bottom };
          });
          assert.ok(box.left >= 0 && box.right <= 390 && box.top >= 0 && box.bottom <= 844,
            `${id} at ${JSON.stringify(box)}`);
        }
        await typeKey(page, "3 5");
        await typeKey(page, "\r");
        await page.waitForFunction(() => !document.getElementById("flags-decoded").hidden, { timeout: 10000 });
        await page.$eval("#flags-panel", (element) => element.scrollIntoView());
        for (const id of ["bits-high", "bits-low", "flags-summary"]) {
          const box = await page.$eval("#" + id, (element) => {
            const r = element.getBoundingClientRect();
            return { left: r.left, right: r.right, scroll: element.scrollWidth, client: element.clientWidth };
          });
          assert.ok(box.left >= 0 && box.right <= 390 && box.scroll <= box.client + 1, `${id}: ${JSON.stringify(box)}`);
        }
        // No sideways scrolling for the page itself: only the terminal's
        // own box scrolls its 80 columns.
        assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= 390));
      } finally {
        await page.close();
      }
    });

    test("Tab is typed into the terminal; Shift+Tab, or Escape and Tab, leave it; the focus ring shows", async () => {
      const { page } = await openPage(browser, origin + "/");
      const inTerminal = () => page.evaluate(() =>
        document.getElementById("terminal").contains(document.activeElement));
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
        // The page says how, next to the terminal, and the terminal has a
        // name and that description.
        const hint = await page.$eval("#terminal-hint", (element) => element.textContent);
        assert.match(hint, /Shift\+Tab/);
        assert.match(hint, /Escape and then Tab/);
        assert.deepEqual(await page.$eval("#terminal", (element) =>
          [element.getAttribute("role"), element.getAttribute("aria-label"), element.getAttribute("aria-describedby")]),
        ["group", "cmpflags terminal", "terminal-hint"]);
      } finally {
        await page.close();
      }
    });

    test("a link types its keys once the first prompt shows; Copy link makes one from what was typed", async () => {
      const steps = [[prompt, "3 5\ny\n7 7\nn\n", { paste: true }], [closing, "k"]];
      const expected = await nativeRun(steps);
      const { page, errors } = await openPage(browser, origin + "/#keys=" + encodeURIComponent("3 5\ny\n7 7\nn\n"));
      try {
        await until(async () => (await shown(page)).endsWith(closing + "\n"), 10000, "the closing");
        await sleep(50);
        await typeKey(page, "k");
        assert.equal(await awaitStatus(page), exitLine);
        assert.equal(await shown(page), expected.screen);
        assert.deepEqual(errors, []);
      } finally {
        await page.close();
      }
      const second = await openPage(browser, origin + "/");
      try {
        await typeKey(second.page, "7 7");
        await typeKey(second.page, "\r");
        await until(async () => (await shown(second.page)).includes(question), 10000, "the question");
        await typeKey(second.page, "n");
        await typeKey(second.page, "\r");
        await second.page.click("#copy-link");
        const said = await awaitStatus(second.page);
        const link = said.replace(/^(Link copied|Copy this link): /, "");
        assert.equal(link, origin + "/#keys=" + encodeURIComponent("7 7\nn\n"));
      } finally {
        await second.page.close();
      }
      // The examples on the page are such links, each a whole dialogue.
      const third = await openPage(browser, origin + "/");
      try {
        const links = await third.page.$$eval("#examples a", (all) => all.map((a) => a.getAttribute("href")));
        assert.equal(links.length, 5);
        for (const href of links) {
          const keys = decodeURIComponent(href.replace(/^#keys=/, ""));
          assert.match(keys, /^\d+ \d+\nn\n$/, href);
        }
      } finally {
        await third.page.close();
      }
    });

    test("embedded in a course page it shows no header and takes no focus until clicked", async () => {
      const page = await browser.newPage();
      try {
        await page.goto(origin + "/course.html");
        const frame = await (await page.waitForSelector("#lab")).contentFrame();
        await frame.waitForFunction((text) => window.cmpflagsPage && window.cmpflagsPage.screen().includes(text),
          { timeout: 10000 }, prompt);
        assert.equal(await frame.$eval("#page-header", (element) => getComputedStyle(element).display), "none");
        for (const id of ["terminal", "flags-panel", "save", "restart"]) {
          assert.notEqual(await frame.$eval("#" + id, (element) => getComputedStyle(element).display), "none", id);
        }
        assert.equal(await page.evaluate(() => document.activeElement.tagName), "BODY");
        assert.ok(!(await frame.evaluate(() => document.hasFocus())));
        await page.focus("#notes");
        await page.keyboard.type("hello");
        assert.equal(await page.$eval("#notes", (element) => element.value), "hello");
        await (await frame.$("#terminal")).click();
        assert.ok(await frame.evaluate(() => document.getElementById("terminal").contains(document.activeElement)));
      } finally {
        await page.close();
      }
    });

    test("Start again, and a reload, ask before a session in progress is thrown away", async () => {
      const { page } = await openPage(browser, origin + "/");
      const dialogs = [];
      let answer = false;
      page.on("dialog", async (dialog) => {
        dialogs.push(dialog.type());
        await (answer ? dialog.accept() : dialog.dismiss());
      });
      try {
        await typeKey(page, "3 5");
        await typeKey(page, "\r");
        await until(async () => (await shown(page)).includes(question), 10000, "the question");
        await page.click("#restart");
        await sleep(300);
        assert.deepEqual(dialogs, ["confirm"]);
        assert.ok((await shown(page)).includes(question), "the session is still there");
        if (kind === "chromium") {
          // A reload asks too (Firefox's driver answers such prompts
          // itself).
          await page.evaluate(() => setTimeout(() => location.reload(), 0));
          await sleep(500);
          assert.deepEqual(dialogs, ["confirm", "beforeunload"]);
          assert.ok((await shown(page)).includes(question), "the session is still there");
        }
        answer = true;
        await Promise.all([page.waitForNavigation(), page.click("#restart")]);
        await page.waitForFunction((text) => window.cmpflagsPage && window.cmpflagsPage.screen() === text + "\n",
          { timeout: 10000 }, prompt);
        assert.equal(await statusText(page), "");
      } finally {
        await page.close();
      }
    });

    test("Ctrl-C and Ctrl-Z show as ^C and ^Z and cancel the line; an arrow key changes nothing", async () => {
      const { page } = await openPage(browser, origin + "/");
      try {
        for (const key of ["9 9", "\x03", "8 8", "\x1a", "3 ", "\x1b[A", "5", "\r"]) {
          await typeKey(page, key);
          await sleep(5);
        }
        await until(async () => (await shown(page)).includes(question), 10000, "the question");
        const text = await shown(page);
        assert.ok(text.startsWith(prompt + "\n9 9^C\n8 8^Z\n3 5\n"), JSON.stringify(text.slice(0, 120)));
        assert.ok(text.includes("The fist operand 3 < the second operand 5\n"));
      } finally {
        await page.close();
      }
    });

    test("long lines: one typed over 80 columns is saved as one line, one pasted over 1024 bytes is read whole", async () => {
      const { page } = await openPage(browser, origin + "/");
      try {
        const typed = "1" + " ".repeat(90) + "2";
        await typeKey(page, typed);
        await typeKey(page, "\r");
        await until(async () => (await shown(page)).includes(question), 10000, "the question");
        await typeKey(page, "y");
        await typeKey(page, "\r");
        await paste(page, " ".repeat(2000) + "3 5\nn\n");
        await until(async () => (await shown(page)).endsWith(closing + "\n"), 10000, "the closing");
        const saved = await saveTranscript(page, downloads);
        assert.ok(saved.includes("\n" + typed + "\n"), "the long line saved as one line");
        assert.ok(saved.includes("The fist operand 1 < the second operand 2\n"));
        assert.ok(saved.includes("The fist operand 3 < the second operand 5\n"));
        // Save gives the keyboard back to the terminal.
        assert.ok(await page.evaluate(() => document.getElementById("terminal").contains(document.activeElement)));
      } finally {
        await page.close();
      }
    });

    test("the status line is a polite live region that says how the program ended", async () => {
      const { page } = await openPage(browser, origin + "/");
      try {
        assert.deepEqual(await page.$eval("#status", (element) =>
          [element.getAttribute("role"), element.getAttribute("aria-live"), element.textContent]),
        ["status", "polite", ""]);
        assert.equal(await runOnPage(page, dialogues.one_pass_then_n), exitLine);
        // What the program writes is there as text for a screen reader too.
        await page.waitForFunction((text) => [...document.querySelectorAll(".xterm-accessibility-tree div")]
          .some((row) => row.textContent.includes(text)), { timeout: 10000 }, "Exam carry bit");
        assert.match(await page.$eval("#model-note", (element) => element.textContent), /model/);
      } finally {
        await page.close();
      }
    });

    test("opened as a file, without a server, the whole dialogue runs", async () => {
      const steps = dialogues.one_pass_then_n;
      const expected = await nativeRun(steps);
      const { page, errors } = await openPage(browser, "file://" + path.resolve(site, "index.html"));
      try {
        assert.equal(await runOnPage(page, steps), exitLine);
        assert.equal(await shown(page), expected.screen);
        assert.deepEqual(errors, []);
      } finally {
        await page.close();
      }
    });

    test("the closing ignores keys typed before its prompt, and keys typed ahead wait their turn", async () => {
      const { page } = await openPage(browser, origin + "/");
      try {
        await typeKey(page, "3 5");
        await typeKey(page, "\r");
        await until(async () => (await shown(page)).includes(question), 10000, "the question");
        // The answer, another pass and a stray key in one go, before the
        // closing's prompt.
        await paste(page, "y\n7 7\nn\nx");
        await until(async () => (await shown(page)).endsWith(closing + "\n"), 10000, "the closing");
        assert.ok((await shown(page)).includes("The fist operand 7 = the second operand 7\n"));
        await sleep(300);
        assert.equal(await statusText(page), "", "the key typed ahead ended the wait");
        await typeKey(page, "k");
        assert.equal(await awaitStatus(page), exitLine);
      } finally {
        await page.close();
      }
    });
  });
}

describe("chromium only", () => {
  let browser;
  let downloads;

  before(async () => {
    ({ browser, downloads } = await launch("chromium"));
  });

  after(async () => {
    await browser?.close();
    if (downloads) {
      fs.rmSync(downloads, { recursive: true, force: true });
    }
  });

  test("printed: dark on white, every line of the session in order, no buttons", async () => {
    const steps = dialogues.upper_and_lower_y;
    const { page } = await openPage(browser, origin + "/");
    try {
      assert.equal(await runOnPage(page, steps), exitLine);
      const pdf = path.join(downloads, "page.pdf");
      await page.pdf({ path: pdf });
      const text = execFileSync("pdftotext", ["-layout", pdf, "-"], { encoding: "utf8" });
      const lines = text.split("\n").map((line) => line.trim()).filter((line) => line !== "");
      const session = (await page.evaluate(() => window.cmpflagsPage.transcript()))
        .split("\n").map((line) => line.trim()).filter((line) => line !== "");
      let at = -1;
      for (const line of session) {
        const next = lines.indexOf(line, at + 1);
        assert.ok(next > at, `"${line}" printed in order`);
        at = next;
      }
      for (const button of ["Save transcript", "Copy link", "Start again"]) {
        assert.ok(!text.includes(button), button + " is printed");
      }
      await page.emulateMediaType("print");
      const colours = await page.$eval("#print-log", (element) => {
        const style = getComputedStyle(element);
        return [style.color, style.backgroundColor, getComputedStyle(document.body).backgroundColor];
      });
      assert.deepEqual(colours, ["rgb(0, 0, 0)", "rgb(255, 255, 255)", "rgb(255, 255, 255)"]);
    } finally {
      await page.close();
    }
  });

  test("with reduced motion asked for, the cursor does not blink", async () => {
    const page = await browser.newPage();
    try {
      await page.emulateMediaFeatures([{ name: "prefers-reduced-motion", value: "reduce" }]);
      await page.goto(origin + "/");
      await page.waitForFunction(() => window.cmpflagsPage !== undefined, { timeout: 10000 });
      assert.equal(await page.evaluate(() => window.cmpflagsPage.terminal.options.cursorBlink), false);
    } finally {
      await page.close();
    }
  });

  test("the site is small, self-contained, and quick to its first prompt", async (t) => {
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
    const timings = [];
    for (let i = 0; i < 5; ++i) {
      const { page, firstPromptMs, requests } = await openPage(browser, origin + "/");
      timings.push(firstPromptMs);
      // And nothing the page does at run time (scripts, styles, fetches)
      // asks anywhere but its own server.
      for (const url of requests) {
        assert.ok(url.startsWith(origin + "/") || url.startsWith("data:") || url.startsWith("blob:"), url);
      }
      await page.close();
    }
    timings.sort((a, b) => a - b);
    t.diagnostic(`site: ${(gzipped / 1024).toFixed(1)} KiB gzipped (goal: at most 400)`);
    t.diagnostic(`first prompt after navigation: median ${timings[2]} ms of 5 (goal: within 1000)`);
    assert.ok(gzipped <= 400 * 1024, `${gzipped} bytes gzipped`);
    assert.ok(timings[2] <= 1000, `median first prompt ${timings[2]} ms`);
  });
});
