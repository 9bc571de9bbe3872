// A course's sets: the links with a title, a pass mark, a seed and a
// version; versions from one seed; a teacher's typed pairs; the worksheet
// and the key; the SCORM 1.2 manifest and what the run-time is told; the
// progress kept for a learner who leaves mid-set. Texts written out.
import { test } from "node:test";
import assert from "node:assert/strict";
import {
  answerKey,
  checkValues,
  courseLink,
  madeVersion,
  manifest,
  predictionsFrom,
  progressData,
  readTeacherPairs,
  scormTime,
  seededRandom,
  setId,
  versionsOf,
  worksheet,
} from "../../src/course.js";
import { PracticeScore, checkPrediction, passLine, practiceFromHash } from "../../src/practice.js";
import { flagsOf } from "../operand-arithmetic.mjs";
import { binary, report } from "../report-words.mjs";

test("a seeded random sequence is the same for the same seed, and another for another", () => {
  const take = (seed) => {
    const random = seededRandom(seed);
    return Array.from({ length: 4 }, () => random());
  };
  assert.deepEqual(take(1234), take(1234));
  assert.notDeepEqual(take(1234), take(1235));
  assert.ok(take(7).every((n) => n >= 0 && n < 1));
  // Written out, so that a set's link makes the same pairs in every
  // version of the page that reads it.
  assert.deepEqual(madeVersion(8, 1234, "A"), madeVersion(8, 1234));
  assert.deepEqual(madeVersion(32, 1234, "A"), [
    [199, 198],
    [2147483694, 87],
    [42, 45],
    [8, 8],
    [81, 12],
    [111, 9],
  ]);
});

test("versions of one seed: different pairs, each version still showing every flag set and clear", () => {
  for (const width of [8, 16, 32]) {
    const versions = versionsOf(width, 99, 26);
    assert.deepEqual(versions.map((v) => v.version).join(""), "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    assert.equal(
      new Set(versions.map((v) => JSON.stringify(v.pairs))).size,
      26,
      "26 different sets",
    );
    for (const { version, pairs } of versions) {
      for (const name of ["CF", "PF", "AF", "ZF", "SF", "OF"]) {
        assert.equal(
          new Set(pairs.map(([a, b]) => flagsOf(a, b, width)[name])).size,
          2,
          `${name} in ${version}`,
        );
      }
    }
  }
});

test("a set's id: the same for the same pairs and width, another for another", () => {
  assert.equal(
    setId(
      [
        [3, 5],
        [7, 7],
      ],
      32,
    ),
    setId(
      [
        [3, 5],
        [7, 7],
      ],
      32,
    ),
  );
  assert.match(setId([[3, 5]], 32), /^set-[0-9a-f]{8}$/);
  assert.notEqual(setId([[3, 5]], 32), setId([[3, 5]], 8));
  assert.notEqual(setId([[3, 5]], 32), setId([[5, 3]], 32));
  assert.notEqual(
    setId(
      [
        [3, 5],
        [7, 7],
      ],
      32,
    ),
    setId(
      [
        [7, 7],
        [3, 5],
      ],
      32,
    ),
  );
});

test("a course's link holds what makes its set again, and reads back", () => {
  const table = [
    [{ pairs: [[3, 5]], width: 32 }, "https://x/#practice=3%205%0A"],
    [
      { pairs: [[3, 5]], width: 8, title: "Lab 3", pass: 90 },
      "https://x/#practice=3%205%0A&width=8&title=Lab%203&pass=90",
    ],
    [{ seed: 42, version: "B", width: 16 }, "https://x/#practice=&width=16&seed=42&version=B"],
    [
      { seed: 42, width: 32, title: "Quiz & test" },
      "https://x/#practice=&seed=42&title=Quiz%20%26%20test",
    ],
  ];
  for (const [set, link] of table) {
    assert.equal(courseLink("https://x/#keys=1", set), link);
    const back = practiceFromHash(new URL(link).hash);
    assert.equal(back.problem, null, link);
    assert.deepEqual(back.pairs, set.pairs || [], link);
    assert.deepEqual(
      [back.width, back.title, back.pass, back.seed, back.version],
      [set.width, set.title || "", set.pass ?? 80, set.seed ?? null, set.version || "A"],
      link,
    );
  }
});

test("a link's title, pass mark, seed and version are refused, with a message, where they are not what they must be", () => {
  const table = [
    [
      "title=" + "x".repeat(101),
      `The practice link's title, "${"x".repeat(40)}\u2026", is not a line of at most 100 characters.`,
    ],
    ["title=a%0Ab", 'The practice link\'s title, "a^Jb", is not a line of at most 100 characters.'],
    ["title=%E0%A4%A", "The practice link's title is not valid percent-encoding."],
    ["pass=101", 'The practice link\'s pass mark, "101", is not a whole number from 0 to 100.'],
    ["pass=08", 'The practice link\'s pass mark, "08", is not a whole number from 0 to 100.'],
    ["pass=", 'The practice link\'s pass mark, "", is not a whole number from 0 to 100.'],
    ["seed=-1", 'The practice link\'s seed, "-1", is not a whole number from 0 to 4294967295.'],
    [
      "seed=4294967296",
      'The practice link\'s seed, "4294967296", is not a whole number from 0 to 4294967295.',
    ],
    ["version=a", 'The practice link\'s version, "a", is not a letter from A to Z.'],
    ["version=AA", 'The practice link\'s version, "AA", is not a letter from A to Z.'],
  ];
  for (const [option, problem] of table) {
    assert.deepEqual(
      practiceFromHash("#practice=&" + option),
      { pairs: [], width: 32, problem },
      option,
    );
  }
  assert.equal(
    practiceFromHash("#practice=3%205%0A&seed=1").problem,
    "The practice link gives both pairs and a seed to make them from.",
  );
  assert.equal(practiceFromHash("#practice=&pass=0").pass, 0);
  assert.equal(practiceFromHash("#practice=&pass=100").pass, 100);
});

test("a teacher's pairs: one a line, what is wrong with each other line said before a link is made", () => {
  assert.deepEqual(readTeacherPairs("3 5\n200, 1\n\n  7\t7  \n", 8), {
    pairs: [
      [3, 5],
      [200, 1],
      [7, 7],
    ],
    problems: [],
  });
  assert.deepEqual(readTeacherPairs("3 5\n256 1\nabc\n3 5 6", 8), {
    pairs: [[3, 5]],
    problems: [
      'Line 2: "256 1" is not two numbers from 0 to 255.',
      'Line 3: "abc" is not two numbers from 0 to 255.',
      'Line 4: "3 5 6" is not two numbers from 0 to 255.',
    ],
  });
  assert.deepEqual(readTeacherPairs("  \n", 32), {
    pairs: [],
    problems: ["Type at least one pair, two numbers a line."],
  });
  const many = Array.from({ length: 1001 }, (_, i) => `${i} 0`).join("\n");
  assert.deepEqual(readTeacherPairs(many, 32).problems, [
    "The set has 1001 pairs; a set holds at most 1000.",
  ]);
});

test("the worksheet: the set's heading, a name and date line, a row a pair, no answer on it", () => {
  const sheet = worksheet({
    pairs: [
      [200, 1],
      [3, 5],
    ],
    width: 8,
    title: "Lab 3",
    version: "B",
  });
  assert.equal(sheet.heading, "Worksheet: Lab 3, version B (8 bits)");
  assert.equal(sheet.nameLine, "Name: ______________________________    Date: ______________");
  assert.equal(
    sheet.instructions,
    "For each CMP at 8 bits (cmp al, bl), tick the status flags it sets and write the FLAGS word it leaves.",
  );
  assert.deepEqual(sheet.columns, ["Pair", "CF", "PF", "AF", "ZF", "SF", "OF", "FLAGS word"]);
  assert.deepEqual(sheet.rows, [
    { pair: "1. CMP 200, 1", boxes: Array(6).fill("\u2610"), word: "0x______" },
    { pair: "2. CMP 3, 5", boxes: Array(6).fill("\u2610"), word: "0x______" },
  ]);
  assert.equal(worksheet({ pairs: [[1, 2]], width: 32 }).heading, "Worksheet: Practice (32 bits)");
});

test("the answer key: each pair's word, flags and reasons at the set's width", () => {
  const words = { "8 200 1": "0282", "16 200 1": "0202", "32 200 1": "0202" };
  const wordAt = (width, a, b) => binary(words[`${width} ${a} ${b}`]);
  const key = answerKey({ pairs: [[200, 1]], width: 8, title: "Lab 3", version: "B" }, wordAt);
  assert.equal(key.heading, "Answer key: Lab 3, version B (8 bits)");
  assert.deepEqual(
    key.entries.map((entry) => entry.pair),
    ["1. CMP 200, 1: FLAGS = 0x0282, set: SF."],
  );
  assert.equal(
    key.entries[0].reasons[4],
    "SF = 1, since the 8-bit difference 0xC7 has its top bit, bit 7, set.",
  );
  const at16 = answerKey({ pairs: [[200, 1]], width: 16 }, wordAt);
  assert.deepEqual(
    at16.entries.map((entry) => entry.pair),
    ["1. CMP 200, 1: FLAGS = 0x0202, no status flag set."],
  );
});

test("the SCORM 1.2 manifest: one organization, one item, one SCO, every file, the pass mark", () => {
  const text = manifest({
    id: "set-0123abcd",
    title: "Lab <3> & CMP",
    pass: 75,
    launch: "index.html",
    files: ["index.html", "cmpflags.js"],
  });
  assert.equal(
    text,
    `<?xml version="1.0" encoding="UTF-8"?>
<manifest identifier="cmpflags-set-0123abcd" version="1.0"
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
      <title>Lab &lt;3&gt; &amp; CMP</title>
      <item identifier="cmpflags-item" identifierref="cmpflags-sco" isvisible="true">
        <title>Lab &lt;3&gt; &amp; CMP</title>
        <adlcp:masteryscore>75</adlcp:masteryscore>
      </item>
    </organization>
  </organizations>
  <resources>
    <resource identifier="cmpflags-sco" type="webcontent" adlcp:scormtype="sco" href="index.html">
      <file href="index.html"/>
      <file href="cmpflags.js"/>
    </resource>
  </resources>
</manifest>
`,
  );
});

test("a session's time as SCORM 1.2 writes it", () => {
  const table = [
    [0, "0000:00:00.00"],
    [1234, "0000:00:01.23"],
    [61005, "0000:01:01.01"],
    [3600000 * 25 + 59990, "0025:00:59.99"],
    [59999, "0000:01:00.00"],
  ];
  for (const [ms, text] of table) {
    assert.equal(scormTime(ms), text, String(ms));
  }
});

test("suspend data: the set's id and a letter a pair checked, read back only for the same set", () => {
  const predictions = [
    { CF: true, AF: true, SF: true },
    {},
    { CF: true, PF: true, AF: true, ZF: true, SF: true, OF: true },
  ];
  const data = progressData("set-0123abcd", predictions);
  assert.equal(data, "cmpflags1:set-0123abcd:VA_");
  const all = (p) =>
    Object.fromEntries(
      ["CF", "PF", "AF", "ZF", "SF", "OF"].map((name) => [name, Boolean(p[name])]),
    );
  assert.deepEqual(predictionsFrom(data, "set-0123abcd"), predictions.map(all));
  assert.equal(predictionsFrom(data, "set-99999999"), null, "another set's");
  assert.equal(predictionsFrom("something else", "set-0123abcd"), null);
  assert.deepEqual(predictionsFrom("cmpflags1:set-0123abcd:", "set-0123abcd"), []);
  // 1,000 pairs fit in SCORM 1.2's 4,096 characters.
  assert.ok(progressData("set-0123abcd", Array(1000).fill({})).length <= 4096);
});

test("what the run-time is told after a check, and at the end against the pass mark", () => {
  const score = new PracticeScore();
  const first = checkPrediction(report(3, 5, "0293"), 32, { CF: true, AF: true });
  score.add(first);
  assert.deepEqual(
    checkValues({
      index: 0,
      pairIndex: 0,
      predicted: { CF: true, AF: true },
      checked: first,
      score,
      pairs: 2,
      pass: 80,
      done: false,
    }),
    [
      ["cmi.interactions.0.id", "pair_1"],
      ["cmi.interactions.0.type", "choice"],
      ["cmi.interactions.0.student_response", "CF,AF"],
      ["cmi.interactions.0.correct_responses.0.pattern", "CF,AF,SF"],
      ["cmi.interactions.0.result", "wrong"],
      ["cmi.core.score.raw", "42"],
      ["cmi.core.score.min", "0"],
      ["cmi.core.score.max", "100"],
    ],
  );
  const second = checkPrediction(report(7, 7, "0246"), 32, { PF: true, ZF: true });
  score.add(second);
  const end = checkValues({
    index: 1,
    pairIndex: 1,
    predicted: { PF: true, ZF: true },
    checked: second,
    score,
    pairs: 2,
    pass: 80,
    done: true,
  });
  assert.deepEqual(end.slice(2, 6), [
    ["cmi.interactions.1.student_response", "PF,ZF"],
    ["cmi.interactions.1.correct_responses.0.pattern", "PF,ZF"],
    ["cmi.interactions.1.result", "correct"],
    ["cmi.core.score.raw", "92"],
  ]);
  assert.deepEqual(end[end.length - 1], ["cmi.core.lesson_status", "passed"]);
  // The last pair's status under another pass mark; the mark itself passes.
  const statusAt = (pass) =>
    checkValues({
      index: 1,
      pairIndex: 1,
      predicted: {},
      checked: second,
      score,
      pairs: 2,
      pass,
      done: true,
    }).at(-1);
  assert.deepEqual(statusAt(95), ["cmi.core.lesson_status", "failed"]);
  assert.deepEqual(statusAt(92), ["cmi.core.lesson_status", "passed"]);
  assert.equal(passLine(score, 2, 92), "92 %: passed, the pass mark is 92 %.");
  assert.equal(passLine(score, 2, 80), "92 %: passed, the pass mark is 80 %.");
  assert.equal(passLine(score, 2, 95), "92 %: not passed, the pass mark is 95 %.");
});
