// A course's sets, for a teacher: a set's link with its title, pass mark,
// seed and version; its versions, made from one seed, each a set of the
// same kind; what is wrong with a line typed for a set; the printed
// worksheet and key; a set's id; and what a SCORM 1.2 package and run-time
// are told of it. Pure: the page only draws and sends what this gives.
import { wordHex } from "./flags-decoding.js";
import { compareAt, reasonsAt } from "./panel-text.js";
import {
  defaultPass,
  madeSet,
  mostPairs,
  practiceFlags,
  practiceLink,
  setHeading,
} from "./practice.js";
import { quoted } from "./quoting.js";

// Versions are lettered A to Z.
export const mostVersions = 26;

// Numbers in [0, 1) from a 32-bit seed, the same for the same seed on
// every machine (Tommy Ettinger's mulberry32): a made set stays the same
// set wherever its link is opened.
export function seededRandom(seed) {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

export const versionLetter = (index) => String.fromCharCode(65 + index);
const versionIndex = (letter) => letter.charCodeAt(0) - 65;

// The seed a version's pairs are made from: version A's is the set's own.
export function versionSeed(seed, version = "A") {
  return (seed + Math.imul(versionIndex(version), 0x9e3779b9)) >>> 0;
}

// The pairs of a made set's version.
export function madeVersion(width, seed, version = "A") {
  return madeSet(width, seededRandom(versionSeed(seed, version)));
}

// A set's id, the same for the same pairs at the same width, wherever it
// is made: "set-" and eight hex digits (FNV-1a of its width and pairs).
export function setId(pairs, width) {
  let hash = 0x811c9dc5;
  const text = `${width}|` + pairs.map(([a, b]) => `${a} ${b}`).join("\n");
  for (let i = 0; i < text.length; ++i) {
    hash = Math.imul(hash ^ text.charCodeAt(i), 0x01000193) >>> 0;
  }
  return "set-" + hash.toString(16).padStart(8, "0");
}

// A course's set as a link: its pairs (or, for a made set, its seed and
// version, which make them again), its width, and its title and pass mark
// where they are not the defaults.
export function courseLink(
  href,
  { pairs = [], seed = null, version = "A", width = 32, title = "", pass = defaultPass },
) {
  const base = practiceLink(href, seed === null ? pairs : [], width);
  const options = [];
  if (seed !== null) {
    options.push(`seed=${seed}`);
    if (version !== "A") {
      options.push(`version=${version}`);
    }
  }
  if (title !== "") {
    options.push("title=" + encodeURIComponent(title));
  }
  if (pass !== defaultPass) {
    options.push(`pass=${pass}`);
  }
  return base + options.map((option) => "&" + option).join("");
}

// What a teacher typed as a set's pairs, one a line, at `width`: the pairs,
// and a sentence for each line that is not two numbers of that width.
export function readTeacherPairs(text, width) {
  const most = width === 32 ? 4294967295 : 2 ** width - 1;
  const pairs = [];
  const problems = [];
  text.split(/\r?\n/).forEach((line, i) => {
    const match = /^\s*(\d+)[\s,]+(\d+)\s*$/.exec(line);
    if (match && Number(match[1]) <= most && Number(match[2]) <= most) {
      pairs.push([Number(match[1]), Number(match[2])]);
    } else if (line.trim() !== "") {
      problems.push(
        `Line ${i + 1}: "${quoted(line.trim())}" is not two numbers from 0 to ${most}.`,
      );
    }
  });
  if (pairs.length > mostPairs) {
    problems.push(`The set has ${pairs.length} pairs; a set holds at most ${mostPairs}.`);
  }
  if (pairs.length === 0 && problems.length === 0) {
    problems.push("Type at least one pair, two numbers a line.");
  }
  return { pairs, problems };
}

// A set's versions, `count` of them from A on, each made from its own seed:
// { version, pairs }.
export function versionsOf(width, seed, count) {
  return Array.from({ length: count }, (_, i) => {
    const version = versionLetter(i);
    return { version, pairs: madeVersion(width, seed, version) };
  });
}

// A worksheet to hand out: the set's heading, a line for the learner's
// name and the date, and a row a pair: the pair, a box for each status
// flag and a place for the word, nothing of the answers.
export function worksheet(set) {
  return {
    heading: "Worksheet: " + setHeading(set),
    nameLine: "Name: ______________________________    Date: ______________",
    instructions:
      `For each CMP at ${set.width} bits (${compareAt(set.width)}), tick the status flags it sets ` +
      "and write the FLAGS word it leaves.",
    columns: ["Pair", ...practiceFlags.map(([name]) => name), "FLAGS word"],
    rows: set.pairs.map(([a, b], i) => ({
      pair: `${i + 1}. CMP ${a}, ${b}`,
      boxes: practiceFlags.map(() => "\u2610"),
      word: "0x______",
    })),
  };
}

// The answer key: for each pair the word at the set's width, the flags it
// sets and why each status flag is what it is. `wordAt(width, ui1, ui2)` is
// the program's flags model, the word as its sixteen digits.
export function answerKey(set, wordAt) {
  return {
    heading: "Answer key: " + setHeading(set),
    entries: set.pairs.map(([a, b], i) => {
      const word = wordAt(set.width, a, b);
      const report = { ui1: a, ui2: b, word, widths: { 8: wordAt(8, a, b), 16: wordAt(16, a, b) } };
      const flags = practiceFlags.filter(([, bit]) => word[15 - bit] === "1").map(([name]) => name);
      return {
        pair:
          `${i + 1}. CMP ${a}, ${b}: FLAGS = ${wordHex(word)}, ` +
          (flags.length > 0 ? `set: ${flags.join(", ")}.` : "no status flag set."),
        reasons: reasonsAt(report, set.width),
      };
    }),
  };
}

const xml = (text) =>
  text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;");

// A SCORM 1.2 package's manifest: one organization, one item, one SCO
// resource launched by `launch`, every file of the package listed, the
// pass mark as the item's mastery score.
export function manifest({ id, title, pass, launch, files }) {
  const name = xml(title || "cmpflags practice");
  return `<?xml version="1.0" encoding="UTF-8"?>
<manifest identifier="cmpflags-${id}" version="1.0"
  xmlns="http://www.imsproject.org/xsd/imscp_rootv1p1p2"
  xmlns:adlcp="http://www.adlnet.org/xsd/adlcp_rootv1p2"
  xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"
  xsi:schemaLocation="http://www.imsproject.org/xsd/imscp_rootv1p1p2 imscp_rootv1p1p2.xsd http://www.adlnet.org/xsd/adlcp_rootv1p2 adlcp_rootv1p2.xsd">
  <metadata>
    <schema>ADL SCORM</schema>
    <schemaversion>1.2</schemaversion>
  </metadata>
  <organizations default="cmpflags-organization">
    <organization identifier="cmpflags-organization">
      <title>${name}</title>
      <item identifier="cmpflags-item" identifierref="cmpflags-sco" isvisible="true">
        <title>${name}</title>
        <adlcp:masteryscore>${pass}</adlcp:masteryscore>
      </item>
    </organization>
  </organizations>
  <resources>
    <resource identifier="cmpflags-sco" type="webcontent" adlcp:scormtype="sco" href="${xml(launch)}">
${files.map((file) => `      <file href="${xml(file)}"/>`).join("\n")}
    </resource>
  </resources>
</manifest>
`;
}

// A time span as SCORM 1.2 writes it: HHHH:MM:SS.SS.
export function scormTime(milliseconds) {
  const hundredths = Math.max(0, Math.round(milliseconds / 10));
  const hours = Math.floor(hundredths / 360000);
  const minutes = Math.floor(hundredths / 6000) % 60;
  const seconds = (hundredths % 6000) / 100;
  return (
    `${String(hours).padStart(4, "0")}:${String(minutes).padStart(2, "0")}:` +
    seconds.toFixed(2).padStart(5, "0")
  );
}

// A learner's predictions for the pairs checked so far, as suspend data:
// the set's id and one letter a pair, the flags predicted as the bits of
// its index in a 64-letter alphabet. At most 1,000 pairs: 1,000 letters,
// well within SCORM 1.2's 4,096 characters.
const alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

export function progressData(id, predictions) {
  return (
    `cmpflags1:${id}:` +
    predictions
      .map(
        (predicted) =>
          alphabet[
            practiceFlags.reduce((bits, [name], i) => bits | (predicted[name] ? 1 << i : 0), 0)
          ],
      )
      .join("")
  );
}

// The predictions suspend data holds for the set `id`; null when it is
// not this set's, or not cmpflags' at all.
export function predictionsFrom(data, id) {
  const match = /^cmpflags1:(set-[0-9a-f]{8}):([A-Za-z0-9_-]*)$/.exec(data);
  if (!match || match[1] !== id) {
    return null;
  }
  return [...match[2]].map((letter) => {
    const bits = alphabet.indexOf(letter);
    return Object.fromEntries(practiceFlags.map(([name], i) => [name, (bits & (1 << i)) !== 0]));
  });
}

// What the run-time is told after a check: the pair as interaction
// `index`, its response and the right one (the flags set, by name), its
// result, and the score so far out of the whole set, in per cent; at the
// end, the status against the pass mark. [element, value] pairs in order.
export function checkValues({ index, pairIndex, predicted, checked, score, pairs, pass, done }) {
  const names = (set) =>
    practiceFlags
      .map(([name]) => name)
      .filter((name) => set(name))
      .join(",");
  const right = checked.marks.every((mark) => mark.right);
  const raw = Math.round((100 * score.right) / (practiceFlags.length * pairs));
  const values = [
    [`cmi.interactions.${index}.id`, `pair_${pairIndex + 1}`],
    [`cmi.interactions.${index}.type`, "choice"],
    [`cmi.interactions.${index}.student_response`, names((name) => predicted[name])],
    [
      `cmi.interactions.${index}.correct_responses.0.pattern`,
      names((name) => checked.marks.find((mark) => mark.name === name).actual),
    ],
    [`cmi.interactions.${index}.result`, right ? "correct" : "wrong"],
    ["cmi.core.score.raw", String(raw)],
    ["cmi.core.score.min", "0"],
    ["cmi.core.score.max", "100"],
  ];
  if (done) {
    values.push(["cmi.core.lesson_status", raw >= pass ? "passed" : "failed"]);
  }
  return values;
}
