// What the program made of the text it read, pass by pass, so that the
// panel can say it in words: "-1 was read as 4294967295", "y answered the
// question; es could not be read as numbers". The reads are those of the
// dialogue: an unsigned number skips blanks (newlines included), takes an
// optional sign and the digits after it, and fails where there are no
// digits or the number does not fit in 32 bits; a minus sign makes it the
// number's 32-bit complement, as C++'s extraction of an unsigned does. The
// answer skips blanks and takes one character. After a failed read every
// later read fails too. Pure: fed the text the program read, in the pieces
// it read it in.

import { asEchoed } from "./line-discipline.js";

const blank = (ch) => ch === " " || (ch >= "\t" && ch <= "\r");
const digit = (ch) => ch >= "0" && ch <= "9";
const most = 4294967295;

export class InputReading {
  constructor() {
    this.text = "";
    this.at = 0;
    // The pass being read: its operands so far and, once they are read,
    // its answer and the rest of the answer's line, for the pass after it.
    this.current = { operands: [] };
    // Passes whose operands are read, from the `taken`th on not yet taken.
    this.passes = [];
    this.taken = 0;
    // Nothing more is read: a read failed, or the answer ended the dialogue.
    this.done = false;
    this.ended = false;
  }

  // The next pass whose operands are read, in the order of the program's
  // reports; null when there is none yet.
  takePass() {
    if (this.taken === this.passes.length) {
      return null;
    }
    const pass = this.passes[this.taken++];
    if (this.taken > 1024) {
      this.passes.splice(0, this.taken);
      this.taken = 0;
    }
    return pass;
  }

  // Text the program read.
  feed(text) {
    // Only what is still to be read is kept.
    this.text = this.text.slice(this.at) + text;
    this.at = 0;
    this.readOn();
  }

  // The input has ended: a read still waiting fails.
  end() {
    this.ended = true;
    this.readOn();
  }

  readOn() {
    while (!this.done) {
      const start = this.skipBlanks();
      if (start === this.text.length && !this.ended) {
        return;
      }
      if (this.current.operands.length < 2) {
        if (!this.readOperand(start)) {
          return;
        }
      } else {
        this.readAnswer(start);
      }
    }
  }

  skipBlanks() {
    let i = this.at;
    while (i < this.text.length && blank(this.text[i])) {
      ++i;
    }
    return i;
  }

  // One operand from `start`: false when more text is needed to end it.
  readOperand(start) {
    const text = this.text;
    let i = start;
    if (i < text.length && (text[i] === "+" || text[i] === "-")) {
      ++i;
    }
    const digitsFrom = i;
    while (i < text.length && digit(text[i])) {
      ++i;
    }
    if (i === text.length && !this.ended) {
      return false;
    }
    const token = text.slice(start, i);
    if (i === digitsFrom) {
      this.fail(start, start === text.length ? "ended" : "not a number");
      return true;
    }
    const magnitude = Number(text.slice(digitsFrom, i));
    if (magnitude > most) {
      this.fail(start, "too large", token);
      return true;
    }
    const value = token[0] === "-" ? (2 ** 32 - magnitude) % 2 ** 32 : magnitude;
    this.current.operands.push({ text: token, value });
    if (this.current.operands.length === 2) {
      this.passes.push(this.current);
    }
    this.at = i;
    return true;
  }

  readAnswer(start) {
    const pass = this.current;
    if (start === this.text.length) {
      pass.answer = null;
      this.done = true;
      return;
    }
    const lineEnd = this.text.indexOf("\n", start);
    pass.answer = this.text[start];
    pass.answerRest = this.text.slice(start + 1, lineEnd < 0 ? this.text.length : lineEnd).trim();
    this.at = start + 1;
    this.current = { operands: [] };
    // Any other answer ends the dialogue: nothing after it is read.
    this.done = pass.answer !== "y" && pass.answer !== "Y";
  }

  // A read that fails at `start`: the pass has its report without the
  // answer read, which fails too.
  fail(start, why, token = "") {
    const lineEnd = this.text.indexOf("\n", start);
    this.current.failure = {
      index: this.current.operands.length, why, token,
      rest: this.text.slice(start, lineEnd < 0 ? this.text.length : lineEnd).trim(),
    };
    this.passes.push(this.current);
    this.done = true;
  }
}

// What the panel says of how the program read the operands of the report
// `report` ({ ui1, ui2, unread }), the pass `pass` of an InputReading, the
// pass before it `previous` (or null): lines of words, none when there is
// nothing odd to say, or when the reading disagrees with what the program
// printed.
export function readingNotes(report, pass, previous) {
  if (!pass) {
    return [];
  }
  const read = pass.operands;
  const printed = [report.ui1, report.ui2];
  if (read.some((operand, i) => operand.value !== printed[i]) || Boolean(pass.failure) !== Boolean(report.unread)) {
    return [];
  }
  const notes = read.filter((operand) => operand.text[0] === "-")
    .map((operand) => `${operand.text} was read as ${operand.value}.`);
  const failure = pass.failure && { ...pass.failure, rest: asEchoed(pass.failure.rest) };
  if (failure) {
    const which = failure.index === 0 ? "the first number" : "the second number";
    if (failure.why === "ended") {
      notes.push(`The input ended before ${which}.`);
    } else if (failure.why === "too large") {
      notes.push(`${failure.token} does not fit in 32 bits, so ${which} could not be read.`);
    } else if (failure.index === 0 && previous && previous.answerRest &&
        failure.rest === asEchoed(previous.answerRest)) {
      notes.push(`${previous.answer} answered the question; ${failure.rest} could not be read as numbers.`);
    } else {
      notes.push(`${failure.rest} could not be read as ${failure.index === 0 ? "numbers" : "a number"}.`);
    }
  }
  return notes;
}
