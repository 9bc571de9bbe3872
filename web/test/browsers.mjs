// Debian's Chromium and Firefox, started headless and driven where a person
// would use the browser itself (its shortcuts, the clipboard, a download),
// for the browser tests and the paste benchmark alike.
//
//   CHROMIUM  Chromium (default: chromium on PATH)
//   FIREFOX   Firefox (default: firefox-esr or firefox on PATH)
import fs from "node:fs";
import path from "node:path";
import puppeteer from "puppeteer-core";

export const browserKinds = ["chromium", "firefox"];

function findOnPath(names, variable) {
  if (process.env[variable]) {
    return process.env[variable];
  }
  for (const dir of (process.env.PATH || "").split(":")) {
    for (const name of names) {
      const candidate = path.join(dir, name);
      if (fs.existsSync(candidate)) {
        return candidate;
      }
    }
  }
  throw new Error(`none of ${names.join(", ")} on PATH, nor ${variable} set`);
}

// Launches one browser; downloads, where `downloads` names a folder, go
// there without asking.
export async function launchBrowser(kind, { downloads = null, protocolTimeout = 300000 } = {}) {
  if (kind === "chromium") {
    const args = [
      "--headless=new",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ];
    // Chromium will not start as root without it; the project's users are
    // not root, and get the sandbox.
    if (process.getuid?.() === 0) {
      args.push("--no-sandbox");
    }
    const browser = await puppeteer.launch({
      executablePath: findOnPath(["chromium", "chromium-browser"], "CHROMIUM"),
      args,
      headless: true,
      protocolTimeout,
    });
    if (downloads !== null) {
      const cdp = await browser.target().createCDPSession();
      await cdp.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: downloads });
    }
    return browser;
  }
  return puppeteer.launch({
    browser: "firefox",
    executablePath: findOnPath(["firefox-esr", "firefox"], "FIREFOX"),
    headless: true,
    protocolTimeout,
    extraPrefsFirefox: {
      // The clipboard for a page's own writeText without a click first, as
      // a person's copy elsewhere fills it.
      "dom.events.testing.asyncClipboard": true,
      // Tests ask and answer questions faster than a person: without this,
      // Firefox takes dialogs that come close together for abuse and
      // answers them itself, unseen.
      "dom.successive_dialog_time_limit": 0,
      ...(downloads === null
        ? {}
        : {
            "browser.download.dir": downloads,
            "browser.download.folderList": 2,
            "browser.download.useDownloadDir": true,
            "browser.download.always_ask_before_handling_new_types": false,
            "browser.helperApps.neverAsk.saveToDisk": "text/plain",
            // Without the downloads panel, which would take the focus from the
            // page a later test types at.
            "browser.download.alwaysOpenPanel": false,
            "browser.download.panel.shown": true,
          }),
    },
  });
}

// Ctrl, with Shift where asked, and a letter: the browser's own shortcuts
// (paste, copy) act on it as on a person's keys.
export async function withControl(page, code, { shift = false } = {}) {
  await page.keyboard.down("Control");
  if (shift) {
    await page.keyboard.down("Shift");
  }
  await page.keyboard.press(code);
  if (shift) {
    await page.keyboard.up("Shift");
  }
  await page.keyboard.up("Control");
}

// The clipboard filled as a copy elsewhere fills it. Chromium asks for
// the page's permission, given here for its origin (file:// for a page
// opened as a file).
export async function putOnClipboard(page, kind, text) {
  if (kind === "chromium") {
    const url = new URL(page.url());
    await page
      .browserContext()
      .overridePermissions(url.protocol === "file:" ? "file://" : url.origin, [
        "clipboard-read",
        "clipboard-write",
        "clipboard-sanitized-write",
      ]);
  }
  await page.bringToFront();
  await page.evaluate((copied) => navigator.clipboard.writeText(copied), text);
}

// A download into `file`, complete once the browser has put it in place:
// Chromium writes NAME.crdownload, Firefox a .part file beside an empty
// NAME, and each renames its partial file onto NAME at the end, so that
// NAME with bytes in it is the whole download. Its size, looked for every
// `every` ms, or an error after `ms` that says what the folder holds.
export async function awaitDownload(file, { ms, every }) {
  const deadline = Date.now() + ms;
  for (;;) {
    const size = fs.existsSync(file) ? fs.statSync(file).size : 0;
    if (size > 0) {
      return size;
    }
    if (Date.now() > deadline) {
      const folder = fs.readdirSync(path.dirname(file));
      throw new Error(
        `the download of ${file} did not complete; the folder holds ${JSON.stringify(folder)}`,
      );
    }
    await new Promise((resolve) => setTimeout(resolve, every));
  }
}
