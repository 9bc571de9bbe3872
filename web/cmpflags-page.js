// The page around cmpflags: a terminal in line mode, as a console in
// canonical mode behaves, between the person at the keyboard and the
// program compiled to WebAssembly (cmpflags.js).
(function () {
  "use strict";

  const term = new Terminal({
    cols: 80,
    rows: 30,
    scrollback: 100000,
    // The program ends its lines with "\n" alone, as on any console.
    convertEol: true,
    // What the program writes reaches a screen reader as lines of text.
    screenReaderMode: true,
    cursorBlink: true,
  });
  const terminalElement = document.getElementById("terminal");
  term.open(terminalElement);
  term.focus();
  // A tap anywhere on the terminal gives it the keyboard, so that a touch
  // screen's keyboard opens.
  terminalElement.addEventListener("pointerdown", () => term.focus());

  const encoder = new TextEncoder();
  const decoder = new TextDecoder();

  // Finished input, as the program will read it: lines with their "\n", a
  // partial line sent by Ctrl-D, or null for the end of the input.
  const ready = [];
  // The line being typed, not yet sent.
  let editing = "";
  let wakeReader = null;
  let keyWaiter = null;

  function wake() {
    if (wakeReader !== null && ready.length > 0) {
      const resolve = wakeReader;
      wakeReader = null;
      resolve();
    }
  }

  // The line discipline: echo, Backspace, Enter, Ctrl-D on an empty line
  // ends the input. Keys typed while the program is busy wait their turn.
  function type(data) {
    // Escape sequences (arrows, function keys) have no meaning in line
    // mode here; they are dropped whole.
    data = data.replace(/\x1b(\[[0-9;?]*[ -\/]*[@-~]|O.|.)?/g, "");
    for (const ch of data) {
      if (ch === "\r" || ch === "\n") {
        term.write("\r\n");
        ready.push(editing + "\n");
        editing = "";
      } else if (ch === "\x7f" || ch === "\b") {
        if (editing.length > 0) {
          const chars = Array.from(editing);
          chars.pop();
          editing = chars.join("");
          term.write("\b \b");
        }
      } else if (ch === "\x04") {
        ready.push(editing === "" ? null : editing);
        editing = "";
      } else if (ch >= " " || ch === "\t") {
        editing += ch;
        term.write(ch);
      }
    }
    wake();
  }

  term.onData((data) => {
    if (keyWaiter !== null) {
      // The closing's key: taken, not echoed.
      const resolve = keyWaiter;
      keyWaiter = null;
      resolve();
      return;
    }
    type(data);
  });

  // What cmpflags.js calls (src/console_web.cpp).
  const pageConsole = {
    show(bytes) {
      term.write(decoder.decode(bytes, { stream: true }));
    },
    async read(capacity) {
      while (ready.length === 0) {
        await new Promise((resolve) => {
          wakeReader = resolve;
        });
      }
      if (ready[0] === null) {
        ready.shift();
        return new Uint8Array(0);
      }
      const bytes = encoder.encode(ready[0]);
      if (bytes.length <= capacity) {
        ready.shift();
        return bytes;
      }
      // Too long for the program's buffer: the rest stays for its next read.
      ready[0] = decoder.decode(bytes.slice(capacity));
      return bytes.slice(0, capacity);
    },
    waitForKey() {
      // Only a key typed from now on ends the wait: keys typed before the
      // prompt went to the line discipline, and nothing reads them now.
      return new Promise((resolve) => {
        keyWaiter = resolve;
      });
    },
  };

  // Everything the terminal shows, as text with LF line ends: one line per
  // row, rows that the terminal wrapped joined again.
  function transcript() {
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
  }

  document.getElementById("save").addEventListener("click", () => {
    const blob = new Blob([transcript()], { type: "text/plain" });
    const link = document.createElement("a");
    link.href = URL.createObjectURL(blob);
    link.download = "cmpflags-transcript.txt";
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 10000);
    term.focus();
  });
  document.getElementById("restart").addEventListener("click", () => {
    location.reload();
  });

  const status = document.getElementById("status");
  function ended(code) {
    status.textContent = "cmpflags ended with exit status " + code + ".";
  }

  // exit() after a resumed wait surfaces as a rejected promise carrying
  // Emscripten's ExitStatus; the exit itself is reported through onExit.
  window.addEventListener("unhandledrejection", (event) => {
    if (event.reason && event.reason.name === "ExitStatus") {
      event.preventDefault();
    }
  });

  // For the tests and for anyone curious, from the browser's console.
  window.cmpflagsPage = { transcript, terminal: term };

  createCmpflags({
    cmpflagsConsole: pageConsole,
    onExit: ended,
    print: (text) => console.log(text),
    printErr: (text) => console.error(text),
  }).catch((error) => {
    if (!(error && error.name === "ExitStatus")) {
      status.textContent = "cmpflags could not start: " + error;
    }
  });
})();
