// The practice section: a pair, six checkboxes for the status flags, Check
// and Next, the marks, the program's dialogue for the pair, the score and
// the end, drawn from practice.js's PracticeSet. Each pair is compared by
// the program that grades practice (practice-program.js), never typed into
// the learner's terminal.
import { element } from "./dom.js";
import { PracticeSet, madeSet, practiceFlags } from "./practice.js";

const byId = (id) => document.getElementById(id);

// `program` is the practice program (compare(ui1, ui2)); `copyLink(link,
// what)` copies a link and says so; `observer` hears of each set started
// (started(set)) and each pair checked (checked({ set, pairIndex, pair,
// predicted, checked, done })): the host page, the LMS.
export function createPractice({ program, copyLink, observer }) {
  let set = null;
  const section = byId("practice");
  const boxes = practiceFlags.map(([name]) => byId("predict-" + name));
  const check = byId("practice-check");
  const next = byId("practice-next");

  function draw() {
    const view = set.view;
    byId("practice-set-heading").textContent = view.heading;
    byId("practice-pair").textContent = view.pairLine;
    for (const box of boxes) {
      box.disabled = !view.boxesEnabled;
    }
    check.hidden = !view.checkShown;
    check.disabled = !view.checkEnabled;
    next.hidden = !view.nextShown;
    byId("practice-feedback").textContent = view.feedback;
    const list = byId("practice-marks");
    list.textContent = "";
    for (const mark of view.marks) {
      list.appendChild(element("li", mark.text, { class: mark.right ? "right" : "wrong" }));
    }
    byId("practice-dialogue-heading").textContent = view.dialogueHeading;
    byId("practice-dialogue").textContent = view.dialogue;
    byId("practice-dialogue").hidden = view.dialogue === "";
    byId("practice-score").textContent = view.score;
    byId("practice-end").textContent = view.end;
    const again = byId("practice-again");
    again.hidden = view.again === null;
    again.href = view.again || "#practice=";
    byId("practice-share").href = set.link;
  }

  async function checkPair() {
    if (set === null || set.state !== "predicting") {
      return;
    }
    const checking = set;
    const [a, b] = checking.pair;
    const predicted = Object.fromEntries(
      practiceFlags.map(([name], i) => [name, boxes[i].checked]),
    );
    checking.checking();
    draw();
    let answer;
    try {
      answer = await program.compare(a, b);
    } catch (error) {
      checking.stopped(error.message);
      if (checking === set) {
        draw();
      }
      return;
    }
    const pairIndex = checking.at;
    report(checking, answer, predicted);
    if (checking !== set) {
      return;
    }
    draw();
    const done = checking.state === "done";
    observer.checked({
      set: checking,
      pairIndex,
      pair: [a, b],
      predicted,
      checked: checking.checked,
      done,
    });
    // The focus goes on with the learner: to Next, or at the end to what
    // follows a set, never left on the Check that is no longer there.
    (done
      ? byId("practice-again").hidden
        ? byId("practice-share")
        : byId("practice-again")
      : next
    ).focus();
  }

  // The program's answer for the set's pair, graded.
  function report(checking, { report: said, dialogue, wordAt }, predicted) {
    const [a, b] = checking.pair;
    checking.reported(
      { ...said, widths: { 8: wordAt(8, a, b), 16: wordAt(16, a, b) } },
      dialogue,
      predicted,
    );
  }

  check.addEventListener("click", checkPair);
  next.addEventListener("click", () => {
    if (set !== null && set.state === "checked") {
      set.next();
      for (const box of boxes) {
        box.checked = false;
      }
      draw();
      boxes[0].focus();
    }
  });
  // A key held down repeats: its repeats press nothing, so that Enter held
  // on Check does not press the Next that takes its place.
  section.addEventListener(
    "keydown",
    (event) => {
      if (event.repeat && (event.key === "Enter" || event.key === " ")) {
        event.preventDefault();
      }
    },
    true,
  );
  byId("practice-share").addEventListener("click", (event) => {
    event.preventDefault();
    if (set !== null) {
      copyLink(set.link, "A link to this set");
    }
  });

  return {
    // The set in progress, for print; null before any.
    current: () =>
      set === null
        ? null
        : {
            pairs: set.pairs,
            width: set.width,
            title: set.course ? set.course.title : "",
            version: set.course ? set.course.version : null,
          },
    // Whether a set's results would be lost: some checked, the end not yet
    // reached.
    inProgress: () => set !== null && set.inProgress,
    // Whether the set is at its end.
    finished: () => set !== null && set.state === "done",
    // Starts a set: `given` pairs, or a set made here, at `width` bits, a
    // teacher's `course` ({ title, version, pass }) or null. The focus goes
    // to its first box unless `quiet` (a frame's set on load, which takes
    // no focus from the host page).
    start(given, width = 32, { quiet = false, course = null } = {}) {
      set = new PracticeSet(
        given.length > 0 ? given : madeSet(width),
        width,
        location.href,
        course,
      );
      for (const box of boxes) {
        box.checked = false;
      }
      section.hidden = false;
      draw();
      observer.started(set);
      if (!quiet) {
        boxes[0].focus();
      }
      return set;
    },
    // The set goes on where a learner left it: `predictions` for its first
    // pairs, each checked again by the program, in order.
    async resume(predictions) {
      const resuming = set;
      for (const predicted of predictions.slice(0, resuming.pairs.length)) {
        const [a, b] = resuming.pair;
        resuming.checking();
        let answer;
        try {
          answer = await program.compare(a, b);
        } catch (error) {
          resuming.stopped(error.message);
          break;
        }
        report(resuming, answer, predicted);
        resuming.next();
      }
      if (resuming === set) {
        draw();
      }
    },
  };
}
