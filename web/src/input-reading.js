// What the program made of the text it read, pass by pass, so that the
// panel can say it in words: "-1 was read as 4294967295", "y answered the
// question; es could not be read as numbers". The reads are those of the
// dialogue: an unsigned number skips blanks (newlines included), takes an
// optional sign and the digits after it, and fails where there are no
// digits or the number does not fit in 32 bits; a minus sign makes it the
// number's 32-bit complement, as C++'s extraction of an unsigned does. The
// answer skips blanks and takes one character. After a failed read every
// later read fails too. Pure: fed the text the program read, in the pieces
// it read it in, each character looked at once, so that a line of
// megabytes costs what its length does; of a long number or line only the
// start is kept, for the notes to quote.

import { quoted } from "./quoting.js";

const blank = (ch) => ch === " " || (ch >= "\t" && ch <= "\r");
const digit = (ch) => ch >= "0" && ch <= "9";
const most = 4294967295;
// Of a stretch of input, this much is kept for a note.
const kept = 64;

// A stretch of the input that a note may quote: its first `kept`
// characters, and whether there was more.
class Clip {
  constructor() {
    this.head = "";
    this.cut = false;
    // Still growing: the stretch has not ended yet.
    this.open = true;
  }

  add(text, from, to) {
    const room = kept - this.head.length;
    if (room <= 0) {
      this.cut = this.cut || to > from;
      return;
    }
    this.head += text.slice(from, Math.min(to, from + room));
    this.cut = this.cut || to - from > room;
  }

  // As a note quotes it, blanks at its ends left out.
  quote() {
    return quoted(this.cut ? this.head.trimStart() : this.head.trim(), { longer: this.cut });
  }
}

export class InputReading {
  constructor() {
    // The pass being read: its operands so far and, once they are read,
    // its answer and the line the answer stands on, for the pass after it.
    this.current = { operands: [] };
    // The number being read, once its first character is seen.
    this.number = null;
    // Clips that run to the end of the line they began on.
    this.lines = [];
    // A line end has come since the second operand ended.
    this.lineEndSinceOperands = false;
    // Passes whose operands are read, from the `taken`th on not yet taken.
    this.passes = [];
    this.taken = 0;
    // Nothing more is read: a read failed, or the answer ended the dialogue.
    this.done = false;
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
    this.extendLines(text, 0);
    for (let i = 0; i < text.length && !this.done; ++i) {
      const ch = text[i];
      if (this.number !== null) {
        if (digit(ch)) {
          this.number.token.add(text, i, i + 1);
          this.number.value = Math.min(this.number.value * 10 + Number(ch), most + 1);
          this.number.count += 1;
          continue;
        }
        this.endNumber();
        if (this.done) {
          break;
        }
      }
      if (blank(ch)) {
        if (ch === "\n" && this.current.operands.length === 2) {
          this.lineEndSinceOperands = true;
        }
      } else if (this.current.operands.length < 2) {
        if (ch === "+" || ch === "-" || digit(ch)) {
          // The number as typed, its sign included.
          const token = new Clip();
          token.add(text, i, i + 1);
          this.number = {
            sign: digit(ch) ? "" : ch,
            token,
            count: digit(ch) ? 1 : 0,
            value: digit(ch) ? Number(ch) : 0,
            line: this.lineFrom(text, i),
          };
        } else {
          this.fail("not a number", this.lineFrom(text, i));
        }
      } else {
        this.answer(text, i);
      }
    }
  }

  // The input has ended: a number being read ends with it, and a read
  // still waiting fails.
  end() {
    if (this.number !== null) {
      this.endNumber();
    }
    for (const line of this.lines) {
      line.open = false;
    }
    this.lines = [];
    if (!this.done && this.current.operands.length < 2) {
      this.fail("ended", new Clip());
    } else if (!this.done) {
      this.current.answer = null;
      this.done = true;
    }
  }

  // A clip of the line from text[at] on, kept growing to its end.
  lineFrom(text, at) {
    const clip = new Clip();
    const end = text.indexOf("\n", at);
    clip.add(text, at, end < 0 ? text.length : end);
    if (end < 0) {
      this.lines.push(clip);
    } else {
      clip.open = false;
    }
    return clip;
  }

  // The lines still open, grown by what `text` holds before its first line
  // end; those that end there stop growing.
  extendLines(text, from) {
    if (this.lines.length === 0) {
      return;
    }
    const end = text.indexOf("\n", from);
    for (const line of this.lines) {
      line.add(text, from, end < 0 ? text.length : end);
    }
    if (end >= 0) {
      for (const line of this.lines) {
        line.open = false;
      }
      this.lines = [];
    }
  }

  // The number being read ends.
  endNumber() {
    const { sign, token, count, value, line } = this.number;
    this.number = null;
    if (count === 0) {
      this.fail("not a number", line);
      return;
    }
    if (value > most) {
      this.fail("too large", line, token);
      return;
    }
    this.current.operands.push({
      text: token,
      value: sign === "-" ? (2 ** 32 - value) % 2 ** 32 : value,
    });
    if (this.current.operands.length === 2) {
      this.passes.push(this.current);
      this.lineEndSinceOperands = false;
    }
  }

  // The answer is text[at]: the pass's last read.
  answer(text, at) {
    const pass = this.current;
    pass.answer = text[at];
    pass.answerLine = this.lineFrom(text, at);
    pass.answerOnOperandsLine = !this.lineEndSinceOperands;
    this.current = { operands: [] };
    // Any other answer ends the dialogue: nothing after it is read.
    this.done = pass.answer !== "y" && pass.answer !== "Y";
  }

  // A read that fails: the pass has its report without the answer read,
  // which fails too. `line` is the line from where it failed on, `token`
  // the number that did not fit.
  fail(why, line, token = null) {
    this.current.failure = { index: this.current.operands.length, why, token, line };
    this.passes.push(this.current);
    this.done = true;
  }
}

// The rest of the answer's line after the answer, as a note quotes it.
const answerRest = (pass) => {
  const line = pass.answerLine;
  const rest = line.head.slice(pass.answer.length);
  return quoted(line.cut ? rest.trimStart() : rest.trim(), { longer: line.cut });
};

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
  if (
    read.some((operand, i) => operand.value !== printed[i]) ||
    Boolean(pass.failure) !== Boolean(report.unread)
  ) {
    return [];
  }
  const notes = read
    .filter((operand) => operand.text.head[0] === "-")
    .map((operand) => `${operand.text.quote()} was read as ${operand.value}.`);
  const failure = pass.failure;
  if (failure) {
    const which = failure.index === 0 ? "the first number" : "the second number";
    const rest = failure.line.quote();
    if (failure.why === "ended") {
      notes.push(
        `The input ended before ${which}, so the answer cannot be read either, and the program ends.`,
      );
      return notes;
    }
    if (failure.why === "too large") {
      notes.push(
        `${failure.token.quote()} does not fit in 32 bits, so ${which} could not be read.`,
      );
    } else if (
      failure.index === 0 &&
      previous &&
      previous.answerLine &&
      rest === answerRest(previous)
    ) {
      notes.push(`${previous.answer} answered the question; ${rest} could not be read as numbers.`);
    } else {
      notes.push(`${rest} could not be read as ${failure.index === 0 ? "numbers" : "a number"}.`);
    }
    notes.push(
      "After a failed read every read fails, so the answer is not read, and the program ends.",
    );
    return notes;
  }
  // Text typed after the two numbers on their line answers the question.
  if (pass.answer !== undefined && pass.answer !== null && pass.answerOnOperandsLine) {
    const goesOn = pass.answer === "y" || pass.answer === "Y";
    notes.push(
      `The line went on after the two numbers with ${pass.answerLine.quote()}: the question's ` +
        `answer takes its ${quoted(pass.answer)}, ` +
        (goesOn
          ? "so another pass begins without waiting."
          : "which is not Y or y, so the program ends."),
    );
  }
  return notes;
}
