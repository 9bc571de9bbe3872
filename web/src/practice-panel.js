// The practice section: a pair, six checkboxes for the status flags, Check
// and Next, the marks, the score and the end, drawn from practice.js. The
// pair goes through the program's dialogue when it is checked, so the
// truth is the word the program reports (the flags model's at 8 and 16
// bits), and the panel then shows the pair.
import { element } from "./dom.js";
import { PracticeScore, checkPrediction, madeSet, practiceFlags, practiceLink } from "./practice.js";

const byId = (id) => document.getElementById(id);

// `compare(ui1, ui2)` sends a pair through the dialogue and resolves with
// its report, or null when the program can no longer compare; `embedded`
// posts each check's score to the host page.
export function createPractice({ compare, embedded }) {
  let pairs = [];
  let width = 32;
  let at = 0;
  let score = new PracticeScore();
  const section = byId("practice");
  const boxes = practiceFlags.map(([name]) => byId("predict-" + name));

  function showPair() {
    const [a, b] = pairs[at];
    byId("practice-pair").textContent =
      `Pair ${at + 1} of ${pairs.length}, at ${width} bits: CMP ${a}, ${b}. Which status flags does it set?`;
    for (const box of boxes) {
      box.checked = false;
      box.disabled = false;
    }
    byId("practice-marks").textContent = "";
    byId("practice-check").hidden = false;
    byId("practice-next").hidden = true;
    byId("practice-end").textContent = "";
    byId("practice-again").hidden = true;
    boxes[0].focus();
  }

  async function check() {
    const [a, b] = pairs[at];
    byId("practice-check").disabled = true;
    const report = await compare(a, b);
    byId("practice-check").disabled = false;
    const feedback = byId("practice-feedback");
    if (report === null) {
      feedback.textContent = "The program has ended: Start again to practise.";
      return;
    }
    const predicted = Object.fromEntries(practiceFlags.map(([name], i) => [name, boxes[i].checked]));
    const checked = checkPrediction(report, width, predicted);
    score.add(checked);
    const list = byId("practice-marks");
    list.textContent = "";
    for (const mark of checked.marks) {
      list.appendChild(element("li", mark.text, { class: mark.right ? "right" : "wrong" }));
    }
    boxes.forEach((box) => {
      box.disabled = true;
    });
    byId("practice-score").textContent = score.line() + ".";
    feedback.textContent = `${checked.right} of ${checked.marks.length} right for CMP ${a}, ${b}; ` +
      `${score.line()} so far.`;
    byId("practice-check").hidden = true;
    const done = at === pairs.length - 1;
    if (embedded && window.parent !== window) {
      window.parent.postMessage({ type: "cmpflags-practice", right: score.right, total: score.total, done }, "*");
    }
    if (done) {
      const { lines, again } = score.summary(location.href, width);
      // A live region of its own, there from the start, so that the end
      // is said once, after the pair's feedback, and shown once.
      byId("practice-end").textContent = lines.join(" ");
      if (again) {
        byId("practice-again").href = again;
        byId("practice-again").hidden = false;
      }
    } else {
      byId("practice-next").hidden = false;
      byId("practice-next").focus();
    }
  }

  byId("practice-check").addEventListener("click", check);
  byId("practice-next").addEventListener("click", () => {
    ++at;
    showPair();
  });

  return {
    // The set in progress, for print; null before any.
    current: () => (pairs.length > 0 ? { pairs, width } : null),
    // Starts a set: `given` pairs, or a set made here, at `atWidth` bits.
    start(given, atWidth = 32) {
      width = atWidth;
      pairs = given.length > 0 ? given : madeSet(width);
      at = 0;
      score = new PracticeScore();
      byId("practice-score").textContent = "";
      byId("practice-feedback").textContent = "";
      byId("practice-share").href = practiceLink(location.href, pairs, width);
      section.hidden = false;
      showPair();
    },
  };
}
