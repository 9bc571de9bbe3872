// The page's speed on a long paste, against the native program: the same
// keys ("3 5", "y" passes, the last answered "n") pasted into the page in
// Chromium and Firefox, and written in one go to the native model build on
// a pseudo-terminal; the time from the paste to the closing's prompt on
// screen, and where the page's time went. A benchmark, not a test: it
// prints, and fails only if a run does not reach its end.
//
//   node web/test/paste-bench.mjs [PASSES]   (default 174763: 1 MiB of keys)
//
//   CMPFLAGS_SITE, CMPFLAGS_NATIVE, CHROMIUM, FIREFOX as for the browser tests.
import { spawn } from "node:child_process";
import path from "node:path";
import { browserKinds, launchBrowser } from "./browsers.mjs";

const site = process.env.CMPFLAGS_SITE || "build/web/site";
const native = process.env.CMPFLAGS_NATIVE || "build/model/cmpflags";
const passes = Number(process.argv[2] || 174763);
const keys = "3 5\ny\n".repeat(passes - 1) + "3 5\nn\n";
const closing = "Press any key to continue . . . ";

// Seconds from writing the keys to the closing's prompt, on a terminal.
function nativeSeconds() {
  return new Promise((resolve, reject) => {
    const child = spawn("script", ["-q", "-e", "-c", path.resolve(native), "/dev/null"],
      { stdio: ["pipe", "pipe", "inherit"] });
    let tail = "";
    let start = 0;
    let seconds = null;
    const timer = setTimeout(() => {
      child.kill("SIGKILL");
      reject(new Error("the native program did not reach its closing"));
    }, 600000);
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

async function pageSeconds(kind) {
  const browser = await launchBrowser(kind, { protocolTimeout: 600000 });
  try {
    const page = await browser.newPage();
    await page.goto("file://" + path.resolve(site, "index.html"));
    await page.waitForFunction(() => window.cmpflagsPage && window.cmpflagsPage.screen().includes("compare. "),
      { timeout: 10000 });
    await page.evaluate((pasted) => window.cmpflagsPage.terminal.paste(pasted), keys);
    await page.waitForFunction(() => window.cmpflagsPage.stats.closingShownAt !== null,
      { timeout: 600000, polling: 500 });
    const stats = await page.evaluate(() => window.cmpflagsPage.stats);
    return { seconds: (stats.closingShownAt - stats.firstKeysAt) / 1000, stats };
  } finally {
    await browser.close();
  }
}

const nativeTime = await nativeSeconds();
console.log(`${passes} passes, ${keys.length} bytes of keys`);
console.log(`native model build on a pseudo-terminal: ${nativeTime.toFixed(2)} s to the closing`);
for (const kind of browserKinds) {
  const { seconds, stats } = await pageSeconds(kind);
  console.log(`${kind}: ${seconds.toFixed(2)} s, ${(seconds / nativeTime).toFixed(2)} times native (goal: at most 2);` +
    ` in the program ${(stats.programMs / 1000).toFixed(2)} s (the page's handling of its output` +
    ` ${(stats.showMs / 1000).toFixed(2)} s), ${stats.reads} reads; the terminal drew` +
    ` ${(stats.drawnChars / 1e6).toFixed(1)} of ${(stats.shownChars / 1e6).toFixed(1)} million characters` +
    ` in ${stats.writes} writes, the rest would have scrolled out of its ${10000} lines of scrollback unseen`);
}
