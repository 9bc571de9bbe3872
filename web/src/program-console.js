import { InputReading, readingNotes } from "./input-reading.js";
import { linesOf } from "./links.js";

// What the program compiled to WebAssembly calls (src/console_web.cpp):
// show(bytes) with its output, read(capacity) for typed input, waitForKey()
// for the closing's key. Its output goes to the session's text, the
// terminal and the panel; its reads wait on the line discipline.

// `typeKeys(text)` types as the person would; `linkKeys` are typed once the
// program first waits for input (the first prompt); `wordAt(width, ui1,
// ui2)` is the program's flags model at a width, the word as its sixteen
// digits, and `armFlagsAt(ui1, ui2)` its model of ARM64's NZCV after the
// same compare.
export function createProgramConsole({
  writer,
  discipline,
  transcript,
  reports,
  panel,
  stats,
  typeKeys,
  linkKeys,
  wordAt,
  armFlagsAt,
}) {
  // Output bytes to text; input never passes through it.
  const decoder = new TextDecoder();
  // What the program made of what it read, for the panel's notes on odd
  // input.
  const inputDecoder = new TextDecoder();
  const reading = new InputReading();
  let previousPass = null;
  let readReturned = null;
  // A link's keys are typed a line at a time, each when the program reads
  // with nothing else to read, so that the screen reads as the dialogue.
  const linkLines = linesOf(linkKeys || "");
  let nextLinkLine = 0;

  // Lets the page breathe during a long run: a timer turn at least every
  // few dozen milliseconds, so that clicks, keys and drawing go on.
  let lastBreath = performance.now();
  async function breathe() {
    if (performance.now() - lastBreath > 30) {
      await new Promise((resolve) => setTimeout(resolve, 0));
      lastBreath = performance.now();
    }
  }

  return {
    // `bytes` is a view of the program's memory, valid only in this call.
    show(bytes) {
      const start = performance.now();
      const text = decoder.decode(bytes, { stream: true });
      transcript.add(text);
      discipline.shown(text);
      writer.show(text);
      for (const report of reports.feed(text)) {
        const pass = reading.takePass();
        const notes = readingNotes(report, pass, previousPass);
        previousPass = pass;
        // The model asked while the program is in this call, not paused in
        // a read.
        const { ui1, ui2 } = report;
        panel.show({
          ...report,
          widths: { 8: wordAt(8, ui1, ui2), 16: wordAt(16, ui1, ui2) },
          nzcv: armFlagsAt(ui1, ui2),
          notes,
        });
      }
      stats.showMs += performance.now() - start;
    },

    async read(capacity) {
      if (readReturned !== null) {
        stats.programMs += performance.now() - readReturned;
      }
      ++stats.reads;
      try {
        writer.flushSoon();
        await breathe();
        if (!discipline.hasInput() && nextLinkLine < linkLines.length) {
          typeKeys(linkLines[nextLinkLine++]);
        }
        if (!discipline.hasInput()) {
          // The program waits for the person: what it showed goes out now.
          writer.flush();
        }
        const bytes = await discipline.read(capacity);
        if (bytes.length === 0) {
          reading.end();
        } else {
          reading.feed(inputDecoder.decode(bytes, { stream: true }));
        }
        return bytes;
      } finally {
        readReturned = performance.now();
      }
    },

    inputFailed() {
      reports.markInputFailed();
    },

    async waitForKey() {
      writer.whenDrawn(() => {
        stats.closingShownAt = performance.now();
      });
      return discipline.waitForKey();
    },
  };
}
