// What the browser tests and the native program's runs share: the texts the
// program shows, the dialogues a person types, the dialogues of
// tests/transcripts, and waiting for a state rather than for a time.
import fs from "node:fs";
import { flagsWords } from "./flags-words.mjs";

export const prompt = "Input two 8 - bit unsigned number operands to compare. ";
export const question = "Would you like to continue the comparison? (Y/N) Enter Y(y) or N(n)";
export const closing = "Press any key to continue . . . ";
export const exitLine = "cmpflags ended with exit status 0.";

// Each dialogue is what a person does: wait until the screen shows a text,
// then type some keys. "\r" is Enter, "\x7f" Backspace, "\x04" Ctrl-D, "\t"
// Tab. The dialogues of tests/transcripts, which every runner runs, are
// typed as a link types them (below); these are the keys only a keyboard
// gives.
export const onePass = [
  [prompt, "3 5\r"],
  [question, "n\r"],
  [closing, "k"],
];
export const threePasses = [
  [prompt, "3 5\r"],
  [question, "y\r"],
  [prompt, "7 7\r"],
  [question, "Y\r"],
  [prompt, "5 3\r"],
  [question, "n\r"],
  [closing, "k"],
];
export const dialogues = {
  operands_on_two_lines: [
    [prompt, "7\r"],
    ["7", "7\r"],
    [question, "n\r"],
    [closing, " "],
  ],
  input_ends_at_once: [
    [prompt, "\x04"],
    [closing, "k"],
  ],
  // Ctrl-D after some text sends that text without ending the input.
  partial_line_sent_by_ctrl_d: [
    [prompt, "3 5\x04"],
    ["3 5", "\r"],
    [question, "n\r"],
    [closing, "k"],
  ],
  backspace_edited: [
    [prompt, "3 55\x7f\r"],
    [question, "x\x7fn\r"],
    [closing, "q"],
  ],
  // A Tab between the operands, and Backspace over a Tab, which takes the
  // cursor back to where it stood before the Tab.
  tab_between_operands: [
    [prompt, "3\t5\r"],
    [question, "n\r"],
    [closing, "k"],
  ],
  backspace_over_a_tab: [
    [prompt, "3\t\x7f 5\r"],
    [question, "n\r"],
    [closing, "k"],
  ],
  // The line editing of Linux's line discipline, the kernel's own on the
  // native side: Ctrl-U erases the line, Ctrl-W a word, Ctrl-R shows the
  // line again, and Ctrl-H, since the erase key is ^?, is a character.
  ctrl_u_erases_the_line: [
    [prompt, "9\t9\x153 5\r"],
    [question, "n\r"],
    [closing, "k"],
  ],
  ctrl_w_erases_a_word: [
    [prompt, "3 55 \x175\r"],
    [question, "n\r"],
    [closing, "k"],
  ],
  ctrl_r_shows_the_line_again: [
    [prompt, "3 5\x12\r"],
    [question, "n\r"],
    [closing, "k"],
  ],
  // 3, then ^H5, which is no number: every read fails from there, so the
  // closing follows the question at once.
  ctrl_h_is_a_character: [
    [prompt, "3\b5\r"],
    [closing, "k"],
  ],
};
// The table of FLAGS words that every runner reads: every pair in one run.
export const flagsTable = flagsWords
  .flatMap(({ ui1, ui2 }, i) => [
    [prompt, `${ui1} ${ui2}\r`],
    [question, i + 1 < flagsWords.length ? "y\r" : "n\r"],
  ])
  .concat([[closing, "k"]]);

// A saved transcript is text, not a screen: a Tab is a Tab. As a screen
// shows it: a Tab moves the cursor to the next stop of 8 columns without
// writing anything, so the cells it passes show as spaces when more text
// follows on the line, and not at all at its end.
export function asOnScreen(text) {
  return text
    .split("\n")
    .map((line) => {
      let out = "";
      for (const ch of line.replace(/\t+$/, "")) {
        out += ch === "\t" ? " ".repeat(8 - ((out.length % 80) % 8)) : ch;
      }
      return out;
    })
    .join("\n");
}

export const trimLines = (text) => text.replace(/ +$/gm, "");

// Only to look at a state again, or to pace keys as a person types them.
export const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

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
export const transcripts = fs
  .readdirSync(transcriptsFolder)
  .filter((file) => file.endsWith(".in"))
  .sort()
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
  const text = keys
    .replace(/\x04/g, "")
    .replace(
      /[\x00-\x08\x0b\x0c\x0e-\x1f]/g,
      (ch) => "^" + String.fromCharCode(ch.charCodeAt(0) + 64),
    );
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
