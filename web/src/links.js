// Links that type keys: index.html#keys=... (percent-encoded) types those
// keys once the first prompt shows; "Copy link" makes such a link from what
// was typed so far; the examples on the page are such links, and a click on
// one starts a fresh session. "Start again" and a reload ask first while a
// session is in progress.

const prefix = "#keys=";

// The keys a link's hash types: { keys, problem }, problem a sentence when
// the hash holds keys that are not valid percent-encoding (nothing is typed
// then).
export function keysFromHash(hash) {
  if (!hash.startsWith(prefix)) {
    return { keys: "", problem: null };
  }
  try {
    return { keys: decodeURIComponent(hash.slice(prefix.length)), problem: null };
  } catch (error) {
    return {
      keys: "",
      problem: "The link's keys are not valid percent-encoding; nothing was typed.",
    };
  }
}

// The page's address with a hash that types `typed`.
export function linkWithKeys(href, typed) {
  return href.split("#")[0] + prefix + encodeURIComponent(typed);
}

// The buttons and the page's own links. `typed()` is what was sent to the
// program so far, `wouldLose()` whether starting again would throw away
// something of the session not saved, `say(text)` the status line.
export function wireLinks({ typed, wouldLose, say }) {
  document.getElementById("copy-link").addEventListener("click", async () => {
    const link = linkWithKeys(location.href, typed());
    try {
      await navigator.clipboard.writeText(link);
      say("Link copied: " + link);
    } catch (error) {
      say("Copy this link: " + link);
    }
  });

  let leaving = false;
  window.addEventListener("beforeunload", (event) => {
    if (wouldLose() && !leaving) {
      event.preventDefault();
      event.returnValue = "";
    }
  });
  // The address the session began with: a link clicked and then cancelled
  // leaves it as it was, so that the same link can be clicked again.
  let sessionHash = location.hash;
  function startAgain() {
    if (wouldLose() && !window.confirm("Start again? This session will be lost.")) {
      if (location.hash !== sessionHash) {
        history.replaceState(history.state, "", location.pathname + location.search + sessionHash);
      }
      return;
    }
    leaving = true;
    sessionHash = location.hash;
    location.reload();
  }
  // A key press the button saw begin: the key that ended the program, whose
  // release comes after the focus has moved here, does not press it too.
  const restart = document.getElementById("restart");
  let pressedHere = false;
  restart.addEventListener("keydown", () => {
    pressedHere = true;
  });
  restart.addEventListener("blur", () => {
    pressedHere = false;
  });
  restart.addEventListener("click", (event) => {
    // detail is 0 for a click that a key made.
    const byKey = event.detail === 0;
    if (byKey && !pressedHere) {
      return;
    }
    pressedHere = false;
    startAgain();
  });
  // An example link, or any link with keys or a practice set, starts a
  // fresh session that types them or practises it.
  window.addEventListener("hashchange", () => {
    if (location.hash.startsWith(prefix) || location.hash.startsWith("#practice=")) {
      startAgain();
    }
  });
}

// A link's keys, line by line: each line with its "\n", the last one as it
// ends (a partial line is typed but not sent).
export function linesOf(keys) {
  return keys.match(/[^\r\n]*(\r\n|[\r\n])|[^\r\n]+$/g) || [];
}
