// The page around cmpflags: a terminal in line mode, as a console in
// canonical mode behaves, between the person at the keyboard and the
// program compiled to WebAssembly (cmpflags.js); a log of the whole
// session; and a panel that takes each FLAGS word apart.
(function () {
  "use strict";

  const query = new URLSearchParams(location.search);
  // In a course page's frame: no header, and no focus taken from the host
  // page until the terminal is clicked.
  const embedded = query.has("embed");
  if (embedded) {
    document.body.classList.add("embedded");
  }
  const reducedMotion = window.matchMedia("(prefers-reduced-motion: reduce)").matches;

  const columns = 80;
  const term = new Terminal({
    cols: columns,
    rows: 24,
    // What scrolled off the screen is in the session's log; the terminal
    // keeps enough to scroll back through a long stretch of it.
    scrollback: 10000,
    // The program ends its lines with "\n" alone, as on any console.
    convertEol: true,
    // What the program writes reaches a screen reader as lines of text.
    screenReaderMode: true,
    cursorBlink: !reducedMotion,
  });
  const terminalElement = document.getElementById("terminal");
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

  const status = document.getElementById("status");
  const say = (text) => {
    status.textContent = text;
  };

  // Tab is a character of the dialogue, so the terminal keeps it; Shift+Tab,
  // or Escape and then Tab, leave the terminal as Tab leaves anything else.
  let escapeArmed = false;
  term.attachCustomKeyEventHandler((event) => {
    if (event.type !== "keydown") {
      return true;
    }
    if (event.key === "Tab" && (event.shiftKey || escapeArmed)) {
      escapeArmed = false;
      return false;
    }
    escapeArmed = event.key === "Escape";
    return true;
  });

  // ---- The session's log: everything the terminal showed, as text ------

  // Whole lines in chunks, and the line still open; the cursor's column on
  // the screen, for Tab stops and for Backspace over a Tab.
  const logChunks = [];
  let logLine = "";
  let column = 0;

  function advanceColumn(text) {
    // Only what follows the last line end moves the column from 0.
    const lastLine = text.lastIndexOf("\n");
    if (lastLine >= 0) {
      column = 0;
      text = text.slice(lastLine + 1);
    }
    for (const ch of text) {
      if (ch === "\n" || ch === "\r") {
        column = 0;
      } else if (ch === "\b") {
        column = Math.max(0, column - 1);
      } else if (ch === "\t") {
        column = Math.min(columns - 1, (Math.floor(column / 8) + 1) * 8);
      } else if (ch >= " ") {
        column = column >= columns ? 1 : column + 1;
      }
    }
  }

  // Text as shown, output and echoed keys alike: into the log, the column
  // moved on, and each whole line read for the report it may belong to.
  function record(text) {
    const lines = text.split("\n");
    for (let i = 0; i < lines.length - 1; ++i) {
      const line = logLine + lines[i];
      logLine = "";
      logChunks.push(line + "\n");
      readReportLine(line);
    }
    logLine += lines[lines.length - 1];
    advanceColumn(text);
  }

  function logUnshow(count) {
    logLine = logLine.slice(0, Math.max(0, logLine.length - count));
  }

  function transcript() {
    return logChunks.join("") + logLine;
  }

  // ---- Writing to the terminal, with flow control ----------------------

  // xterm.js takes text faster than it can draw it, and throws away what it
  // is more than 50 MB behind on. So the page hands it text only once it has
  // drawn all it was handed before (its write callbacks say so), and keeps
  // the rest waiting meanwhile. The terminal keeps its screen and its
  // scrollback, this many lines: of text that waits longer than that, the
  // part that would have scrolled out of both before the terminal drew it is
  // never handed over (it stays in the session's log), and the terminal
  // ends up holding exactly what it would have held. A long paste so costs
  // the terminal only what it can show.
  const keptLines = term.rows + term.options.scrollback;
  let waiting = "";
  // Text was left out of what waits: the next write starts a new line, so
  // that what follows does not join the line the cursor stands on.
  let waitingCut = false;
  let inFlight = 0;
  let afterDrawn = [];

  // Where a long run's time goes, for the benchmark (web/test/paste-bench.mjs):
  // in the program between its reads, and in the page's own handling of what
  // it shows; how much the terminal drew of what was shown.
  const stats = {
    programMs: 0, showMs: 0, reads: 0, writes: 0, shownChars: 0, drawnChars: 0,
    // performance.now() of the first keys typed, and of the closing's
    // prompt drawn.
    firstKeysAt: null, closingShownAt: null,
  };

  // The text from the start of its last keptLines lines on; null when it
  // has no more lines than that.
  function tailOf(text) {
    if (text.length <= keptLines) {
      return null;
    }
    let at = text.length;
    for (let i = 0; i < keptLines; ++i) {
      at = at > 0 ? text.lastIndexOf("\n", at - 1) : -1;
      if (at < 0) {
        return null;
      }
    }
    return text.slice(at + 1);
  }

  function leaveOutWhatScrollsAway() {
    const tail = tailOf(waiting);
    if (tail !== null) {
      waiting = tail;
      waitingCut = true;
    }
  }

  function show(text) {
    const start = performance.now();
    record(text);
    waiting += text;
    stats.shownChars += text.length;
    if (waiting.length > 8 * 1024 * 1024) {
      leaveOutWhatScrollsAway();
    }
    stats.showMs += performance.now() - start;
  }

  // While the program runs on, what it shows goes to the terminal at most
  // this often, so that a long run's text comes in pieces large enough for
  // what scrolls away unseen to be left out; whatever the person is to see
  // or answer (an echo, a prompt the program waits at) goes at once.
  const batchMilliseconds = 50;
  let batchTimer = null;

  function flushSoon() {
    if (batchTimer === null) {
      batchTimer = setTimeout(() => {
        batchTimer = null;
        flush();
      }, batchMilliseconds);
    }
  }

  function drawn() {
    if (waiting !== "" && inFlight === 0) {
      // The program waiting for the person: the rest at once.
      if (wakeReader !== null || keyWaiter !== null || ended) {
        flush();
      } else {
        flushSoon();
      }
    } else if (waiting === "" && inFlight === 0 && afterDrawn.length > 0) {
      const callbacks = afterDrawn;
      afterDrawn = [];
      callbacks.forEach((callback) => callback());
    }
  }

  function flush() {
    if (waiting === "" || inFlight > 0) {
      return;
    }
    leaveOutWhatScrollsAway();
    const chunk = (waitingCut ? "\n" : "") + waiting;
    waiting = "";
    waitingCut = false;
    inFlight += chunk.length;
    ++stats.writes;
    stats.drawnChars += chunk.length;
    term.write(chunk, () => {
      inFlight -= chunk.length;
      drawn();
    });
  }

  // Calls back once everything shown so far is drawn.
  function whenDrawn(callback) {
    afterDrawn.push(callback);
    flush();
    drawn();
  }

  // Lets the page breathe during a long run: a timer turn at least every
  // few dozen milliseconds, so that clicks, keys and drawing go on.
  let lastBreath = performance.now();
  async function breathe() {
    if (performance.now() - lastBreath > 30) {
      await new Promise((resolve) => setTimeout(resolve, 0));
      lastBreath = performance.now();
    }
  }

  // ---- The line discipline ----------------------------------------------

  const encoder = new TextEncoder();
  // Finished input as the program will read it, in bytes: lines with their
  // "\n", a partial line sent by Ctrl-D, or null for the end of the input.
  const ready = {
    items: [],
    head: 0,
    get length() {
      return this.items.length - this.head;
    },
    first() {
      return this.items[this.head];
    },
    push(item) {
      this.items.push(item);
    },
    replaceFirst(item) {
      this.items[this.head] = item;
    },
    // A queue of a paste's hundreds of thousands of lines: taking from its
    // front moves an index, not the whole array.
    shift() {
      const item = this.items[this.head++];
      if (this.head > 4096 && this.head * 2 > this.items.length) {
        this.items = this.items.slice(this.head);
        this.head = 0;
      }
      return item;
    },
  };
  // The line being typed: its characters, each with the columns it took.
  let editing = [];
  // Everything sent to the program so far, for "Copy link".
  let typed = "";
  let wakeReader = null;
  let keyWaiter = null;
  let ended = false;
  let started = false;
  // Keys from the page's link (#keys=...), typed as a paste once the first
  // prompt shows, which is when the program first waits for input.
  let linkKeys = null;

  function wake() {
    if (wakeReader !== null && ready.length > 0) {
      const resolve = wakeReader;
      wakeReader = null;
      resolve();
    }
  }

  function send(text) {
    typed += text;
    ready.push(encoder.encode(text));
  }

  const editingText = () => editing.map((key) => key.ch).join("");

  // A printable character or a Tab into the line: its echo, and the columns
  // it took, for Backspace.
  function addToLine(ch) {
    const before = column;
    record(ch);
    editing.push({ ch, width: ch === "\t" ? column - before : 1 });
    return ch;
  }

  // The echo on screen, and the program woken if it waits for a line.
  function echoAndWake(echo) {
    if (echo !== "") {
      started = true;
      waiting += echo;
      flush();
    }
    wake();
  }

  // Echo, Backspace, Enter, Ctrl-D on an empty line to end the input,
  // Ctrl-C and Ctrl-Z to cancel the line. Keys typed while the program is
  // busy wait their turn. A paste arrives as one string and is echoed in
  // one write.
  function type(data) {
    if (stats.firstKeysAt === null) {
      stats.firstKeysAt = performance.now();
    }
    // Escape sequences (arrows, function keys) have no meaning in line
    // mode here; they are dropped whole.
    data = data.replace(/\x1b(\[[0-9;?]*[ -/]*[@-~]|O.|.)?/g, "");
    // A paste of whole lines with nothing to edit in it goes through in
    // one piece, however long.
    if (data.length > 64 && !/[\x00-\x08\x0b-\x0c\x0e-\x1f\x7f]/.test(data) &&
        /[\r\n]/.test(data)) {
      typeLines(data);
      return;
    }
    let echo = "";
    const emit = (text) => {
      echo += text;
      record(text);
    };
    for (const ch of data) {
      if (ch === "\r" || ch === "\n") {
        emit("\n");
        send(editingText() + "\n");
        editing = [];
      } else if (ch === "\x7f" || ch === "\b") {
        const key = editing.pop();
        if (key !== undefined) {
          // Back to where the cursor stood before the key: over a Tab that
          // is all the columns it moved across.
          echo += key.ch === "\t" ? "\b".repeat(key.width) : "\b \b";
          column = Math.max(0, column - key.width);
          logUnshow(key.ch.length);
        }
      } else if (ch === "\x04") {
        if (editing.length === 0) {
          ready.push(null);
        } else {
          send(editingText());
          editing = [];
        }
      } else if (ch === "\x03" || ch === "\x1a") {
        emit((ch === "\x03" ? "^C" : "^Z") + "\n");
        editing = [];
      } else if (ch >= " " || ch === "\t") {
        echo += addToLine(ch);
      }
    }
    echoAndWake(echo);
  }

  // What type() does key by key, for text of printable characters, Tabs
  // and line ends only: the lines it ends sent at once, as bytes cut out of
  // one encoding of the whole, and the echo written in one piece.
  function typeLines(data) {
    const text = data.replace(/\r/g, "\n");
    const last = text.lastIndexOf("\n");
    const whole = text.slice(0, last + 1);
    const rest = text.slice(last + 1);
    const head = editingText();
    const bytes = encoder.encode(head + whole);
    let start = 0;
    for (let at = bytes.indexOf(10); at >= 0; at = bytes.indexOf(10, at + 1)) {
      ready.push(bytes.subarray(start, at + 1));
      start = at + 1;
    }
    typed += head + whole;
    record(whole);
    editing = [];
    let echo = whole;
    for (const ch of rest) {
      echo += addToLine(ch);
    }
    echoAndWake(echo);
  }

  term.onData((data) => {
    if (ended) {
      return;
    }
    if (keyWaiter !== null) {
      // The closing's key: taken, not echoed.
      const resolve = keyWaiter;
      keyWaiter = null;
      resolve();
      return;
    }
    type(data);
  });

  // Bytes not yet handed to the program: a line longer than its read keeps
  // its rest here, still as bytes, so that a character cut in two stays
  // whole.
  function take(capacity) {
    const parts = [];
    let size = 0;
    while (ready.length > 0 && ready.first() !== null && size < capacity) {
      const line = ready.first();
      const room = capacity - size;
      if (line.length <= room) {
        parts.push(line);
        size += line.length;
        ready.shift();
      } else {
        parts.push(line.subarray(0, room));
        ready.replaceFirst(line.subarray(room));
        size += room;
      }
    }
    const bytes = new Uint8Array(size);
    let at = 0;
    for (const part of parts) {
      bytes.set(part, at);
      at += part.length;
    }
    return bytes;
  }

  // Output bytes to text; input never passes through it.
  const outputDecoder = new TextDecoder();

  // What cmpflags.js calls (src/console_web.cpp).
  const pageConsole = {
    show(bytes) {
      show(outputDecoder.decode(bytes, { stream: true }));
    },
    async read(capacity) {
      if (readReturned !== null) {
        stats.programMs += performance.now() - readReturned;
      }
      ++stats.reads;
      try {
        return await readLine(capacity);
      } finally {
        readReturned = performance.now();
      }
    },
    async waitForKey() {
      // Only a key typed from now on ends the wait: keys typed before the
      // prompt went to the line discipline, and nothing reads them now.
      whenDrawn(() => {
        stats.closingShownAt = performance.now();
      });
      return new Promise((resolve) => {
        keyWaiter = resolve;
      });
    },
  };
  let readReturned = null;

  // Waits for finished input and hands over up to `capacity` bytes of it:
  // whole lines, several when they are there, as many as fit.
  async function readLine(capacity) {
    flushSoon();
    await breathe();
    if (linkKeys !== null) {
      const keys = linkKeys;
      linkKeys = null;
      type(keys);
    }
    while (ready.length === 0) {
      flush();
      await new Promise((resolve) => {
        wakeReader = resolve;
      });
    }
    if (ready.first() === null) {
      ready.shift();
      return new Uint8Array(0);
    }
    return take(capacity);
  }

  // ---- The panel: the last FLAGS word taken apart ----------------------

  const bitNames = {
    0: ["CF", "carry"], 1: ["1", "reserved, always 1"], 2: ["PF", "parity"],
    4: ["AF", "auxiliary carry"], 6: ["ZF", "zero"], 7: ["SF", "sign"],
    8: ["TF", "trap"], 9: ["IF", "interrupt enable"], 10: ["DF", "direction"],
    11: ["OF", "overflow"],
  };
  // Each conditional jump, its condition on the bits, and the
  // disassemblers' other name where it has one.
  const jumps = [
    ["JA", "ja / jnbe", "CF = 0 and ZF = 0", (f) => !f.CF && !f.ZF],
    ["JAE", "jae / jnb / jnc", "CF = 0", (f) => !f.CF],
    ["JB", "jb / jnae / jc", "CF = 1", (f) => f.CF],
    ["JBE", "jbe / jna", "CF = 1 or ZF = 1", (f) => f.CF || f.ZF],
    ["JE", "je / jz", "ZF = 1", (f) => f.ZF],
    ["JNE", "jne / jnz", "ZF = 0", (f) => !f.ZF],
    ["JG", "jg / jnle", "ZF = 0 and SF = OF", (f) => !f.ZF && f.SF === f.OF],
    ["JGE", "jge / jnl", "SF = OF", (f) => f.SF === f.OF],
    ["JL", "jl / jnge", "SF \u2260 OF", (f) => f.SF !== f.OF],
    ["JLE", "jle / jng", "ZF = 1 or SF \u2260 OF", (f) => f.ZF || f.SF !== f.OF],
    ["JO", "jo", "OF = 1", (f) => f.OF],
    ["JNO", "jno", "OF = 0", (f) => !f.OF],
    ["JS", "js", "SF = 1", (f) => f.SF],
    ["JNS", "jns", "SF = 0", (f) => !f.SF],
    ["JP", "jp / jpe", "PF = 1", (f) => f.PF],
    ["JNP", "jnp / jpo", "PF = 0", (f) => !f.PF],
  ];

  // The report the program is printing, read back from its lines.
  let report = {};
  let shownReport = null;
  let panelPending = false;

  function readReportLine(line) {
    // Most lines are none of these; the test on their start is cheap.
    if (!line.startsWith("The ")) {
      return;
    }
    let match;
    if ((match = /^The bits of FLAGS register are ([01]{16})$/.exec(line))) {
      report = { word: match[1] };
    } else if ((match = /\((C|Z) = ([01])\)$/.exec(line)) && report.word) {
      report[match[1]] = match[2] === "1";
    } else if ((match = /^The fist operand (\d+) (<|>=|=|!=) the second operand (\d+)$/.exec(line)) &&
        report.word && report.Z !== undefined) {
      report.ui1 = Number(match[1]);
      report.ui2 = Number(match[3]);
      shownReport = report;
      report = {};
      if (!panelPending) {
        panelPending = true;
        requestAnimationFrame(drawPanel);
      }
    }
  }

  function cell(tag, text, attributes = {}) {
    const element = document.createElement(tag);
    element.textContent = text;
    for (const [name, value] of Object.entries(attributes)) {
      element.setAttribute(name, value);
    }
    return element;
  }

  function drawBits(table, high, word) {
    const body = table.tBodies[0];
    body.textContent = "";
    const rows = [["bit"], ["name"], ["value"]].map(([label]) => {
      const row = document.createElement("tr");
      row.appendChild(cell("th", label, { scope: "row" }));
      return row;
    });
    for (let bit = high; bit > high - 8; --bit) {
      const value = word[15 - bit];
      const name = bitNames[bit];
      rows[0].appendChild(cell("td", String(bit)));
      rows[1].appendChild(cell("td", name ? name[0] : "\u2013",
        { title: name ? name[1] : "reserved or system bit" }));
      const valueCell = cell("td", value);
      if (value === "1") {
        valueCell.className = "set";
        valueCell.setAttribute("aria-label", "1, set");
      }
      rows[2].appendChild(valueCell);
    }
    rows.forEach((row) => body.appendChild(row));
  }

  function drawPanel() {
    panelPending = false;
    const r = shownReport;
    if (r === null) {
      return;
    }
    const word = r.word;
    const value = parseInt(word, 2);
    const hex = "0x" + value.toString(16).padStart(4, "0");
    const flags = {};
    for (const [bit, [name]] of Object.entries(bitNames)) {
      flags[name] = word[15 - Number(bit)] === "1";
    }
    document.getElementById("flags-empty").hidden = true;
    document.getElementById("flags-decoded").hidden = false;
    document.getElementById("flags-summary").textContent =
      `CMP ${r.ui1}, ${r.ui2} left FLAGS = ${hex}, in binary ` +
      `${word.slice(0, 4)} ${word.slice(4, 8)} ${word.slice(8, 12)} ${word.slice(12)}.`;
    drawBits(document.getElementById("bits-high"), 15, word);
    drawBits(document.getElementById("bits-low"), 7, word);
    const set = Object.entries(bitNames)
      .filter(([bit]) => word[15 - Number(bit)] === "1")
      .map(([bit, [name]]) => (name === "1" ? "the reserved bit 1" : name));
    document.getElementById("flags-set").textContent =
      "Set: " + set.join(", ") + ". Every other bit is clear.";
    document.getElementById("flags-taken").textContent =
      "The program's jumps: " +
      (r.C ? "JC taken (jb: the carry bit is set)" : "JNC taken (jae: the carry bit is clear)") +
      "; " +
      (r.Z ? "JZ taken (je: the zero bit is set)." : "JNZ taken (jne: the zero bit is clear).");
    const signed = (n) => (n >= 2 ** 31 ? n - 2 ** 32 : n);
    const relation = (a, b) => (a < b ? "less than" : a > b ? "greater than" : "equal to");
    const unsignedRelation = (a, b) => (a < b ? "below" : a > b ? "above" : "equal to");
    document.getElementById("flags-readings").textContent =
      `Read as unsigned, ${r.ui1} is ${unsignedRelation(r.ui1, r.ui2)} ${r.ui2}` +
      ` (JA, JAE, JB, JBE); read as signed 32-bit numbers, ${signed(r.ui1)} is ` +
      `${relation(signed(r.ui1), signed(r.ui2))} ${signed(r.ui2)} (JG, JGE, JL, JLE).`;
    const body = document.querySelector("#jumps tbody");
    body.textContent = "";
    for (const [name, alias, condition, test] of jumps) {
      const taken = test(flags);
      const row = document.createElement("tr");
      row.className = taken ? "taken" : "";
      row.appendChild(cell("td", name + " (" + alias + ")"));
      row.appendChild(cell("td", condition));
      row.appendChild(cell("td", taken ? "taken" : "not taken"));
      body.appendChild(row);
    }
  }

  // ---- The log as text on the page, and in print -------------------------

  const logDetails = document.getElementById("log-details");
  const logElement = document.getElementById("log");
  const printLog = document.getElementById("print-log");
  logDetails.addEventListener("toggle", () => {
    if (logDetails.open) {
      logElement.textContent = transcript();
    }
  });
  const fillPrintLog = () => {
    printLog.textContent = transcript();
  };
  window.addEventListener("beforeprint", fillPrintLog);
  window.matchMedia("print").addEventListener("change", (query) => {
    if (query.matches) {
      fillPrintLog();
    }
  });

  // ---- Buttons and links --------------------------------------------------

  document.getElementById("save").addEventListener("click", () => {
    const blob = new Blob([...logChunks, logLine], { type: "text/plain" });
    const link = document.createElement("a");
    link.href = URL.createObjectURL(blob);
    link.download = "cmpflags-transcript.txt";
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 10000);
    if (!ended) {
      term.focus();
    }
  });

  // A link that types what was typed so far, as a paste, once the first
  // prompt shows.
  function linkToThis() {
    return location.href.split("#")[0] + "#keys=" + encodeURIComponent(typed);
  }
  document.getElementById("copy-link").addEventListener("click", async () => {
    const link = linkToThis();
    try {
      await navigator.clipboard.writeText(link);
      say("Link copied: " + link);
    } catch (error) {
      say("Copy this link: " + link);
    }
  });

  const inProgress = () => started && !ended;
  let leaving = false;
  window.addEventListener("beforeunload", (event) => {
    if (inProgress() && !leaving) {
      event.preventDefault();
      event.returnValue = "";
    }
  });
  function startAgain() {
    if (inProgress() && !window.confirm("Start again? This session will be lost.")) {
      return;
    }
    leaving = true;
    location.reload();
  }
  document.getElementById("restart").addEventListener("click", startAgain);
  // An example link, or any link with keys, starts a fresh session that
  // types them.
  window.addEventListener("hashchange", () => {
    if (location.hash.startsWith("#keys=")) {
      startAgain();
    }
  });

  function keysFromLink() {
    if (!location.hash.startsWith("#keys=")) {
      return "";
    }
    try {
      return decodeURIComponent(location.hash.slice(6));
    } catch (error) {
      say("The link's keys are not valid percent-encoding; nothing was typed.");
      return "";
    }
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
    flush();
    term.options.cursorBlink = false;
    term.options.disableStdin = true;
    term.write("\x1b[?25l");
    return true;
  }

  function finished(code) {
    if (end()) {
      say("cmpflags ended with exit status " + code + ".");
      document.getElementById("restart").focus();
    }
  }

  function died(error) {
    if (end()) {
      say("cmpflags stopped unexpectedly (" + (error && error.message ? error.message : error) +
        "); Start again runs it afresh.");
    }
  }

  // For the tests and for anyone curious, from the browser's console.
  window.cmpflagsPage = {
    transcript,
    stats,
    terminal: term,
    // The screen and its scrollback as text, one line per row, rows the
    // terminal wrapped joined again.
    screen() {
      const buffer = term.buffer.active;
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
    },
  };

  linkKeys = keysFromLink() || null;

  createCmpflags({
    cmpflagsConsole: pageConsole,
    onExit: finished,
    onAbort: died,
    print: (text) => console.log(text),
    printErr: (text) => console.error(text),
  }).then((module) =>
    // Run by ccall so that the end of the program, which comes after an
    // awaited key, ends this promise rather than escape as an uncaught
    // exception.
    module.ccall("main", "number", [], [], { async: true })
  ).then((code) => finished(code), (error) => {
    if (error && error.name === "ExitStatus") {
      finished(error.status);
      return;
    }
    if (started || transcript() !== "") {
      died(error);
    } else {
      say("cmpflags could not start: " + error);
    }
  });
})();
