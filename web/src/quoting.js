// Text from outside (what was typed, a link's contents) quoted in what the
// page says: control characters in the notation the echo uses, the
// characters that reorder or hide text (bidi controls, zero-width marks)
// named, and no more than a short excerpt of it, however long it is.
import { asEchoed, notation } from "./line-discipline.js";

// Bidi embeddings, overrides and isolates, the directional marks, and
// the zero-width characters that would hide what surrounds them.
const reordering = /[\u061c\u200b-\u200f\u202a-\u202e\u2060-\u2069\ufeff]/g;

// How much of a long text a message quotes.
export const excerptLength = 40;

// `text` as a message shows it: every control and reordering character
// visible, cut to its first `excerptLength` characters with "…" where it
// is longer (`longer`: more of it follows that `text` does not hold).
export function quoted(text, { longer = false } = {}) {
  const chars = [...text];
  const cut = chars.length > excerptLength;
  const shown = (cut ? chars.slice(0, excerptLength).join("") : text).replace(
    reordering,
    (ch) => "<U+" + ch.charCodeAt(0).toString(16).toUpperCase().padStart(4, "0") + ">",
  );
  // Tabs and line ends too, which in a sentence would only move its words.
  return asEchoed(shown).replace(/[\t\n\r]/g, notation) + (cut || longer ? "\u2026" : "");
}
