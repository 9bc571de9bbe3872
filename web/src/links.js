// Links that type keys: index.html#keys=... (percent-encoded) types those
// keys once the first prompt shows; "Copy link" makes such a link from what
// was typed so far, as long as a link can be; the examples on the page are
// such links, and a click on one starts a fresh session. "Start again" and
// a reload ask first while a session or a practice set is in progress.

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
  } catch {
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

// The longest link the page makes: browsers open links of about 2 million
// characters (Chromium) and 1 MiB (Firefox) at most, and what carries a
// link (a message, a course page) far fewer.
export const mostLinkLength = 100000;

// The link of the keys typed so far, or why there is none: { link,
// problem }.
export function keysLink(href, typed) {
  const link = linkWithKeys(href, typed);
  if (link.length > mostLinkLength) {
    return {
      link: null,
      problem:
        `The keys typed so far make a link of ${link.length.toLocaleString("en")} characters, ` +
        `more than the ${mostLinkLength.toLocaleString("en")} a link holds: Save transcript keeps the whole session.`,
    };
  }
  return { link, problem: null };
}

// How the status line names a copied link: whole, or its start and its
// length where it is long, so that a screen reader does not read it all.
export function copiedLine(link, what = "Link") {
  return link.length <= 200
    ? `${what} copied: ${link}`
    : `${what} copied: ${link.slice(0, 80)}\u2026 (${link.length.toLocaleString("en")} characters).`;
}

// Puts `link` on the clipboard and says so, `what` naming it; where the
// browser refuses, shows it to copy by hand.
export async function copyLink(link, say, what = "Link") {
  try {
    await navigator.clipboard.writeText(link);
    say(copiedLine(link, what));
  } catch {
    say(`Copy this link: ${link}`);
  }
}

// The buttons and the page's own links. `typed()` is what was sent to the
// program so far, `loses()` what starting again would throw away (the
// session not saved, a practice set's results), null for nothing, and
// `say(text)` the status line; `practise(hash)` starts the practice set a
// #practice= link clicked in the page gives.
export function wireLinks({ typed, loses, say, practise }) {
  document.getElementById("copy-link").addEventListener("click", () => {
    const { link, problem } = keysLink(location.href, typed());
    if (link === null) {
      say(problem);
      return;
    }
    copyLink(link, say);
  });

  let leaving = false;
  window.addEventListener("beforeunload", (event) => {
    if (loses() !== null && !leaving) {
      event.preventDefault();
      event.returnValue = "";
    }
  });
  // The address the session began with: a link clicked and then cancelled
  // leaves it as it was, so that the same link can be clicked again.
  let sessionHash = location.hash;
  const keepAddress = () => {
    if (location.hash !== sessionHash) {
      history.replaceState(history.state, "", location.pathname + location.search + sessionHash);
    }
  };
  function startAgain() {
    const lost = loses();
    if (lost !== null && !window.confirm(`Start again? ${lost}`)) {
      keepAddress();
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
  restart.addEventListener("keydown", (event) => {
    // A key held down since before the focus came repeats here: its
    // repeats press nothing.
    if (!event.repeat) {
      pressedHere = true;
    }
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
  // An example link, or any link with keys, starts a fresh session that
  // types them; a practice link starts its set beside the session, which
  // it leaves as it is, unless the learner keeps the set in progress.
  window.addEventListener("hashchange", () => {
    if (location.hash.startsWith(prefix)) {
      startAgain();
    } else if (location.hash.startsWith("#practice=")) {
      if (practise(location.hash)) {
        sessionHash = location.hash;
      } else {
        keepAddress();
      }
    }
  });
}

// A link's keys, line by line: each line with its "\n", the last one as it
// ends (a partial line is typed but not sent).
export function linesOf(keys) {
  return keys.match(/[^\r\n]*(\r\n|[\r\n])|[^\r\n]+$/g) || [];
}
