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
import { createRequire } from "node:module";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import headless from "@xterm/headless";
import { awaitDownload, browserKinds, launchBrowser } from "./browsers.mjs";

export { putOnClipboard, withControl } from "./browsers.mjs";
import { screenText } from "../src/screen-text.js";
import { flagsWords } from "./flags-words.mjs";
import { linesOf } from "../src/links.js";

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
// Tab. The dialogues of tests/transcripts, which every runner runs, are
// typed as a link types them (below); these are the keys only a keyboard
// gives.
export const onePass = [[prompt, "3 5\r"], [question, "n\r"], [closing, "k"]];
export const threePasses = [
  [prompt, "3 5\r"], [question, "y\r"], [prompt, "7 7\r"], [question, "Y\r"],
  [prompt, "5 3\r"], [question, "n\r"], [closing, "k"],
];
export const dialogues = {
  operands_on_two_lines: [[prompt, "7\r"], ["7", "7\r"], [question, "n\r"], [closing, " "]],
  input_ends_at_once: [[prompt, "\x04"], [closing, "k"]],
  // Ctrl-D after some text sends that text without ending the input.
  partial_line_sent_by_ctrl_d: [[prompt, "3 5\x04"], ["3 5", "\r"], [question, "n\r"], [closing, "k"]],
  backspace_edited: [[prompt, "3 55\x7f\r"], [question, "x\x7fn\r"], [closing, "q"]],
  // A Tab between the operands, and Backspace over a Tab, which takes the
  // cursor back to where it stood before the Tab.
  tab_between_operands: [[prompt, "3\t5\r"], [question, "n\r"], [closing, "k"]],
  backspace_over_a_tab: [[prompt, "3\t\x7f 5\r"], [question, "n\r"], [closing, "k"]],
  // The line editing of Linux's line discipline, the kernel's own on the
  // native side: Ctrl-U erases the line, Ctrl-W a word, Ctrl-R shows the
  // line again, and Ctrl-H, since the erase key is ^?, is a character.
  ctrl_u_erases_the_line: [[prompt, "9\t9\x153 5\r"], [question, "n\r"], [closing, "k"]],
  ctrl_w_erases_a_word: [[prompt, "3 55 \x175\r"], [question, "n\r"], [closing, "k"]],
  ctrl_r_shows_the_line_again: [[prompt, "3 5\x12\r"], [question, "n\r"], [closing, "k"]],
  // 3, then ^H5, which is no number: every read fails from there, so the
  // closing follows the question at once.
  ctrl_h_is_a_character: [[prompt, "3\b5\r"], [closing, "k"]],
};
// The table of FLAGS words that every runner reads: every pair in one run.
export const flagsTable = flagsWords.flatMap(({ ui1, ui2 }, i) => [
  [prompt, `${ui1} ${ui2}\r`], [question, i + 1 < flagsWords.length ? "y\r" : "n\r"],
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

// The dialogues every runner runs (tests/transcripts): NAME.in, the
// program's standard input, and NAME.out, what it writes off a terminal.
// On a terminal the input is typed: as a link types it, a line at a time
// when the program reads with nothing else to read, the end of the file as
// Ctrl-D (twice after a line without its line end, whose first Ctrl-D only
// sends it).
const transcriptsFolder = new URL("../../tests/transcripts/", import.meta.url);
export const transcripts = fs.readdirSync(transcriptsFolder).filter((file) => file.endsWith(".in")).sort()
  .map((file) => {
    const name = file.slice(0, -".in".length);
    const input = fs.readFileSync(new URL(file, transcriptsFolder), "utf8");
    const output = fs.readFileSync(new URL(name + ".out", transcriptsFolder), "utf8");
    const keys = input + (input === "" || input.endsWith("\n") ? "\x04" : "\x04\x04");
    return { name, output, keys };
  });

// The lines a terminal echoes for typed `keys`: a control character as ^
// and its letter, as Linux's terminal and the page show it; CR and LF each
// end a line, as Enter does; Ctrl-D shows nothing.
export function echoedLines(keys) {
  const text = keys.replace(/\x04/g, "")
    .replace(/[\x00-\x08\x0b\x0c\x0e-\x1f]/g, (ch) => "^" + String.fromCharCode(ch.charCodeAt(0) + 64));
  const lines = text.split(/\r|\n/);
  return /[\r\n]$/.test(text) || text === "" ? lines.slice(0, -1) : lines;
}

// The program's own text in `saved`, a session's text: the echoed lines
// taken out, in order, each where it stands; those of lines the program
// never came to read are not there to take out.
export function withoutEchoes(saved, echoes) {
  let next = 0;
  const kept = [];
  for (const line of saved.split("\n")) {
    if (next < echoes.length && line === echoes[next]) {
      ++next;
    } else {
      kept.push(line);
    }
  }
  return kept.join("\n");
}

// The native program's process under script(1), its descendant: found by
// its executable, once it is running.
function descendantRunning(ancestor, executable) {
  const parents = new Map();
  for (const entry of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) {
      continue;
    }
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, "utf8");
      parents.set(Number(entry), Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]));
    } catch {
      // Gone meanwhile.
    }
  }
  for (const pid of parents.keys()) {
    let up = parents.get(pid);
    while (up !== undefined && up !== ancestor && up > 1) {
      up = parents.get(up);
    }
    if (up === ancestor) {
      try {
        if (fs.readlinkSync(`/proc/${pid}/exe`) === executable) {
          return pid;
        }
      } catch {
        // Not ours to read, or gone.
      }
    }
  }
  return null;
}

// The native program on a pseudo-terminal (script(1) from util-linux makes
// one), typed at by `drive({ output, write, pid })`: its output as it came,
// and its screen as the same emulator renders it. Runs are kept by `key`.
const nativeRuns = new Map();
async function onTerminal(key, drive) {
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
  try {
    await drive({ output: () => output, write: (keys) => child.stdin.write(keys), pid: child.pid });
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

// Typed as the page is, key by key, or all the keys of a step in one write
// where the step says { paste: true }.
export function nativeRun(steps) {
  return onTerminal(JSON.stringify(steps), async ({ output, write }) => {
    let seen = 0;
    for (const [waitFor, keys, how = {}] of steps) {
      await until(() => output().indexOf(waitFor, seen) >= 0, 10000,
        JSON.stringify(waitFor) + " from the native program");
      seen = output().indexOf(waitFor, seen) + waitFor.length;
      for (const key of how.paste ? [keys] : keys) {
        write(key);
        await pause(5);
      }
    }
  });
}

// The number of read(2) on this machine's processor, as /proc/PID/syscall
// names the call a process sleeps in.
const readSyscall = { x64: 0, ia32: 3, arm64: 63, arm: 3, riscv64: 63 }[os.arch()];

// Typed as a link types `keys` on the page: each line once the program
// waits in a read of its input that came after the line before (read on
// descriptor 0, as /proc shows a process asleep in it; the closing waits in
// poll), then `closingKey` at the closing.
export function nativeLinkRun(keys, closingKey = "k") {
  return onTerminal(JSON.stringify({ link: keys, closingKey }), async ({ output, write, pid }) => {
    const executable = fs.realpathSync(native);
    let program = null;
    await until(() => (program = descendantRunning(pid, executable)) !== null, 10000,
      "the native program's process");
    const state = () => {
      try {
        return {
          reads: Number(/^syscr: (\d+)$/m.exec(fs.readFileSync(`/proc/${program}/io`, "utf8"))[1]),
          reading: fs.readFileSync(`/proc/${program}/syscall`, "utf8").startsWith(`${readSyscall} 0x0 `),
        };
      } catch {
        return { reads: -1, reading: false };
      }
    };
    let typedAt = -1;
    for (const line of linesOf(keys)) {
      let now = null;
      await until(() => output().includes(closing) || ((now = state()).reading && now.reads > typedAt),
        10000, "the native program to read " + JSON.stringify(line));
      if (output().includes(closing)) {
        break;
      }
      typedAt = now.reads;
      write(line);
    }
    await until(() => output().includes(closing), 10000, "the closing from the native program");
    write(closingKey);
  });
}

// A plain static server on loopback, as any would serve the site, with a
// course page that embeds it in an 800 x 600 frame and keeps what the
// frame tells it. Started before a file's tests, stopped after them.
export function serveSite() {
  // mount(prefix, dir): files of `dir` served under `prefix` ("/pkg/a/").
  const mounts = new Map();
  const served = { origin: null, mount: (prefix, dir) => mounts.set(prefix, dir) };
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
      // shows, 800 px wide unless ?width= says otherwise and ?top= px down
      // its page; it counts the heights it applied.
      if (name === "/sized-course.html") {
        const query = new URL(request.url, "http://x").searchParams;
        const width = Number(query.get("width")) || 800;
        // How far down the host's page the frame stands.
        const top = Number(query.get("top")) || 0;
        const hash = (query.get("hash") || "").replace(/"/g, "");
        response.writeHead(200, { "Content-Type": "text/html" });
        response.end(`<!DOCTYPE html><html lang="en"><head><meta charset="utf-8"><title>A course</title></head>
<body><h1>Lesson 3: CMP</h1><div style="height: ${top}px"></div>
<iframe id="cmpflags" title="cmpflags" src="/index.html?embed${hash}" style="width: ${width}px; border: 0"></iframe>
<script>window.heights = []; window.practice = []; window.addEventListener("message", (event) => {
  if (event.data && event.data.type === "cmpflags-height") {
    window.heights.push(event.data.height);
    document.getElementById("cmpflags").style.height = event.data.height + "px";
  }
  if (event.data && /^cmpflags-practice/.test(event.data.type)) {
    window.practice.push(event.data);
  }
});</script></body></html>`);
        return;
      }
      // An LMS: scorm-again's SCORM 1.2 run-time as window.API, with the
      // CMI data ?cmi= gives it (a new attempt, resuming), the value
      // ?refuse= names refused with error 405, and the SCO at ?sco= in a
      // frame of the same origin, as LMSs serve a package.
      if (name === "/lms.html") {
        const query = new URL(request.url, "http://x").searchParams;
        const data = JSON.stringify({ cmi: query.get("cmi"), refuse: query.get("refuse") }).replace(/</g, "\\u003c");
        response.writeHead(200, { "Content-Type": "text/html" });
        response.end(`<!DOCTYPE html><html lang="en"><head><meta charset="utf-8"><title>An LMS</title>
<script src="/vendor/scorm12.js"></script></head>
<body><h1>A course in an LMS</h1>
<script>
const asked = ${data};
window.API = new Scorm12API({ autocommit: false, logLevel: 5 });
window.calls = [];
for (const call of ["LMSInitialize", "LMSCommit", "LMSFinish"]) {
  window.API.on(call, () => window.calls.push(call));
}
// Every value the SCO set, as it set it.
window.told = [];
window.API.on("LMSSetValue.cmi.*", (element, value) => window.told.push([element, value]));
if (asked.cmi) {
  window.API.loadFromJSON(JSON.parse(asked.cmi));
}
if (asked.refuse) {
  const set = window.API.LMSSetValue.bind(window.API);
  window.API.LMSSetValue = (element, value) => {
    if (element !== asked.refuse) {
      return set(element, value);
    }
    window.refused = true;
    return "false";
  };
  const lastError = window.API.LMSGetLastError.bind(window.API);
  window.API.LMSGetLastError = () => (window.refused ? (window.refused = false, "405") : lastError());
}
</script>
<iframe id="sco" title="cmpflags" src="${query.get("sco").replace(/"/g, "")}" width="1000" height="900"></iframe>
</body></html>`);
        return;
      }
      if (name === "/vendor/scorm12.js") {
        response.writeHead(200, { "Content-Type": "text/javascript" });
        fs.createReadStream(new URL("../node_modules/scorm-again/dist/scorm12.min.js", import.meta.url)).pipe(response);
        return;
      }
      const mount = [...mounts].find(([prefix]) => name.startsWith(prefix));
      const root = mount ? mount[1] : site;
      const relative = mount ? name.slice(mount[0].length) : name;
      const file = path.join(root, relative === "/" || relative === "" ? "index.html" : relative);
      if (!file.startsWith(path.resolve(root)) || !fs.existsSync(file)) {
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
    { timeout: 10000 }, prompt);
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
  await frame.waitForFunction((text) => window.cmpflagsPage && window.cmpflagsPage.screen().includes(text),
    { timeout: 10000 }, prompt);
  return { page, frame };
}

const axePath = createRequire(import.meta.url).resolve("axe-core/axe.min.js");

// What axe-core finds on the page as it stands: each violation as its rule
// and the elements it names.
export async function axeViolations(page) {
  if (!(await page.evaluate(() => typeof window.axe !== "undefined"))) {
    await page.addScriptTag({ path: axePath });
  }
  return page.evaluate(async () => (await window.axe.run(document)).violations
    .map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(" ")).join(", ")}`));
}

export const shown = (page) => page.evaluate(() => window.cmpflagsPage.screen());
export const statusText = (page) => page.$eval("#status", (element) => element.textContent);

// Once everything the page has handed the terminal so far is drawn: the
// terminal calls a write back after all the writes before it.
export const drawn = (page) => page.evaluate(() =>
  new Promise((resolve) => window.cmpflagsPage.terminal.write("", resolve)));

// The control characters typed as Ctrl and a letter.
const controlKeys = {
  "\x04": "KeyD", "\x03": "KeyC", "\x1a": "KeyZ", "\x15": "KeyU", "\x17": "KeyW", "\x12": "KeyR",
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
