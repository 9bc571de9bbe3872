// The page as a SCORM 1.2 SCO: it finds the LMS's run-time API as SCORM 1.2
// says (an object named API on the window's parents, then on the opener's),
// calls LMSInitialize before anything else, reports each check (an
// interaction, the score so far, suspend data to resume from) and commits,
// sets the status against the pass mark at the end, and finishes when the
// learner leaves. Every value the API refuses is said to the learner in
// words: a score is never lost in silence.
import { checkValues, predictionsFrom, progressData, scormTime } from "./course.js";

// The API of SCORM 1.2's discovery: the nearest window up the chain of
// parents (at most 500 of them) that has one, then the opener's chain.
export function findApi(start) {
  const climb = (from) => {
    let win = from;
    for (let tries = 0; win && tries <= 500; ++tries) {
      try {
        if (win.API && typeof win.API.LMSInitialize === "function") {
          return win.API;
        }
      } catch {
        // A window of another origin: no API of ours there.
        return null;
      }
      if (!win.parent || win.parent === win) {
        return null;
      }
      win = win.parent;
    }
    return null;
  };
  return climb(start) || (start.opener ? climb(start.opener) : null);
}

// `api` the run-time, `say(text)` to the learner, `id` the set's id, `pass`
// its pass mark, `pairs` how many it has.
export function createLmsReport({ api, say, id, pass, pairs }) {
  const started = Date.now();
  let finished = false;
  let interactions = 0;
  const predictions = [];

  // A call's result; where the API says it failed, the learner hears why.
  function call(what, result) {
    if (result === "true" || result === true) {
      return true;
    }
    const code = String(api.LMSGetLastError());
    const text = api.LMSGetErrorString(code);
    say(
      `The LMS refused ${what} (error ${code}${text ? ": " + text : ""}): this result may not be ` +
        "recorded. Tell your teacher.",
    );
    return false;
  }
  const set = (element, value) => call(`${element} = "${value}"`, api.LMSSetValue(element, value));
  const get = (element) => String(api.LMSGetValue(element));

  return {
    // Starts the attempt: the predictions of a learner who left mid-set and
    // comes back, to check again, or null for a fresh start; null too where
    // the LMS did not start it.
    start() {
      if (!call("to start this attempt", api.LMSInitialize(""))) {
        finished = true;
        return null;
      }
      const resumed =
        get("cmi.core.entry") === "resume" ? predictionsFrom(get("cmi.suspend_data"), id) : null;
      interactions = Number(get("cmi.interactions._count")) || 0;
      if (resumed === null) {
        set("cmi.core.lesson_status", "incomplete");
        call("to keep the attempt's start", api.LMSCommit(""));
        return null;
      }
      predictions.push(...resumed);
      return resumed;
    },

    // A pair checked: its interaction, the score so far, the progress to
    // resume from, committed.
    checked({ pairIndex, predicted, checked, score, done }) {
      if (finished) {
        return;
      }
      predictions.push(predicted);
      for (const [element, value] of checkValues({
        index: interactions,
        pairIndex,
        predicted,
        checked,
        score,
        pairs,
        pass,
        done,
      })) {
        set(element, value);
      }
      ++interactions;
      set("cmi.suspend_data", progressData(id, predictions));
      set("cmi.core.exit", done ? "" : "suspend");
      call("to record this check", api.LMSCommit(""));
    },

    // The learner leaves the page: the session's time, and the end of the
    // attempt's session.
    leave() {
      if (finished) {
        return;
      }
      finished = true;
      set("cmi.core.session_time", scormTime(Date.now() - started));
      call("to finish this session", api.LMSFinish(""));
    },
  };
}
