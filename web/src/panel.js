// The panel beside the terminal: the last FLAGS word taken apart, as
// flags-decoding.js decodes it, drawn once per frame however many reports
// come meanwhile.
import { decodeFlags } from "./flags-decoding.js";

function cell(tag, text, attributes = {}) {
  const element = document.createElement(tag);
  element.textContent = text;
  for (const [name, value] of Object.entries(attributes)) {
    element.setAttribute(name, value);
  }
  return element;
}

// One byte of the word: its bit numbers, names and values, in rows.
function drawBits(table, bits) {
  const body = table.tBodies[0];
  body.textContent = "";
  const rows = ["bit", "name", "value"].map((label) => {
    const row = document.createElement("tr");
    row.appendChild(cell("th", label, { scope: "row" }));
    return row;
  });
  for (const { bit, name, title, set } of bits) {
    rows[0].appendChild(cell("td", String(bit)));
    rows[1].appendChild(cell("td", name, { title }));
    const valueCell = cell("td", set ? "1" : "0");
    if (set) {
      valueCell.className = "set";
      valueCell.setAttribute("aria-label", "1, set");
    }
    rows[2].appendChild(valueCell);
  }
  rows.forEach((row) => body.appendChild(row));
}

function draw(report) {
  const decoded = decodeFlags(report);
  const byId = (id) => document.getElementById(id);
  byId("flags-empty").hidden = true;
  byId("flags-decoded").hidden = false;
  byId("flags-summary").textContent = decoded.summary;
  drawBits(byId("bits-high"), decoded.bits.slice(0, 8));
  drawBits(byId("bits-low"), decoded.bits.slice(8));
  byId("flags-set").textContent = decoded.setLine;
  byId("flags-taken").textContent = decoded.takenLine;
  byId("flags-readings").textContent = decoded.readingsLine;
  const body = document.querySelector("#jumps tbody");
  body.textContent = "";
  for (const { name, alias, condition, taken } of decoded.jumps) {
    const row = document.createElement("tr");
    row.className = taken ? "taken" : "";
    row.appendChild(cell("td", name + " (" + alias + ")"));
    row.appendChild(cell("td", condition));
    row.appendChild(cell("td", taken ? "taken" : "not taken"));
    body.appendChild(row);
  }
}

export function createPanel() {
  let latest = null;
  let pending = false;
  return {
    // A report the program has printed: shown with the next frame.
    show(report) {
      latest = report;
      if (!pending) {
        pending = true;
        requestAnimationFrame(() => {
          pending = false;
          draw(latest);
        });
      }
    },
  };
}
