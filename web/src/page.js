// The page around cmpflags: a terminal in line mode between the person at
// the keyboard and the program compiled to WebAssembly (cmpflags.js), the
// whole session as text, a panel that takes each FLAGS word apart, and
// practice, graded by a program of its own. This module wires the others
// together: the embed, the terminal and the columns that fit it, Save,
// print, practice, and the program's start and end. createPage() owns all
// of it; the page's one global is the handle it returns.
import { FitAddon } from "@xterm/addon-fit";
import { Terminal } from "@xterm/xterm";
import { madeVersion, setId } from "./course.js";
import { createCoursePanel } from "./course-panel.js";
import { ReportReader } from "./flags-decoding.js";
import { LineDiscipline } from "./line-discipline.js";
import { fillHandout, fillSheets } from "./handout.js";
import { createLmsReport, findApi } from "./lms.js";
import { wireKeyboard } from "./keyboard.js";
import { copyLink, keysFromHash, wireLinks } from "./links.js";
import { createPanel } from "./panel.js";
import { practiceFromHash, sessionPracticeLink } from "./practice.js";
import { createPractice } from "./practice-panel.js";
import { createPracticeProgram } from "./practice-program.js";
import { createProgramConsole } from "./program-console.js";
import { scormPackage } from "./scorm-package.js";
import { screenText } from "./screen-text.js";
import { TerminalWriter } from "./terminal-writer.js";
import { Transcript, asShown } from "./transcript.js";

const byId = (id) => document.getElementById(id);

// Posts { type: "cmpflags-height", height } (CSS pixels) to the host page
// whenever the height the page needs to show all of itself changes.
function tellTheHostOurHeight() {
  if (window.parent === window) {
    return;
  }
  let told = 0;
  const tell = () => {
    const panel = byId("flags-panel");
    const needed =
      Math.ceil(
        Math.max(
          document.body.scrollHeight,
          panel.getBoundingClientRect().top + window.scrollY + panel.scrollHeight,
        ),
      ) + 8;
    if (needed !== told) {
      told = needed;
      window.parent.postMessage({ type: "cmpflags-height", height: needed }, "*");
    }
  };
  const observer = new ResizeObserver(tell);
  observer.observe(document.body);
  observer.observe(byId("flags-decoded"));
}

// The FLAGS line, "The bits of FLAGS register are " and its sixteen
// digits: a narrow screen's terminal takes a smaller font rather than cut
// the digits across two rows, down to the smallest that still reads.
const flagsLineColumns = 47;
const smallestFontSize = 9;
// The most the terminal takes, as on a console; fewer where they do not fit.
const columns = 80;

// `createModule` is cmpflags.js's createCmpflags, which each program the
// page runs (the terminal's, and practice's) is made with.
export function createPage({ createModule }) {
  const query = new URLSearchParams(location.search);
  // In a course page's frame: no header but its heading, for screen
  // readers; no focus taken from the host page until the terminal is
  // clicked; and the height the page needs told to the host, for hosts
  // that size their frames.
  const embedded = query.has("embed");
  if (embedded) {
    document.documentElement.classList.add("embedded");
    document.body.classList.add("embedded");
    tellTheHostOurHeight();
  }
  const reducedMotion = window.matchMedia("(prefers-reduced-motion: reduce)").matches;

  const term = new Terminal({
    cols: columns,
    rows: 24,
    // What scrolled off the screen is in the session's text; the terminal
    // keeps enough to scroll back through a long stretch of it.
    scrollback: 10000,
    // The program ends its lines with "\n" alone, as on any console.
    convertEol: true,
    // What the program writes reaches a screen reader as lines of text.
    screenReaderMode: true,
    cursorBlink: !reducedMotion,
  });
  const terminalElement = byId("terminal");
  const fit = new FitAddon();
  term.loadAddon(fit);
  term.open(terminalElement);
  if (term.textarea) {
    term.textarea.setAttribute("aria-label", "cmpflags terminal: type here");
    term.textarea.setAttribute("aria-describedby", "terminal-hint");
  }
  if (!embedded) {
    term.focus();
  }
  // A tap anywhere on the terminal gives it the keyboard, so that a touch
  // screen's keyboard opens.
  terminalElement.addEventListener("pointerdown", () => term.focus());

  const say = (text) => {
    byId("status").textContent = text;
  };

  // Where a long run's time goes, for the benchmark (web/test/paste-bench.mjs):
  // in the program between its reads, and in the page's own handling of
  // what it shows; how much the terminal drew of what was shown;
  // performance.now() of the first keys typed, and of the closing's prompt
  // drawn.
  const stats = {
    programMs: 0,
    showMs: 0,
    reads: 0,
    writes: 0,
    shownChars: 0,
    drawnChars: 0,
    firstKeysAt: null,
    closingShownAt: null,
  };

  // The program is over, its end said; the terminal takes no more keys.
  let ended = false;
  // Whether something of the session would be lost: true from the first
  // key until the session is saved, and again with every key after that.
  let unsaved = false;
  const transcript = new Transcript();
  // The writer asks the line discipline, made next, only once the program
  // runs.
  const writer = new TerminalWriter(term, {
    keptLines: term.rows + term.options.scrollback,
    personAwaited: () => discipline.awaitingPerson || ended,
    stats,
  });
  const discipline = new LineDiscipline({
    columns,
    record: (text) => transcript.add(text),
    unrecord: (count) => transcript.unshow(count),
    recordLines: (bytes) => transcript.addLines(bytes),
    echo: (text) => writer.echo(text),
    echoLines: (bytes) => writer.echoLines(bytes),
  });

  const fontSize = term.options.fontSize;
  // The font at which the FLAGS line fits one row of the terminal's box.
  function fitFont() {
    const fits = fit.proposeDimensions();
    if (!fits || !Number.isFinite(fits.cols)) {
      return;
    }
    const atFullSize = (fits.cols * term.options.fontSize) / fontSize;
    let size =
      atFullSize >= flagsLineColumns
        ? fontSize
        : Math.max(smallestFontSize, Math.floor((fontSize * atFullSize) / flagsLineColumns));
    if (size === term.options.fontSize) {
      return;
    }
    term.options.fontSize = size;
    // Cells are not quite proportional to the font: a size smaller still
    // where the line does not fit yet.
    while (size > smallestFontSize && fit.proposeDimensions().cols < flagsLineColumns) {
      size -= 0.5;
      term.options.fontSize = size;
    }
  }

  // The columns that fit the terminal's box, so that nothing scrolls
  // sideways on a narrow screen: the lines wrap, as a phone's terminal
  // apps wrap them.
  function fitColumns() {
    fitFont();
    const fits = fit.proposeDimensions();
    if (!fits || !Number.isFinite(fits.cols)) {
      return;
    }
    const cols = Math.max(20, Math.min(columns, fits.cols));
    if (cols !== term.cols) {
      term.resize(cols, term.rows);
      discipline.setColumns(cols);
    }
  }
  fitColumns();
  new ResizeObserver(fitColumns).observe(terminalElement);

  function typeKeys(data) {
    if (stats.firstKeysAt === null) {
      stats.firstKeysAt = performance.now();
    }
    unsaved = true;
    discipline.receive(data);
  }
  term.onData(typeKeys);
  wireKeyboard(term, { typeKeys });

  // ---- The session as text on the page, in print, and saved -------------

  const sessionAsShown = () => asShown(transcript.headText());
  const logDetails = byId("log-details");
  logDetails.addEventListener("toggle", () => {
    if (logDetails.open) {
      byId("log").textContent = sessionAsShown();
    }
  });
  const panel = createPanel();

  byId("save").addEventListener("click", async () => {
    // A session kept whole as text goes at once, within the click, as a
    // browser lets downloads go; a longer one once its text is unpacked.
    const { text, whole } = transcript.headText();
    const blob = whole ? new Blob([text], { type: "text/plain" }) : await transcript.blob();
    const link = document.createElement("a");
    link.href = URL.createObjectURL(blob);
    link.download = "cmpflags-transcript.txt";
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 60000);
    unsaved = false;
    if (!ended) {
      term.focus();
    }
  });

  // ---- Practice ------------------------------------------------------------

  // The LMS's run-time, where the page is a SCORM package's and finds one.
  let lms = null;
  const sayLms = (text) => {
    byId("practice-lms").textContent = text;
  };
  // What a frame's host page and an LMS hear of practice.
  const observer = {
    started(set) {
      if (embedded && window.parent !== window) {
        window.parent.postMessage(
          {
            type: "cmpflags-practice-start",
            size: set.pairs.length,
            width: set.width,
            set: setId(set.pairs, set.width),
          },
          "*",
        );
      }
    },
    checked({ set, pairIndex, pair, predicted, checked, done }) {
      if (embedded && window.parent !== window) {
        window.parent.postMessage(
          {
            type: "cmpflags-practice",
            right: set.score.right,
            total: set.score.total,
            done,
            pair,
            result: checked.right === checked.marks.length ? "correct" : "wrong",
          },
          "*",
        );
      }
      if (lms !== null) {
        lms.checked({ pairIndex, predicted, checked, score: set.score, done });
      }
    },
  };
  const practice = createPractice({
    program: createPracticeProgram(createModule),
    copyLink: (link, what) => copyLink(link, say, what),
    observer,
  });
  // A new set in place of one in progress only when the learner says so.
  const mayReplaceSet = () =>
    !practice.inProgress() ||
    window.confirm("Start a new set? The results of the set in progress will be lost.");
  // A practice link's set: started, or refused with a message; false when
  // it did not start. A teacher's set made from a seed is made again here;
  // `packaged`, the set a SCORM package holds, reports to the LMS if one
  // is found.
  function practise(hash, { quiet = false, packaged = false } = {}) {
    const asked = practiceFromHash(hash);
    if (asked.problem !== null) {
      say(asked.problem);
      return false;
    }
    if (!mayReplaceSet()) {
      return false;
    }
    const pairs =
      asked.pairs.length > 0 || asked.seed === null
        ? asked.pairs
        : madeVersion(asked.width, asked.seed, asked.version);
    const course =
      asked.course || packaged
        ? {
            title: asked.title,
            version: asked.seed === null ? null : asked.version,
            pass: asked.pass,
          }
        : null;
    const set = practice.start(pairs, asked.width, { quiet, course });
    const api = packaged ? findApi(window) : null;
    if (api !== null && lms === null) {
      lms = createLmsReport({
        api,
        say: sayLms,
        id: setId(set.pairs, set.width),
        pass: asked.pass,
        pairs: set.pairs.length,
      });
      window.addEventListener("pagehide", () => lms.leave());
      const resumed = lms.start();
      if (resumed !== null && resumed.length > 0) {
        sayLms(
          `Resumed where you left: ${Math.min(resumed.length, set.pairs.length)} of ${set.pairs.length} ` +
            "pairs checked before.",
        );
        practice.resume(resumed);
      }
    }
    return true;
  }
  byId("practice-start").addEventListener("click", () => {
    if (mayReplaceSet()) {
      practice.start([], 32);
    }
  });
  byId("practice-these").addEventListener("click", (event) => {
    event.preventDefault();
    const { link, problem } = sessionPracticeLink(
      location.href,
      panel.pairs().map(({ report }) => [report.ui1, report.ui2]),
      panel.pairCount(),
    );
    if (link === null) {
      say(problem);
    } else {
      copyLink(
        link,
        (text) => say(problem === null ? text : `${text} ${problem}`),
        "Practice link",
      );
    }
  });

  // ---- A set for a class ---------------------------------------------------

  // A teacher's sheets asked for: printed alone, nothing of the session
  // with them, until the print is over.
  let sheetsAsked = null;
  // A file of the site, as its server gives it, for a package.
  const siteFile = async (name) => {
    const response = await fetch(name);
    if (!response.ok) {
      throw new Error(`${name}: ${response.status}`);
    }
    return new Uint8Array(await response.arrayBuffer());
  };
  // A package's name: the set's title as letters, digits and hyphens, or
  // its id, and its version.
  const packageName = (set) =>
    "cmpflags-" +
    (set.title
      .toLowerCase()
      .replace(/[^a-z0-9]+/g, "-")
      .replace(/^-|-$/g, "") || set.id) +
    (set.version && set.version !== "A" ? "-" + set.version : "") +
    "-scorm12.zip";
  createCoursePanel({
    copyLink: (link, what) => copyLink(link, say, what),
    print(set, which) {
      sheetsAsked = { set, which };
      fillPrinted();
      window.print();
    },
    async download(set) {
      say("Making the package\u2026");
      let blob;
      try {
        blob = await scormPackage(
          {
            link: set.link.slice(set.link.indexOf("#")),
            id: set.id,
            title: set.title,
            pass: set.pass,
          },
          siteFile,
        );
      } catch (error) {
        say(
          `The package could not be made: the page could not read its own files (${error.message}). ` +
            "Open the page from a web server, not as a file, to make one.",
        );
        return;
      }
      const link = document.createElement("a");
      link.href = URL.createObjectURL(blob);
      link.download = packageName(set);
      document.body.appendChild(link);
      link.click();
      link.remove();
      setTimeout(() => URL.revokeObjectURL(link.href), 60000);
      say(`Downloaded ${link.download}: upload it to your LMS as a SCORM 1.2 package.`);
    },
  });

  function fillPrinted() {
    document.body.classList.toggle("printing-sheets", sheetsAsked !== null);
    if (sheetsAsked !== null) {
      fillHandout({ session: "", pairs: [], pairCount: 0 });
      fillSheets(sheetsAsked.set, wordAt, sheetsAsked.which);
      return;
    }
    fillHandout({
      session: sessionAsShown(),
      pairs: panel.pairs(),
      pairCount: panel.pairCount(),
      practice: practice.current(),
      wordAt,
    });
  }
  window.addEventListener("beforeprint", fillPrinted);
  window.matchMedia("print").addEventListener("change", (media) => {
    if (media.matches) {
      fillPrinted();
    }
  });
  window.addEventListener("afterprint", () => {
    sheetsAsked = null;
    document.body.classList.remove("printing-sheets");
  });

  wireLinks({
    typed: () => discipline.typed,
    // Keys typed on after an early end (the closing takes the first of
    // them) must not throw the session away unasked either; nor a practice
    // set's results.
    loses: () => {
      const session = discipline.started && unsaved;
      // An LMS keeps a set's results, to resume from.
      const set = practice.inProgress() && lms === null;
      return session && set
        ? "This session and the practice set's results will be lost."
        : session
          ? "This session will be lost."
          : set
            ? "The practice set's results will be lost."
            : null;
    },
    say,
    practise: (hash) => practise(hash),
  });
  const fromLink = keysFromHash(location.hash);
  if (fromLink.problem !== null) {
    say(fromLink.problem);
  }
  // A SCORM package's page holds its set; a practice link in the address
  // comes before it.
  const packagedSet = document.getElementById("cmpflags-set");
  if (location.hash.startsWith("#practice=")) {
    practise(location.hash, { quiet: embedded });
  } else if (packagedSet !== null) {
    practise(JSON.parse(packagedSet.textContent).link, { quiet: true, packaged: true });
  }

  // ---- The program -----------------------------------------------------------

  // The program is over: what it showed goes out, and the terminal takes
  // no more keys; the cursor goes with the input. False if it was over
  // already.
  function end() {
    if (ended) {
      return false;
    }
    ended = true;
    discipline.close();
    writer.flush();
    term.options.cursorBlink = false;
    term.options.disableStdin = true;
    term.write("\x1b[?25l");
    return true;
  }

  function finished(code) {
    if (end()) {
      say("cmpflags ended with exit status " + code + ".");
      byId("restart").focus();
    }
  }

  function died(error) {
    if (end()) {
      say(
        "cmpflags stopped unexpectedly (" +
          (error && error.message ? error.message : error) +
          "); Start again runs it afresh.",
      );
    }
  }

  // The program's module, once it has loaded; its flags model serves the
  // panel too: the word at a width as its sixteen digits, bit 15 first.
  let program = null;
  const wordAt = (width, ui1, ui2) =>
    program._cmpflagsFlagsAt(width, ui1, ui2).toString(2).padStart(16, "0");
  const pageConsole = createProgramConsole({
    writer,
    discipline,
    transcript,
    reports: new ReportReader(),
    panel,
    stats,
    typeKeys,
    linkKeys: fromLink.keys,
    wordAt,
    armFlagsAt: (ui1, ui2) => program._cmpflagsArmFlags(ui1, ui2),
  });

  createModule({
    cmpflagsConsole: pageConsole,
    onExit: finished,
    onAbort: died,
    print: (text) => console.log(text),
    printErr: (text) => console.error(text),
  })
    .then((module) => {
      program = module;
      // Run by ccall so that the end of the program, which comes after an
      // awaited key, ends this promise rather than escape as an uncaught
      // exception.
      return module.ccall("main", "number", [], [], { async: true });
    })
    .then(
      (code) => finished(code),
      (error) => {
        if (error && error.name === "ExitStatus") {
          finished(error.status);
          return;
        }
        if (discipline.started || !transcript.isEmpty()) {
          died(error);
        } else {
          say("cmpflags could not start: " + error);
        }
      },
    );

  // For the tests and for anyone curious, from the browser's console.
  return {
    // A promise of the whole session as text.
    transcript: () => transcript.text(),
    stats,
    terminal: term,
    screen: () => screenText(term.buffer.active),
  };
}

window.cmpflagsPage = createPage({ createModule: window.createCmpflags });
