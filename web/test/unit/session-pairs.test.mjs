// The session's pairs as the panel lists them, for dialogues of 1, 2, 3
// and more than the list keeps.
import { test } from "node:test";
import assert from "node:assert/strict";
import { SessionPairs } from "../../src/session-pairs.js";

const pairOf = (n) => ({ ui1: n, ui2: n + 1 });

// [pairs compared, the list kept (as "ui1, ui2"), what the line above it says]
const dialogues = [
  [1, 200, ["1, 2"], "1 pair in this session."],
  [2, 200, ["1, 2", "2, 3"], "2 pairs in this session."],
  [3, 200, ["1, 2", "2, 3", "3, 4"], "3 pairs in this session."],
  [203, 200, null, "203 pairs in this session; the last 200 are listed."],
  [5, 3, ["3, 4", "4, 5", "5, 6"], "5 pairs in this session; the last 3 are listed."],
];

for (const [count, listed, kept, line] of dialogues) {
  test(`${count} pairs, ${listed} listed`, () => {
    // The panel's list is the default one: 200 pairs.
    const pairs = listed === 200 ? new SessionPairs() : new SessionPairs(listed);
    for (let n = 1; n <= count; ++n) {
      pairs.add(pairOf(n));
    }
    const shown = pairs.entries.map((entry) => `${entry.report.ui1}, ${entry.report.ui2}`);
    if (kept !== null) {
      assert.deepEqual(shown, kept);
    } else {
      assert.equal(shown.length, 200);
      assert.deepEqual([shown[0], shown[199]], ["4, 5", "203, 204"]);
    }
    assert.equal(pairs.countLine(), line);
    // Each entry's previous is the pair compared just before it, the
    // first pair's none.
    for (const entry of pairs.entries) {
      const n = entry.report.ui1;
      assert.deepEqual(entry.previous, n === 1 ? null : pairOf(n - 1), `the pair before ${n}`);
    }
  });
}
