// Links that type keys: what a hash types, and the link made from what was
// typed, which types it again.
import { test } from "node:test";
import assert from "node:assert/strict";
import { keysFromHash, linesOf, linkWithKeys } from "../../src/links.js";

test("what a link's hash types", () => {
  const table = [
    ["", ""],
    ["#", ""],
    ["#examples", ""],
    ["#keys=", ""],
    ["#keys=3%205%0An%0A", "3 5\nn\n"],
    ["#keys=3 5", "3 5"],
    ["#keys=%C3%A9%F0%9F%98%80", "\u00e9\u{1F600}"],
    ["#keys=1%2B2%2C3%2F4%23", "1+2,3/4#"],
    ["#keys=a+b", "a+b"],
  ];
  for (const [hash, keys] of table) {
    assert.deepEqual(keysFromHash(hash), { keys, problem: null }, hash);
  }
});

test("a hash that is not valid percent-encoding types nothing and says so", () => {
  for (const hash of ["#keys=%", "#keys=%E0%A4%A", "#keys=%ZZ", "#keys=3%205%0"]) {
    const { keys, problem } = keysFromHash(hash);
    assert.equal(keys, "", hash);
    assert.match(problem, /not valid percent-encoding/, hash);
  }
});

test("a link made from what was typed types it again", () => {
  const typed = ["3 5\nn\n", "1+2 , / # %\t\n", "\u00e9\u{1F600}\n", ""];
  for (const href of [
    "http://127.0.0.1:8000/",
    "file:///site/index.html?embed",
    "http://h/index.html#keys=old",
    "http://h/#",
  ]) {
    for (const keys of typed) {
      const link = linkWithKeys(href, keys);
      assert.equal(link.split("#")[0], href.split("#")[0]);
      assert.deepEqual(keysFromHash(link.slice(link.indexOf("#"))), { keys, problem: null }, link);
    }
  }
});

test("a link's keys line by line", () => {
  const table = [
    ["", []],
    ["3 5\nn\n", ["3 5\n", "n\n"]],
    ["3 5\ny\n7 7", ["3 5\n", "y\n", "7 7"]],
    ["\n\n", ["\n", "\n"]],
    ["a\r\nb\rc\n", ["a\r\n", "b\r", "c\n"]],
  ];
  for (const [keys, lines] of table) {
    assert.deepEqual(linesOf(keys), lines, JSON.stringify(keys));
    assert.equal(lines.join(""), keys);
  }
});
