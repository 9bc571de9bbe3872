// The page's speed and memory on a long paste, against the native program:
// the same keys ("3 5", "y" passes, the last answered "n") put on the
// clipboard and pasted into the page's terminal with Ctrl+Shift+V, as a
// person pastes, in Chromium and Firefox; and written in one go to the
// native model build on a pseudo-terminal. It reports the time from the
// paste to the closing's prompt on screen, where the page's time went, and
// the peak memory of the browser's page process above its size before the
// paste, and what Save gives afterwards; the time to the first prompt; and
// a practice check in a set of 1,000 pairs.
// A benchmark, not a test: it prints, and fails only if a run does not reach
// its end.
//
//   node web/test/paste-bench.mjs [MiB...]   (default: 1 10)
//
//   CMPFLAGS_SITE, CMPFLAGS_NATIVE, CHROMIUM, FIREFOX as for the browser tests.
import { spawn } from "node:child_process";
import { once } from "node:events";
import http from "node:http";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import {
  awaitDownload,
  browserKinds,
  launchBrowser,
  putOnClipboard,
  withControl,
} from "./browsers.mjs";
import { launchPage, packageFiles } from "../src/scorm-package.js";

const site = process.env.CMPFLAGS_SITE || "build/web/site";
const native = process.env.CMPFLAGS_NATIVE || "build/web/native-model/cmpflags";
const sizes = process.argv
  .slice(2)
  .filter((arg) => /^\d+$/.test(arg))
  .map(Number);
// The long lines' size: line=MiB (default 10).
const lineMiB = Number(
  (process.argv.slice(2).find((arg) => arg.startsWith("line=")) || "line=10").slice(5),
);
const closing = "Press any key to continue . . . ";
// Each pass types "3 5\ny\n", six bytes.
const keysOf = (mebibytes) => {
  const passes = Math.round((mebibytes * 1024 * 1024) / 6);
  return { passes, keys: "3 5\ny\n".repeat(passes - 1) + "3 5\nn\n" };
};

// Seconds from writing the keys to the closing's prompt, on a terminal.
function nativeSeconds(keys) {
  return new Promise((resolve, reject) => {
    const child = spawn("script", ["-q", "-e", "-c", path.resolve(native), "/dev/null"], {
      stdio: ["pipe", "pipe", "inherit"],
    });
    let tail = "";
    let start = 0;
    let seconds = null;
    const timer = setTimeout(() => {
      child.kill("SIGKILL");
      reject(new Error("the native program did not reach its closing"));
    }, 1800000);
    child.stdout.on("data", (chunk) => {
      tail = (tail + chunk.toString("latin1")).slice(-200);
      if (start === 0 && tail.includes("compare. ")) {
        start = performance.now();
        child.stdin.write(keys);
      } else if (seconds === null && start !== 0 && tail.endsWith(closing)) {
        seconds = (performance.now() - start) / 1000;
        child.stdin.write("k");
      }
    });
    child.on("exit", () => {
      clearTimeout(timer);
      seconds === null ? reject(new Error("the native program ended early")) : resolve(seconds);
    });
  });
}

// Seconds for the native program to read `keys` from a file and end: the
// program alone, without the kernel's terminal layer (which takes most of
// the time on a pseudo-terminal, and holds at most 4,096 characters of a
// line).
function nativeFileSeconds(keys) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "cmpflags-bench-"));
  const file = path.join(dir, "keys.txt");
  fs.writeFileSync(file, keys);
  return new Promise((resolve, reject) => {
    const input = fs.openSync(file, "r");
    const start = performance.now();
    const child = spawn(path.resolve(native), [], { stdio: [input, "ignore", "inherit"] });
    child.on("exit", (code) => {
      const seconds = (performance.now() - start) / 1000;
      fs.closeSync(input);
      fs.rmSync(dir, { recursive: true, force: true });
      code === 0 ? resolve(seconds) : reject(new Error("the native program exited with " + code));
    });
  });
}

// The processes below `pid`, and their command lines.
function descendants(pid) {
  const children = new Map();
  for (const name of fs.readdirSync("/proc").filter((n) => /^\d+$/.test(n))) {
    try {
      const stat = fs.readFileSync(`/proc/${name}/stat`, "utf8");
      const parent = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      children.set(parent, [...(children.get(parent) || []), Number(name)]);
    } catch {
      // gone meanwhile
    }
  }
  const found = [];
  const walk = (p) =>
    (children.get(p) || []).forEach((child) => {
      found.push(child);
      walk(child);
    });
  walk(pid);
  return found;
}

// The page's process: Chromium's renderer, Firefox's content process for
// tabs; its peak resident size so far (VmHWM) and its size now (VmRSS), in
// MiB, the largest if there are several.
function pageProcessMiB(browser) {
  let peak = 0;
  let now = 0;
  for (const pid of descendants(browser.process().pid)) {
    try {
      const cmdline = fs.readFileSync(`/proc/${pid}/cmdline`, "utf8");
      if (
        !/--type=renderer|-isForBrowser|tab\b/.test(cmdline) ||
        /--extension-process/.test(cmdline)
      ) {
        continue;
      }
      const status = fs.readFileSync(`/proc/${pid}/status`, "utf8");
      const kib = (field) => Number((status.match(new RegExp(field + ":\\s+(\\d+)")) || [0, 0])[1]);
      peak = Math.max(peak, kib("VmHWM") / 1024);
      now = Math.max(now, kib("VmRSS") / 1024);
    } catch {
      // gone meanwhile
    }
  }
  return { peak, now };
}

// How many passes a saved transcript holds, read as a stream: it may be
// hundreds of megabytes.
async function passesIn(file) {
  let count = 0;
  let tail = "";
  for await (const chunk of fs.createReadStream(file, { encoding: "latin1" })) {
    const text = tail + chunk;
    count += (text.match(/The bits of FLAGS register are /g) || []).length;
    tail = text.slice(-40);
    // A match cut by the chunk's end is counted once, in the next chunk.
    count -= (tail.match(/The bits of FLAGS register are /g) || []).length;
  }
  return count + (tail.match(/The bits of FLAGS register are /g) || []).length;
}

// Save, as a person clicks it: the download's size once it holds still, and
// the passes in it.
async function saved(page, downloads) {
  const file = path.join(downloads, "cmpflags-transcript.txt");
  await page.click("#save");
  const bytes = await awaitDownload(file, { ms: 1800000, every: 2000 });
  return { bytes, passes: await passesIn(file) };
}

async function pageRun(kind, keys) {
  const downloads = fs.mkdtempSync(path.join(os.tmpdir(), "cmpflags-bench-"));
  const browser = await launchBrowser(kind, { protocolTimeout: 1800000, downloads });
  try {
    const page = await browser.newPage();
    await page.goto("file://" + path.resolve(site, "index.html"));
    await page.waitForFunction(
      () => window.cmpflagsPage && window.cmpflagsPage.screen().includes("compare. "),
      { timeout: 10000 },
    );
    await putOnClipboard(page, kind, keys);
    const idle = pageProcessMiB(browser).now;
    await page.focus(".xterm-helper-textarea");
    // The browser's own shortcut pastes, as for a person's keys.
    await withControl(page, "KeyV", { shift: true });
    await page.waitForFunction(() => window.cmpflagsPage.stats.closingShownAt !== null, {
      timeout: 1800000,
      polling: 1000,
    });
    const stats = await page.evaluate(() => window.cmpflagsPage.stats);
    const { peak } = pageProcessMiB(browser);
    await page.keyboard.press("k");
    const transcript = await saved(page, downloads);
    return {
      seconds: (stats.closingShownAt - stats.firstKeysAt) / 1000,
      stats,
      idle,
      peak,
      transcript,
    };
  } finally {
    await browser.close();
    fs.rmSync(downloads, { recursive: true, force: true });
  }
}

// The time from navigation to the first prompt on screen, median of five,
// from a file as a learner opens the page.
async function firstPromptMs(kind) {
  const browser = await launchBrowser(kind);
  try {
    const times = [];
    for (let i = 0; i < 5; ++i) {
      const page = await browser.newPage();
      const start = Date.now();
      await page.goto("file://" + path.resolve(site, "index.html"));
      await page.waitForFunction(
        () => window.cmpflagsPage && window.cmpflagsPage.screen().includes("compare. "),
        { timeout: 10000, polling: 10 },
      );
      times.push(Date.now() - start);
      await page.close();
    }
    return times.sort((a, b) => a - b)[2];
  } finally {
    await browser.close();
  }
}

const benchPairs = Array.from(
  { length: 1000 },
  (_, i) => `${(i * 7919) % 100000} ${(i * 104729) % 100000}\n`,
).join("");

// In a practice set of 1,000 pairs, the time from a click on Check to its
// feedback on the page, median of five checks: timed in the page itself,
// from the click's event to the feedback's change, so that the driver's
// own round trips do not count.
async function practiceCheckMs(kind) {
  const browser = await launchBrowser(kind);
  try {
    const page = await browser.newPage();
    await page.goto(
      "file://" + path.resolve(site, "index.html") + "#practice=" + encodeURIComponent(benchPairs),
    );
    await page.waitForSelector("#practice:not([hidden])", { timeout: 10000 });
    return await checkTimes(page);
  } finally {
    await browser.close();
  }
}

// The same in a SCORM package of that set, in scorm-again's SCORM 1.2
// run-time: each check's interaction, score, suspend data and commit
// included. The package's files and an LMS's page served from loopback,
// the SCO in a frame of the same origin, as LMSs serve it.
async function practiceCheckInLmsMs(kind) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "cmpflags-bench-lms-"));
  for (const name of packageFiles) {
    fs.copyFileSync(path.join(site, name), path.join(dir, name));
  }
  fs.writeFileSync(
    path.join(dir, "index.html"),
    launchPage(
      fs.readFileSync(path.join(site, "index.html"), "utf8"),
      "#practice=" + encodeURIComponent(benchPairs),
    ),
  );
  fs.copyFileSync(
    new URL("../node_modules/scorm-again/dist/scorm12.min.js", import.meta.url),
    path.join(dir, "scorm12.js"),
  );
  fs.writeFileSync(
    path.join(dir, "lms.html"),
    `<!DOCTYPE html><html lang="en"><head><meta charset="utf-8">
<title>An LMS</title><script src="scorm12.js"></script></head><body>
<script>window.API = new Scorm12API({ autocommit: false, logLevel: 5 });</script>
<iframe id="sco" title="cmpflags" src="index.html" width="1000" height="900"></iframe></body></html>`,
  );
  const server = http.createServer((request, response) => {
    const file = path.join(dir, decodeURIComponent(new URL(request.url, "http://x").pathname));
    if (!file.startsWith(dir) || !fs.existsSync(file)) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, {
      "Content-Type": file.endsWith(".html") ? "text/html" : "text/javascript",
    });
    fs.createReadStream(file).pipe(response);
  });
  server.listen(0, "127.0.0.1");
  await once(server, "listening");
  const browser = await launchBrowser(kind);
  try {
    const page = await browser.newPage();
    await page.goto(`http://127.0.0.1:${server.address().port}/lms.html`);
    const frame = await (await page.waitForSelector("#sco")).contentFrame();
    await frame.waitForSelector("#practice:not([hidden])", { timeout: 10000 });
    const ms = await checkTimes(frame);
    const committed = await page.evaluate(() => window.API.cmi.interactions.childArray.length);
    if (committed !== 5) {
      throw new Error(`the LMS holds ${committed} interactions after 5 checks`);
    }
    return ms;
  } finally {
    await browser.close();
    server.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

// Five checks of the practice set on `where` (a page or a frame), each
// timed in the page from the click's event to the feedback's change: their
// median, in ms.
async function checkTimes(page) {
  const times = [];
  await page.evaluate(() => {
    window.checkTimes = [];
    let clicked = 0;
    document.getElementById("practice-check").addEventListener(
      "click",
      () => {
        clicked = performance.now();
      },
      true,
    );
    new MutationObserver(() => {
      if (clicked !== 0) {
        window.checkTimes.push(performance.now() - clicked);
        clicked = 0;
      }
    }).observe(document.getElementById("practice-feedback"), {
      childList: true,
      characterData: true,
      subtree: true,
    });
  });
  for (let i = 0; i < 5; ++i) {
    await page.click("#practice-check");
    await page.waitForFunction((n) => window.checkTimes.length === n, { timeout: 10000 }, i + 1);
    await page.click("#practice-next");
  }
  times.push(...(await page.evaluate(() => window.checkTimes.map(Math.round))));
  return times.sort((a, b) => a - b)[2];
}

for (const kind of browserKinds) {
  console.log(
    `${kind}: the first prompt ${await firstPromptMs(kind)} ms after navigation (median of 5)`,
  );
  console.log(
    `${kind}: a practice check in a set of 1,000 pairs, ${await practiceCheckMs(kind)} ms from the click` +
      " to its feedback (median of 5; goal: within 100 ms)",
  );
  console.log(
    `${kind}: the same in its SCORM package, in scorm-again's SCORM 1.2 run-time, each check reported:` +
      ` ${await practiceCheckInLmsMs(kind)} ms (median of 5; goal: within 100 ms)`,
  );
}
for (const mebibytes of sizes.length > 0 ? sizes : [1, 10]) {
  const { passes, keys } = keysOf(mebibytes);
  const nativeTime = await nativeSeconds(keys);
  console.log(`${mebibytes} MiB: ${passes} passes, ${keys.length} bytes of keys`);
  console.log(
    `  native model build on a pseudo-terminal: ${nativeTime.toFixed(2)} s to the closing; ` +
      `the program alone, reading a file: ${(await nativeFileSeconds(keys)).toFixed(2)} s`,
  );
  for (const kind of browserKinds) {
    const { seconds, stats, idle, peak, transcript } = await pageRun(kind, keys);
    console.log(
      `  ${kind}: ${seconds.toFixed(2)} s, ${(seconds / nativeTime).toFixed(2)} times native` +
        ` (goal: at most 2); page process ${idle.toFixed(0)} MiB before the paste, peak` +
        ` ${peak.toFixed(0)} MiB (${(peak - idle).toFixed(0)} above); in the program` +
        ` ${(stats.programMs / 1000).toFixed(2)} s (the page's handling of its output` +
        ` ${(stats.showMs / 1000).toFixed(2)} s), ${stats.reads} reads; the terminal drew` +
        ` ${(stats.drawnChars / 1e6).toFixed(1)} of ${(stats.shownChars / 1e6).toFixed(1)} million characters` +
        ` in ${stats.writes} writes; Save gave ${(transcript.bytes / 1048576).toFixed(0)} MiB with` +
        ` ${transcript.passes === passes ? "all" : "only"} ${transcript.passes} passes`,
    );
  }
}

// Long lines: one line of `lineMiB` MiB against as many lines of 1 MiB,
// blanks before a pair, which the program skips: the page's time must
// follow the size of the input, not the length of its longest line.
for (const [what, keys] of [
  [`one line of ${lineMiB} MiB`, " ".repeat(lineMiB * 1048576) + "3 5\nn\n"],
  [`${lineMiB} lines of 1 MiB`, (" ".repeat(1048576 - 1) + "\n").repeat(lineMiB) + "3 5\nn\n"],
]) {
  console.log(`${what}: ${keys.length} bytes of keys`);
  console.log(
    `  native model build reading a file: ${(await nativeFileSeconds(keys)).toFixed(2)} s`,
  );
  for (const kind of browserKinds) {
    const { seconds, stats } = await pageRun(kind, keys);
    console.log(
      `  ${kind}: ${seconds.toFixed(2)} s to the closing, ${stats.reads} reads` +
        ` (in the program ${(stats.programMs / 1000).toFixed(2)} s)`,
    );
  }
}
