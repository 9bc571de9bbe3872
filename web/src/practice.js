// Practice: predict the six status flags of a pair, then check against the
// word the program reports for it. A set is a list of pairs at 8, 16 or 32
// bits, from a link (#practice=3%205%0A200%201%0A, &width=8 for a width
// other than 32) or made here, aimed at each status flag. Pure: the truth
// comes in with the report, and the page only draws what this says.
import { statusBits, wordHex } from "./flags-decoding.js";
import { compareAt, reasonsAt } from "./panel-text.js";
import { quoted } from "./quoting.js";

// The flags a learner predicts, by name and place, in the panel's order.
export const practiceFlags = statusBits;
const prefix = "#practice=";
// The most pairs a set holds: a printed set, a link and a session of
// checks all stay a size a browser handles at once.
export const mostPairs = 1000;

// The pass mark a set has unless its teacher gives another, in per cent.
export const defaultPass = 80;
// A set's title is at most this long.
export const mostTitle = 100;

// The options a practice link may give besides its width, each as its
// text in the link: { title, pass, seed, version }, or { problem }.
function courseOptions(options) {
  // course: whether the link is a teacher's, with any of these.
  const read = { title: "", pass: defaultPass, seed: null, version: "A", course: false };
  for (const [name, value] of options) {
    read.course = read.course || ["title", "pass", "seed", "version"].includes(name);
    if (name === "title") {
      let title;
      try {
        title = decodeURIComponent(value);
      } catch {
        return { problem: "The practice link's title is not valid percent-encoding." };
      }
      if ([...title].length > mostTitle || /[\x00-\x1f\x7f-\x9f]/.test(title)) {
        return {
          problem: `The practice link's title, "${quoted(title)}", is not a line of at most ${mostTitle} characters.`,
        };
      }
      read.title = title;
    } else if (name === "pass") {
      if (!/^(0|[1-9]\d?|100)$/.test(value)) {
        return {
          problem: `The practice link's pass mark, "${quoted(value)}", is not a whole number from 0 to 100.`,
        };
      }
      read.pass = Number(value);
    } else if (name === "seed") {
      if (!/^(0|[1-9]\d{0,9})$/.test(value) || Number(value) > 4294967295) {
        return {
          problem: `The practice link's seed, "${quoted(value)}", is not a whole number from 0 to 4294967295.`,
        };
      }
      read.seed = Number(value);
    } else if (name === "version") {
      if (!/^[A-Z]$/.test(value)) {
        return {
          problem: `The practice link's version, "${quoted(value)}", is not a letter from A to Z.`,
        };
      }
      read.version = value;
    }
  }
  return read;
}

// The set a hash asks for: { pairs, width, title, pass, seed, version,
// problem }, or null when the hash is not a practice link. No pairs: the
// page makes a set, from `seed` where the link gives one. A link it cannot
// read whole is refused, with a sentence that quotes no more than a short
// excerpt of it.
export function practiceFromHash(hash) {
  if (!hash.startsWith(prefix)) {
    return null;
  }
  const [encoded, ...rest] = hash.slice(prefix.length).split("&");
  const options = rest.map((option) => option.split(/=(.*)/s).concat([""]).slice(0, 2));
  let width = 32;
  for (const [name, value] of options) {
    if (name !== "width") {
      continue;
    }
    if (!/^(8|16|32)$/.test(value)) {
      return {
        pairs: [],
        width,
        problem: `The practice link's width, "${quoted(value)}", is not 8, 16 or 32.`,
      };
    }
    width = Number(value);
  }
  const course = courseOptions(options);
  if (course.problem) {
    return { pairs: [], width, problem: course.problem };
  }
  const refused = (problem) => ({ pairs: [], width, problem });
  let text;
  try {
    text = decodeURIComponent(encoded);
  } catch {
    return refused("The practice link's pairs are not valid percent-encoding.");
  }
  const pairs = [];
  const most = width === 32 ? 4294967295 : 2 ** width - 1;
  for (const line of text.split(/\r?\n/)) {
    const match = /^\s*(\d+)\s+(\d+)\s*$/.exec(line);
    if (match && Number(match[1]) <= most && Number(match[2]) <= most) {
      pairs.push([Number(match[1]), Number(match[2])]);
      if (pairs.length > mostPairs) {
        return refused(`The practice link has more than ${mostPairs} pairs, the most a set holds.`);
      }
    } else if (line.trim() !== "") {
      return refused(
        `The practice link's line "${quoted(line.trim())}" is not two numbers of ${width} bits.`,
      );
    }
  }
  if (pairs.length > 0 && course.seed !== null) {
    return refused("The practice link gives both pairs and a seed to make them from.");
  }
  return { pairs, width, ...course, problem: null };
}

// The link that gives these pairs at this width.
export function practiceLink(href, pairs, width = 32) {
  const lines = pairs.map(([a, b]) => `${a} ${b}\n`).join("");
  return (
    href.split("#")[0] +
    prefix +
    encodeURIComponent(lines) +
    (width === 32 ? "" : `&width=${width}`)
  );
}

// The link of the pairs a session compared (`pairs`, the last of `count`
// it compared), or why there is none to give: { link, problem }, problem
// also saying where the link holds fewer than were compared.
export function sessionPracticeLink(href, pairs, count = pairs.length) {
  if (pairs.length === 0) {
    return { link: null, problem: "No pairs compared yet: compare a pair in the terminal first." };
  }
  const kept = pairs.slice(-mostPairs);
  return {
    link: practiceLink(href, kept),
    problem:
      kept.length < count
        ? `It holds the last ${kept.length} of the ${count} pairs compared.`
        : null,
  };
}

// A set aimed at each status flag, each seen set and clear within it: a
// borrow and none, equal operands (a difference of 0, whose parity is
// even), a signed overflow, a borrow out of the low nibble without a borrow
// out of the whole, and a difference of 1 (odd parity). `random()` as
// Math.random.
export function madeSet(width = 32, random = Math.random) {
  const pick = (low, high) => low + Math.floor(random() * (high - low + 1));
  const top = 2 ** (width - 1);
  const equal = pick(1, 99);
  const low = pick(0, 60);
  const r = pick(0, 50);
  const next = pick(100, 200);
  const pairs = [
    [low, low + pick(1, 60)], // a borrow: CF = 1
    [pick(100, 200), pick(0, 60)], // none
    [equal, equal], // ZF = 1
    [top + r, r + pick(1, 50)], // the signed difference overflows: OF = 1
    [16 * pick(2, 9) + pick(0, 7), pick(8, 15)], // the low nibble borrows: AF = 1
    [next + 1, next], // a difference of 1: PF = 0
  ];
  // Shuffled, so that the order gives nothing away.
  return shuffled(pairs, random);
}

// `items` in an order that each order is as likely as any other to be
// (Fisher and Yates'), in place.
export function shuffled(items, random = Math.random) {
  for (let i = items.length - 1; i > 0; --i) {
    const j = Math.floor(random() * (i + 1));
    [items[i], items[j]] = [items[j], items[i]];
  }
  return items;
}

// A prediction checked against `report`, the program's report of the pair,
// at `width`: each flag predicted, its value in the word, right or wrong,
// and for a wrong one the panel's reason.
export function checkPrediction(report, width, predicted) {
  const word = width === 32 ? report.word : report.widths[width];
  // The panel's reasons, in the same order as the flags.
  const why = reasonsAt(report, width);
  const marks = practiceFlags.map(([name, bit], i) => {
    const actual = word[15 - bit] === "1";
    const right = Boolean(predicted[name]) === actual;
    return {
      name,
      predicted: Boolean(predicted[name]),
      actual,
      right,
      text:
        `${name}: you said ${predicted[name] ? 1 : 0}, ` +
        (right ? "right." : `wrong: it is ${actual ? 1 : 0}. ${why[i]}`),
    };
  });
  return {
    pair: [report.ui1, report.ui2],
    word,
    marks,
    right: marks.filter((mark) => mark.right).length,
  };
}

// The score so far, counted in flags.
export class PracticeScore {
  constructor() {
    this.right = 0;
    this.total = 0;
    this.missed = Object.fromEntries(practiceFlags.map(([name]) => [name, 0]));
    this.missedPairs = [];
  }

  add(checked) {
    this.right += checked.right;
    this.total += checked.marks.length;
    for (const mark of checked.marks) {
      if (!mark.right) {
        ++this.missed[mark.name];
      }
    }
    if (checked.right < checked.marks.length) {
      this.missedPairs.push(checked.pair);
    }
  }

  line() {
    return `${this.right} of ${this.total} right`;
  }

  // At the end: the score, the flags missed most, and a link of the pairs
  // with a miss, to try again.
  summary(href, width) {
    const most = Math.max(...Object.values(this.missed));
    const lines = [`Done: ${this.line()}.`];
    if (most === 0) {
      lines.push("Every flag right.");
      return { lines, again: null };
    }
    const names = Object.entries(this.missed)
      .filter(([, count]) => count === most)
      .map(([name]) => name);
    lines.push(
      `Missed most: ${names.join(", ")} (${most} time${most === 1 ? "" : "s"}${names.length > 1 ? " each" : ""}).`,
    );
    return { lines, again: practiceLink(href, this.missedPairs, width) };
  }
}

// One set as the practice section shows it, pair by pair: what each of
// its lines says and which of its controls are there and usable, from
// predicting through checking to the end. Pure: the section draws `view`,
// and tells it what the learner did and what the program answered.
export class PracticeSet {
  // `course` ({ title, version, pass }) for a teacher's set, whose end is
  // said against its pass mark; null for practice of one's own.
  constructor(pairs, width, href, course = null) {
    this.pairs = pairs;
    this.width = width;
    this.href = href;
    this.course = course;
    this.at = 0;
    this.score = new PracticeScore();
    // predicting, checking (the program compares the pair), checked, done,
    // or stopped (the program can compare no more).
    this.state = "predicting";
    this.checked = null;
    this.dialogue = "";
    this.stopReason = null;
  }

  get pair() {
    return this.pairs[this.at];
  }

  get last() {
    return this.at === this.pairs.length - 1;
  }

  // Whether results would be lost with the set: checked, and not yet done.
  get inProgress() {
    return this.score.total > 0 && this.state !== "done";
  }

  // The link of this set: the same pairs at the same width.
  get link() {
    return practiceLink(this.href, this.pairs, this.width);
  }

  // Check pressed: the program is asked.
  checking() {
    this.state = "checking";
  }

  // The program's report of the pair, `dialogue` its text on the way, and
  // what the learner predicted.
  reported(report, dialogue, predicted) {
    this.checked = checkPrediction(report, this.width, predicted);
    this.dialogue = dialogue;
    this.score.add(this.checked);
    this.state = this.last ? "done" : "checked";
  }

  // The program could compare no more, `reason` why.
  stopped(reason) {
    this.state = "stopped";
    this.stopReason = reason;
  }

  // Next pressed.
  next() {
    if (this.state === "checked") {
      ++this.at;
      this.checked = null;
      this.dialogue = "";
      this.state = "predicting";
    }
  }

  // Everything the section shows now.
  get view() {
    const [a, b] = this.pair;
    const state = this.state;
    const view = {
      heading: this.course === null ? "" : setHeading({ ...this.course, width: this.width }),
      pairLine:
        `Pair ${this.at + 1} of ${this.pairs.length}, at ${this.width} bits: CMP ${a}, ${b}. ` +
        "Which status flags does it set?",
      boxesEnabled: state === "predicting",
      checkShown: state === "predicting" || state === "checking" || state === "stopped",
      checkEnabled: state === "predicting",
      nextShown: state === "checked",
      feedback: "",
      marks: [],
      dialogueHeading: "",
      dialogue: "",
      score: this.score.total > 0 && state !== "done" ? `So far: ${this.score.line()}.` : "",
      end: "",
      again: null,
    };
    if (state === "stopped") {
      view.feedback = this.stopReason;
      return view;
    }
    if (this.checked === null) {
      return view;
    }
    const { right, marks, word } = this.checked;
    const atWidth =
      this.width === 32 ? "at 32 bits" : `at ${this.width} bits (${compareAt(this.width)})`;
    view.feedback = `${right} of ${marks.length} right for CMP ${a}, ${b} ${atWidth}: FLAGS = ${wordHex(word)}.`;
    view.marks = marks.map((mark) => ({ text: mark.text, right: mark.right }));
    view.dialogueHeading =
      this.width === 32
        ? `The program's dialogue for CMP ${a}, ${b}:`
        : `The program's dialogue for CMP ${a}, ${b}, whose CMP is of all 32 bits ` +
          `(${compareAt(32)}); the ${this.width}-bit CMP's word is worked out by its flags model:`;
    view.dialogue = this.dialogue;
    if (state === "done") {
      const { lines, again } = this.score.summary(this.href, this.width);
      view.end =
        lines.join(" ") +
        (this.course === null
          ? ""
          : " " + passLine(this.score, this.pairs.length, this.course.pass));
      view.again = again;
    }
    return view;
  }
}

// The heading a set's sheets carry: its title (or "Practice"), its
// version where it has versions, its width.
export function setHeading({ title = "", version = null, width }) {
  return `${title || "Practice"}${version ? `, version ${version}` : ""} (${width} bits)`;
}

// The end of a set said with its pass mark: the share of flags right, in
// per cent, and whether that passes.
export function passLine(score, pairs, pass) {
  const percent = Math.round((100 * score.right) / (practiceFlags.length * pairs));
  return `${percent} %: ${percent >= pass ? "passed" : "not passed"}, the pass mark is ${pass} %.`;
}
