// The panel beside the terminal: what panel-text.js says of the report
// shown, drawn. The report shown is the last one unless the learner picks
// an earlier pair; the status bits flipped in the what-if belong to it.
// Drawn once per frame however many reports come meanwhile.
import { describePanel, listingLine } from "./panel-text.js";
import { element } from "./dom.js";
import { SessionPairs } from "./session-pairs.js";

const byId = (id) => document.getElementById(id);

export function createPanel() {
  const pairs = new SessionPairs();
  let shown = null;
  let flipped = new Set();
  let pending = false;

  function drawBits(table, cells) {
    const body = table.tBodies[0];
    body.textContent = "";
    const rows = ["bit", "name", "value"].map((label) => {
      const row = document.createElement("tr");
      row.appendChild(element("th", label, { scope: "row" }));
      return row;
    });
    for (const cell of cells) {
      rows[0].appendChild(element("td", String(cell.bit)));
      rows[1].appendChild(element("td", cell.name, { title: cell.title }));
      const value = element("td", "");
      value.className = cell.marks.join(" ");
      if (cell.flippable) {
        // A status bit can be flipped, as a debugger's flag pane allows.
        const toggle = element("button", cell.value, {
          type: "button",
          "aria-pressed": String(cell.pressed),
          "aria-label": cell.label,
          title: `Flip ${cell.name} to see which jumps change`,
          "data-bit": String(cell.bit),
        });
        toggle.addEventListener("click", () => {
          flipped.has(cell.bit) ? flipped.delete(cell.bit) : flipped.add(cell.bit);
          draw();
          // The button drawn in its place keeps the focus.
          document.querySelector(`#flags-decoded button[data-bit="${cell.bit}"]`).focus();
        });
        value.appendChild(toggle);
      } else {
        value.textContent = cell.value;
        value.setAttribute("aria-label", cell.label);
      }
      rows[2].appendChild(value);
    }
    rows.forEach((row) => body.appendChild(row));
  }

  function drawList(list, lines) {
    list.textContent = "";
    for (const line of lines) {
      list.appendChild(element("li", line));
    }
  }

  function drawDifference(said) {
    byId("difference-value").textContent = said.difference;
    const binary = byId("difference-binary");
    binary.textContent = "";
    for (const { digit, bit, marks } of said.digits) {
      binary.appendChild(
        element("span", digit, marks.length > 0 ? { class: marks.join(" ") } : {}),
      );
      if (bit % 4 === 0 && bit > 0) {
        binary.appendChild(document.createTextNode(" "));
      }
    }
    byId("difference-nibbles").textContent = said.nibbles;
    drawList(byId("flags-reasons"), said.reasons);
  }

  function drawWidths(widths) {
    const body = byId("widths").tBodies[0];
    body.textContent = "";
    for (const row of widths.rows) {
      const line = document.createElement("tr");
      line.appendChild(element("th", row.label, { scope: "row" }));
      line.appendChild(element("td", row.instruction));
      line.appendChild(element("td", row.operands));
      line.appendChild(element("td", row.difference));
      line.appendChild(element("td", row.word));
      // Three bits to a line at most: the carry, parity and auxiliary
      // carry, then the zero, sign and overflow bits.
      const bits = element("td", "");
      for (const three of [row.cells.slice(0, 3), row.cells.slice(3)]) {
        const group = element("span", "", { class: "bit-group" });
        three.forEach((cell, i) => {
          if (i > 0) {
            group.appendChild(document.createTextNode(" "));
          }
          group.appendChild(element("span", cell.text, cell.differs ? { class: "differs" } : {}));
        });
        if (bits.childNodes.length > 0) {
          bits.appendChild(document.createTextNode(" "));
        }
        bits.appendChild(group);
      }
      line.appendChild(bits);
      body.appendChild(line);
    }
    byId("widths-note").textContent = widths.note;
  }

  function drawJumps(said) {
    const body = document.querySelector("#jumps tbody");
    body.textContent = "";
    for (const jump of said.jumps) {
      const row = document.createElement("tr");
      row.className = [jump.taken ? "taken" : "", jump.changed ? "changed" : ""].join(" ").trim();
      row.appendChild(element("td", jump.jump));
      row.appendChild(element("td", jump.condition));
      row.appendChild(element("td", jump.here));
      body.appendChild(row);
    }
    byId("flags-whatif").hidden = said.whatIf === null;
    byId("flags-whatif-text").textContent = said.whatIf || "";
  }

  function drawInstructions(instructions) {
    const list = byId("instructions");
    list.textContent = "";
    for (const line of instructions.lines) {
      const { code, comment } = listingLine(line);
      const mark =
        line.jump === null || line.jump === "not taken" ? null : line.jump.replace(" ", "-");
      const item = element("li", "", mark ? { class: mark } : {});
      item.appendChild(element("code", code));
      if (comment) {
        item.appendChild(element("span", comment, { class: "comment" }));
      }
      list.appendChild(item);
    }
    byId("instructions-note").textContent = instructions.note;
  }

  function drawArm(arm) {
    byId("arm-summary").textContent = arm ? arm.summary : "";
    drawList(byId("arm-reasons"), arm ? arm.reasons : []);
    const body = document.querySelector("#arm-conditions tbody");
    body.textContent = "";
    for (const c of arm ? arm.conditions : []) {
      const row = element("tr", "", c.taken ? { class: "taken" } : {});
      row.appendChild(element("td", c.branch));
      row.appendChild(element("td", c.condition));
      row.appendChild(element("td", c.here));
      body.appendChild(row);
    }
  }

  function drawPairs() {
    const list = byId("pairs");
    list.textContent = "";
    for (const entry of pairs.entries) {
      const item = document.createElement("li");
      const button = element("button", `${entry.report.ui1}, ${entry.report.ui2}`, {
        type: "button",
      });
      if (entry === shown) {
        button.setAttribute("aria-current", "true");
      }
      button.addEventListener("click", () => {
        showEntry(entry);
        document.querySelector('#pairs button[aria-current="true"]').focus();
      });
      item.appendChild(button);
      list.appendChild(item);
    }
    byId("pairs-count").textContent = pairs.countLine();
  }

  function draw() {
    const said = describePanel({ report: shown.report, previous: shown.previous, flips: flipped });
    byId("flags-empty").hidden = true;
    byId("flags-decoded").hidden = false;
    byId("flags-summary").textContent = said.summary;
    byId("flags-unread").hidden = !said.unread;
    byId("flags-input").hidden = said.inputNotes.length === 0;
    byId("flags-input").textContent = said.inputNotes.join(" ");
    drawBits(byId("bits-high"), said.high);
    drawBits(byId("bits-low"), said.low);
    byId("flags-changed").textContent = said.changed;
    byId("flags-set").textContent = said.setLine;
    byId("flags-taken").textContent = said.takenLine;
    byId("flags-readings").textContent = said.readings;
    drawList(byId("flags-signed"), said.signed);
    drawDifference(said);
    drawWidths(said.widths);
    drawInstructions(said.instructions);
    drawArm(said.arm);
    drawJumps(said);
    drawPairs();
  }

  function showEntry(entry) {
    shown = entry;
    flipped = new Set();
    draw();
  }

  byId("flags-whatif-reset").addEventListener("click", () => {
    flipped = new Set();
    draw();
    // The reset's own button is hidden with the what-if: the focus goes
    // back to the bits.
    document.querySelector("#bits-low button").focus();
  });

  return {
    // A report the program has printed: shown with the next frame.
    show(report) {
      pairs.add(report);
      if (!pending) {
        pending = true;
        requestAnimationFrame(() => {
          pending = false;
          showEntry(pairs.entries[pairs.entries.length - 1]);
        });
      }
    },
    // The pairs the panel keeps, each with the report before it, for the
    // printed handout.
    pairs: () => pairs.entries.map((entry) => ({ report: entry.report, previous: entry.previous })),
    pairCount: () => pairs.count,
  };
}
