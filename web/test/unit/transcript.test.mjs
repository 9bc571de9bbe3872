// The session's text: what is added comes back whole, in order, however it
// is cut and however often it is asked for, with only the open line
// editable; and its start is at hand as text at once.
import { test } from "node:test";
import assert from "node:assert/strict";
import { Transcript, asShown } from "../../src/transcript.js";

test("the session's text, asked for again and again as it grows", async () => {
  const transcript = new Transcript({ headBytes: 64 });
  let expected = "";
  const pieces = [
    "Input two ",
    "numbers.\n",
    "3 5",
    "\n",
    "\u00e9t\u00e9 \u{1F600}\nab",
    "c\n\n",
    "open",
  ];
  for (const piece of pieces) {
    transcript.add(piece);
    expected += piece;
    assert.equal(await transcript.text(), expected, JSON.stringify(piece));
  }
  assert.equal(transcript.isEmpty(), false);
  assert.equal(new Transcript().isEmpty(), true);
});

test("a long session: megabytes of lines come back byte for byte", async () => {
  const transcript = new Transcript();
  const block = "The bits of FLAGS register are 0000001010010011\nThe fist operand 3 < 5\n";
  let expected = "";
  for (let i = 0; i < 60000; ++i) {
    const text = block + (i % 7 === 0 ? String(i) + "\n" : "");
    transcript.add(text);
    expected += text;
  }
  assert.ok(expected.length > 3 << 20);
  const saved = await transcript.blob();
  assert.equal(saved.size, new TextEncoder().encode(expected).length);
  assert.equal(await saved.text(), expected);
  transcript.add("more\n");
  assert.equal(await transcript.text(), expected + "more\n");
});

test("Backspace takes back characters of the open line only", async () => {
  const transcript = new Transcript();
  transcript.add("3 55");
  transcript.unshow(1);
  assert.equal(await transcript.text(), "3 5");
  transcript.add("\na\u{1F600}");
  transcript.unshow(2);
  assert.equal(await transcript.text(), "3 5\na");
  transcript.unshow(5);
  assert.equal(await transcript.text(), "3 5\n");
});

test("the start of the session is at hand as text, and says when it is not all", () => {
  const transcript = new Transcript({ headBytes: 10 });
  transcript.add("12345\n");
  assert.deepEqual(transcript.headText(), { text: "12345\n", whole: true });
  transcript.add("ab");
  assert.deepEqual(transcript.headText(), { text: "12345\nab", whole: true });
  transcript.add("cdefgh\n");
  assert.deepEqual(transcript.headText(), { text: "12345\n", whole: false });
});

test("once the start no longer holds it all, the open line is not taken into it, and the page says so", () => {
  const transcript = new Transcript({ headBytes: 10 });
  transcript.add("12345\n");
  transcript.add("abcdefgh\n");
  transcript.add("xy");
  assert.deepEqual(transcript.headText(), { text: "12345\n", whole: false });
  assert.equal(
    asShown(transcript.headText()),
    "12345\n\n[The session goes on beyond this; Save transcript saves all of it.]\n",
  );
  assert.equal(asShown({ text: "12345\nab", whole: true }), "12345\nab");
});
