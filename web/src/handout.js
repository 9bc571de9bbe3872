// What printing the page gives: a handout of the session, its dialogue as
// the terminal showed it and, for each pair, the decoded word, why each
// status bit is what it is, and the jumps taken. Filled just before the
// page prints.
import { element } from "./dom.js";
import { decodeFlags, reasons } from "./flags-decoding.js";

// `session` is the dialogue's text; `pairs` the reports kept, the last of
// the session's `pairCount`.
export function fillHandout({ session, pairs, pairCount }) {
  document.getElementById("print-log").textContent = session;
  const container = document.getElementById("handout-pairs");
  container.textContent = "";
  if (pairs.length === 0) {
    return;
  }
  container.appendChild(element("h2", "Each comparison taken apart"));
  if (pairCount > pairs.length) {
    container.appendChild(element("p",
      `The session compared ${pairCount} pairs; the last ${pairs.length} are taken apart here.`));
  }
  for (const report of pairs) {
    const decoded = decodeFlags(report);
    const section = element("section", "", { class: "handout-pair" });
    section.appendChild(element("h3", `CMP ${report.ui1}, ${report.ui2}`));
    section.appendChild(element("p", decoded.summary));
    if (report.unread) {
      section.appendChild(element("p",
        "The operands could not both be read: this compares what the failed reads left in them."));
    }
    const list = element("ul");
    for (const reason of reasons(report)) {
      list.appendChild(element("li", reason.text));
    }
    section.appendChild(list);
    section.appendChild(element("p", decoded.takenLine));
    section.appendChild(element("p", "Taken of the whole family: " +
      decoded.jumps.filter((jump) => jump.taken).map((jump) => jump.name).join(", ") + "."));
    container.appendChild(section);
  }
}
