// The panel beside the terminal: the last FLAGS word taken apart, as
// flags-decoding.js decodes it, and why each bit is what it is: the
// difference CMP threw away, the same comparison at 8 and 16 bits, the bits
// that changed since the previous pair, a what-if for the status bits, and
// the session's pairs, any of which can be shown again. Drawn once per
// frame however many reports come meanwhile.
import {
  bitNames, changedBits, decodeFlags, differenceOf, jumpsFor, namedBits, reasons, statusBits,
  widthRows,
} from "./flags-decoding.js";
import { element } from "./dom.js";

// How many of the session's pairs the list keeps; a long paste makes
// millions.
const listedPairs = 200;

const byId = (id) => document.getElementById(id);

const statusPositions = new Set(statusBits.map(([, bit]) => bit));
const nameOf = (bit) => (bitNames[bit] ? bitNames[bit][0] : null);

export function createPanel() {
  // The session's pairs, the last listedPairs of them, and how many in all.
  const pairs = [];
  let pairCount = 0;
  // The report shown, its place in the session, and the status bits the
  // learner has flipped in it.
  let shown = null;
  let previous = null;
  let flipped = new Set();
  let pending = false;

  function drawBits(table, bits, changed) {
    const body = table.tBodies[0];
    body.textContent = "";
    const rows = ["bit", "name", "value"].map((label) => {
      const row = document.createElement("tr");
      row.appendChild(element("th", label, { scope: "row" }));
      return row;
    });
    for (const { bit, name, title, set } of bits) {
      rows[0].appendChild(element("td", String(bit)));
      rows[1].appendChild(element("td", name, { title }));
      const value = flipped.has(bit) ? !set : set;
      const cell = element("td", "");
      const words = [value ? "1, set" : "0, clear"];
      const classes = [];
      if (set) {
        classes.push("set");
      }
      if (changed.includes(bit)) {
        classes.push("changed");
        words.push("changed since the previous pair");
      }
      if (flipped.has(bit)) {
        classes.push("flipped");
        words.push("flipped in the what-if");
      }
      cell.className = classes.join(" ");
      if (statusPositions.has(bit)) {
        // A status bit can be flipped, as a debugger's flag pane allows.
        const toggle = element("button", value ? "1" : "0", {
          type: "button", "aria-pressed": String(flipped.has(bit)),
          "aria-label": `${name}: ${words.join(", ")}; flip it`,
          title: `Flip ${name} to see which jumps change`,
        });
        toggle.addEventListener("click", () => {
          flipped.has(bit) ? flipped.delete(bit) : flipped.add(bit);
          draw();
        });
        cell.appendChild(toggle);
      } else {
        cell.textContent = value ? "1" : "0";
        cell.setAttribute("aria-label", words.join(", "));
      }
      rows[2].appendChild(cell);
    }
    rows.forEach((row) => body.appendChild(row));
  }

  // The difference in binary, the bits that decide a flag marked.
  function drawDifference(report) {
    const d = differenceOf(report.ui1, report.ui2);
    byId("difference-value").textContent =
      `${report.ui1} \u2212 ${report.ui2} = ${d.hex}: ${d.unsigned} as unsigned, ${d.signed} as signed.`;
    const binary = byId("difference-binary");
    binary.textContent = "";
    const digits = d.binary.replace(/ /g, "");
    for (let i = 0; i < 32; ++i) {
      const bit = 31 - i;
      const mark = bit === 31 ? "sign" : bit === 4 ? "low-byte aux" : bit < 8 ? "low-byte" : "";
      binary.appendChild(element("span", digits[i], mark ? { class: mark } : {}));
      if (bit % 4 === 0 && bit > 0) {
        binary.appendChild(document.createTextNode(" "));
      }
    }
    const list = byId("flags-reasons");
    list.textContent = "";
    for (const reason of reasons(report)) {
      list.appendChild(element("li", reason.text));
    }
  }

  function drawWidths(report) {
    const body = byId("widths").tBodies[0];
    body.textContent = "";
    const rows = widthRows(report);
    for (const row of rows) {
      const line = document.createElement("tr");
      line.appendChild(element("th", `${row.width} bits`, { scope: "row" }));
      line.appendChild(element("td", `${row.a} \u2212 ${row.b}`));
      line.appendChild(element("td", row.difference));
      line.appendChild(element("td", row.hex));
      line.appendChild(element("td", statusBits.map(([name]) => `${name}=${row.bits[name] ? 1 : 0}`).join(" ")));
      body.appendChild(line);
    }
    const [narrow, , wide] = rows;
    const note = byId("widths-note");
    note.textContent = narrow && wide && narrow.bits.SF !== wide.bits.SF
      ? `At 8 bits the difference's top bit is bit 7, at 32 bits bit 31: so SF is ${narrow.bits.SF ? 1 : 0} ` +
        `at 8 bits and ${wide.bits.SF ? 1 : 0} at 32.`
      : "";
  }

  // The jumps as the bits are, flipped ones included, beside `actual`, the
  // jumps as CMP left the bits.
  function drawJumps(report, actual) {
    const flags = namedBits(report.word);
    for (const bit of flipped) {
      flags[nameOf(bit)] = !flags[nameOf(bit)];
    }
    const body = document.querySelector("#jumps tbody");
    body.textContent = "";
    jumpsFor(flags).forEach(({ name, alias, condition, taken }, i) => {
      const row = document.createElement("tr");
      const changed = taken !== actual[i].taken;
      row.className = [taken ? "taken" : "", changed ? "changed" : ""].join(" ").trim();
      row.appendChild(element("td", name + " (" + alias + ")"));
      row.appendChild(element("td", condition));
      row.appendChild(element("td", (taken ? "taken" : "not taken") + (changed ? " (what-if: changed)" : "")));
      body.appendChild(row);
    });
    const note = byId("flags-whatif");
    note.hidden = flipped.size === 0;
    byId("flags-whatif-text").textContent = flipped.size === 0 ? "" :
      `What if ${[...flipped].map(nameOf).join(" and ")} were flipped? ` +
      "This is not what CMP left: the jumps below follow the bits as you set them, and those marked " +
      "changed would go the other way.";
  }

  function drawPairs() {
    const list = byId("pairs");
    list.textContent = "";
    for (const entry of pairs) {
      const item = document.createElement("li");
      const button = element("button", `${entry.report.ui1}, ${entry.report.ui2}`, { type: "button" });
      if (entry === shown) {
        button.setAttribute("aria-current", "true");
      }
      button.addEventListener("click", () => showEntry(entry));
      item.appendChild(button);
      list.appendChild(item);
    }
    byId("pairs-count").textContent = pairCount > pairs.length
      ? `${pairCount} pairs in this session; the last ${pairs.length} are listed.`
      : `${pairCount} pair${pairCount === 1 ? "" : "s"} in this session.`;
  }

  function draw() {
    const report = shown.report;
    const decoded = decodeFlags(report);
    const changed = previous === null ? [] : changedBits(previous.word, report.word);
    byId("flags-empty").hidden = true;
    byId("flags-decoded").hidden = false;
    byId("flags-summary").textContent = decoded.summary;
    byId("flags-unread").hidden = !report.unread;
    drawBits(byId("bits-high"), decoded.bits.slice(0, 8), changed);
    drawBits(byId("bits-low"), decoded.bits.slice(8), changed);
    byId("flags-changed").textContent = previous === null ? "The first pair of the session." :
      `Changed since the previous pair (${previous.ui1}, ${previous.ui2}): ` +
      (changed.length === 0 ? "nothing." : changed.map((bit) => `bit ${bit} (${nameOf(bit) || "\u2013"})`).join(", ") + ".");
    byId("flags-set").textContent = decoded.setLine;
    byId("flags-taken").textContent = decoded.takenLine;
    byId("flags-readings").textContent = decoded.readingsLine;
    drawDifference(report);
    drawWidths(report);
    drawJumps(report, decoded.jumps);
    drawPairs();
  }

  function showEntry(entry) {
    shown = entry;
    previous = entry.previous;
    flipped = new Set();
    draw();
  }

  byId("flags-whatif-reset").addEventListener("click", () => {
    flipped = new Set();
    draw();
  });

  return {
    // A report the program has printed: shown with the next frame.
    show(report) {
      const last = pairs.length > 0 ? pairs[pairs.length - 1].report : null;
      pairs.push({ report, previous: last });
      ++pairCount;
      if (pairs.length > listedPairs) {
        pairs.shift();
      }
      if (!pending) {
        pending = true;
        requestAnimationFrame(() => {
          pending = false;
          showEntry(pairs[pairs.length - 1]);
        });
      }
    },
    // The reports the panel keeps, for the printed handout.
    pairs: () => pairs.map((entry) => entry.report),
    pairCount: () => pairCount,
  };
}
