// What the program compiled to WebAssembly calls (src/console_web.cpp):
// show(bytes) with its output, read(capacity) for typed input, waitForKey()
// for the closing's key. Its output goes to the session's text, the
// terminal and the panel; its reads wait on the line discipline.

// `typeKeys(text)` types as the person would; `linkKeys` are typed once the
// program first waits for input (the first prompt).
export function createProgramConsole({
  writer, discipline, transcript, reports, panel, stats, typeKeys, linkKeys,
}) {
  // Output bytes to text; input never passes through it.
  const decoder = new TextDecoder();
  let readReturned = null;
  let keysToType = linkKeys || null;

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
    show(bytes) {
      const start = performance.now();
      const text = decoder.decode(bytes, { stream: true });
      transcript.add(text);
      discipline.shown(text);
      writer.show(text);
      for (const report of reports.feed(text)) {
        panel.show(report);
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
        if (keysToType !== null) {
          const keys = keysToType;
          keysToType = null;
          typeKeys(keys);
        }
        if (!discipline.hasInput()) {
          // The program waits for the person: what it showed goes out now.
          writer.flush();
        }
        return await discipline.read(capacity);
      } finally {
        readReturned = performance.now();
      }
    },

    async waitForKey() {
      writer.whenDrawn(() => {
        stats.closingShownAt = performance.now();
      });
      return discipline.waitForKey();
    },
  };
}
