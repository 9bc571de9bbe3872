// The program that grades practice: a second instance of the same
// WebAssembly module as the terminal's, with a console of its own that
// types only practice's pairs, a line each time the program reads, as a
// #keys= link does. Whatever the learner leaves in the terminal (half a
// line, the question, keys typed ahead, a dialogue that has ended), a check
// compares exactly its own pair, and the truth stays the program's own
// report. Started with the first check.
import { ReportReader } from "./flags-decoding.js";

const encoder = new TextEncoder();

// `createModule(options)` is cmpflags.js's createCmpflags. compare(ui1,
// ui2) resolves with { report, dialogue, wordAt }: the program's report of
// the pair, its dialogue for it as a terminal would show it (the prompt,
// the pair typed, the report, the question), and its flags model at a
// width; it rejects with an Error whose message says why once the program
// can compare no more.
export function createPracticeProgram(createModule) {
  const reports = new ReportReader();
  const decoder = new TextDecoder();
  // Lines waiting to be typed, and the read waiting for one.
  const lines = [];
  let wakeRead = null;
  // The pair asked for: its promise's ends, and whether its line is typed.
  let asked = null;
  // What the program showed since its last read, and of the pair asked.
  let sinceRead = "";
  let dialogue = "";
  let atQuestion = false;
  let stopped = null;
  let module = null;
  let started = null;

  function stop(reason) {
    if (stopped !== null) {
      return;
    }
    stopped = new Error(
      `The program that checks practice stopped (${reason}); reload the page to practise.`,
    );
    if (asked !== null) {
      asked.reject(stopped);
      asked = null;
    }
    if (wakeRead !== null) {
      wakeRead();
    }
  }

  const practiceConsole = {
    show(bytes) {
      const text = decoder.decode(bytes, { stream: true });
      sinceRead += text;
      dialogue += text;
      const done = reports.feed(text);
      if (done.length > 0 && asked !== null) {
        const { resolve } = asked;
        asked = null;
        atQuestion = true;
        const shown = dialogue;
        dialogue = "";
        resolve({ report: done[done.length - 1], dialogue: shown, wordAt });
      }
    },
    async read() {
      while (lines.length === 0 && stopped === null) {
        await new Promise((resolve) => {
          wakeRead = resolve;
        });
        wakeRead = null;
      }
      if (stopped !== null) {
        return new Uint8Array(0);
      }
      const line = lines.shift();
      if (lines.length === 0) {
        // The pair's own line: its dialogue starts at the prompt before it.
        dialogue = sinceRead + line;
      }
      sinceRead = "";
      return encoder.encode(line);
    },
    inputFailed() {
      stop("its input could not be read");
    },
    async waitForKey() {
      stop("its dialogue ended");
      await new Promise(() => {});
    },
  };

  // The word the program's flags model gives at a width, as sixteen digits.
  const wordAt = (width, ui1, ui2) =>
    module._cmpflagsFlagsAt(width, ui1, ui2).toString(2).padStart(16, "0");

  function start() {
    started = createModule({
      cmpflagsConsole: practiceConsole,
      onExit: (code) => stop(`exit status ${code}`),
      onAbort: (what) => stop(String(what)),
      print: () => {},
      printErr: (text) => console.error(text),
    }).then(
      (loaded) => {
        module = loaded;
        loaded.ccall("main", "number", [], [], { async: true }).then(
          (code) => stop(`exit status ${code}`),
          (error) =>
            stop(
              error && error.name === "ExitStatus" ? `exit status ${error.status}` : String(error),
            ),
        );
      },
      (error) => stop("it could not start: " + error),
    );
    return started;
  }

  return {
    async compare(ui1, ui2) {
      if (started === null) {
        start();
      }
      await started;
      if (stopped !== null) {
        throw stopped;
      }
      if (asked !== null) {
        throw new Error("A pair is being checked already.");
      }
      const answer = new Promise((resolve, reject) => {
        asked = { resolve, reject };
      });
      // At the question, its answer first; each line typed when read.
      lines.push(...(atQuestion ? ["y\n"] : []), `${ui1} ${ui2}\n`);
      atQuestion = false;
      if (wakeRead !== null) {
        wakeRead();
      }
      return answer;
    },
  };
}
