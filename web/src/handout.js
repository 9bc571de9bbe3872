// What printing the page gives: a handout of the session, its dialogue as
// the terminal showed it and, for each pair, what the panel says of it
// (panel-text.js): the word, what changed, the difference, why each status
// bit is what it is, the same CMP at 8 and 16 bits, and the jumps taken.
// Filled just before the page prints.
import { element } from "./dom.js";
import { describePanel } from "./panel-text.js";
import { answerKey, worksheet } from "./course.js";

// `session` is the dialogue's text; `pairs` the pairs kept ({ report,
// previous }), the last of the session's `pairCount`; `practice` the
// practice set in progress ({ pairs, width, title, version }) or null,
// printed as a worksheet and an answer key from `wordAt`, the program's
// flags model.
export function fillHandout({ session, pairs, pairCount, practice = null, wordAt = null }) {
  document.getElementById("print-log").textContent = session;
  fillSheets(practice, wordAt);
  const container = document.getElementById("handout-pairs");
  container.textContent = "";
  const taken = pairsTakenApart(pairs, pairCount);
  if (taken === null) {
    return;
  }
  container.appendChild(element("h2", taken.heading));
  if (taken.count !== null) {
    container.appendChild(element("p", taken.count));
  }
  for (const lines of taken.pairs) {
    const section = element("section", "", { class: "handout-pair" });
    for (const line of lines) {
      section.appendChild(
        line.heading
          ? element("h3", line.heading)
          : line.list
            ? listOf(line.list)
            : element("p", line.text),
      );
    }
    container.appendChild(section);
  }
}

// What print says of the session's pairs (`pairs` kept, the last of
// `pairCount`): a heading, a line on how many there were where not all are
// kept, and each pair's lines; null for a session without a pair.
export function pairsTakenApart(pairs, pairCount) {
  if (pairs.length === 0) {
    return null;
  }
  return {
    heading: "Each comparison taken apart",
    count:
      pairCount > pairs.length
        ? `The session compared ${pairCount} pairs; the last ${pairs.length} are taken apart here.`
        : null,
    pairs: pairs.map(({ report, previous }) =>
      handoutLines(report, describePanel({ report, previous })),
    ),
  };
}

// The sheets of a set ({ pairs, width, title, version }): its worksheet,
// its answer key, or both (`which`), the other emptied; none for null.
export function fillSheets(set, wordAt, which = "both") {
  const sheet = document.getElementById("handout-worksheet");
  const key = document.getElementById("handout-key");
  sheet.textContent = "";
  key.textContent = "";
  if (set === null || set.pairs.length === 0) {
    return;
  }
  if (which !== "key") {
    const work = worksheet(set);
    sheet.appendChild(element("h2", work.heading));
    sheet.appendChild(element("p", work.nameLine, { class: "name-line" }));
    sheet.appendChild(element("p", work.instructions));
    const table = element("table", "", { class: "worksheet" });
    const head = table.createTHead().insertRow();
    for (const column of work.columns) {
      head.appendChild(element("th", column, { scope: "col" }));
    }
    const body = table.createTBody();
    for (const row of work.rows) {
      const line = body.insertRow();
      for (const cell of [row.pair, ...row.boxes, row.word]) {
        line.appendChild(element("td", cell));
      }
    }
    sheet.appendChild(table);
  }
  if (which !== "worksheet") {
    const answers = answerKey(set, wordAt);
    key.appendChild(element("h2", answers.heading));
    for (const { pair, reasons } of answers.entries) {
      key.appendChild(element("p", pair));
      key.appendChild(listOf(reasons));
    }
  }
}

function listOf(lines) {
  const list = element("ul");
  for (const line of lines) {
    list.appendChild(element("li", line));
  }
  return list;
}

// A pair's lines in print, in order: { heading }, { text } for a
// paragraph, { list } for a list. `said` is what the panel says of
// `report`.
export function handoutLines(report, said) {
  const lines = [{ heading: `CMP ${report.ui1}, ${report.ui2}` }, { text: said.summary }];
  if (said.unread) {
    lines.push({
      text: "The operands could not both be read: this compares what the failed reads left in them.",
    });
  }
  if (said.inputNotes.length > 0) {
    lines.push({ text: said.inputNotes.join(" ") });
  }
  lines.push({ text: said.changed });
  lines.push({ text: "The difference CMP threw away: " + said.difference });
  lines.push({ text: said.nibbles });
  lines.push({ list: said.reasons });
  lines.push({
    list: said.widths.rows.map(
      (row) =>
        `CMP at ${row.label}: ${row.operands}, difference ${row.difference}, FLAGS ${row.word}, ` +
        row.cells.map((cell) => cell.text).join(" "),
    ),
  });
  if (said.widths.note) {
    lines.push({ text: said.widths.note });
  }
  lines.push({ text: said.takenLine });
  lines.push({
    text:
      "Taken of the whole family: " +
      said.jumps
        .filter((jump) => jump.taken)
        .map((jump) => jump.jump.split(" ")[0])
        .join(", ") +
      ".",
  });
  return lines;
}
