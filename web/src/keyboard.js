// The keyboard around the terminal, as people expect it of a terminal in a
// page or an editor: Tab is typed, and Shift+Tab, or Escape and then Tab,
// leave; Ctrl+V pastes, and Ctrl+C copies when text is selected and is ^C
// otherwise; text that arrives without key events (on-screen keyboards,
// dictation, emoji pickers) is typed too; and a paste reaches the program
// without also being put into the terminal's hidden text area, each of its
// line ends one Enter, as a terminal pastes.
import { pastedKeys } from "./line-discipline.js";

// Whether a key event is Ctrl with `letter` and nothing else.
const ctrlWith = (event, letter) =>
  event.ctrlKey &&
  !event.shiftKey &&
  !event.altKey &&
  !event.metaKey &&
  event.key.toLowerCase() === letter;

// `typeKeys(text)` types as a key would.
export function wireKeyboard(term, { typeKeys }) {
  let escapeArmed = false;
  term.attachCustomKeyEventHandler((event) => {
    if (event.type !== "keydown") {
      return true;
    }
    if (event.key === "Tab" && (event.shiftKey || escapeArmed)) {
      escapeArmed = false;
      return false;
    }
    escapeArmed = event.key === "Escape";
    // Left to the browser, whose paste and copy the terminal handles.
    if (ctrlWith(event, "v")) {
      return false;
    }
    if (ctrlWith(event, "c") && term.hasSelection()) {
      return false;
    }
    return true;
  });

  const textarea = term.textarea;
  // A paste is typed here, as it came, before the terminal sees it: the
  // terminal's own handler would copy a long paste over to change its line
  // ends, and leave the browser to insert it into the text area too, where
  // it would stay and slow every later key down.
  for (const target of [textarea, term.element]) {
    target.addEventListener(
      "paste",
      (event) => {
        event.preventDefault();
        event.stopImmediatePropagation();
        const text = event.clipboardData ? event.clipboardData.getData("text/plain") : "";
        if (text !== "") {
          typeKeys(pastedKeys(text));
        }
      },
      true,
    );
  }

  // In screen-reader mode the terminal takes typed text only from key
  // events: a key it handles has its keypress cancelled, and the text of a
  // key that an on-screen keyboard sends as keyCode 229 it reads from the
  // text area itself. Text inserted with no key down at all is typed here.
  // Keys are counted by the key they are, so that a key held down, whose
  // repeats come as keydowns with one keyup at the end, counts once.
  const keysDown = new Set();
  textarea.addEventListener(
    "keydown",
    (event) => {
      if (!event.repeat) {
        keysDown.add(event.code);
      }
    },
    true,
  );
  textarea.addEventListener(
    "keyup",
    (event) => {
      keysDown.delete(event.code);
    },
    true,
  );
  textarea.addEventListener("blur", () => {
    keysDown.clear();
  });
  // An on-screen keyboard may send Enter as a line break or a paragraph
  // inserted into the text area, with no key event: it ends the line as
  // Enter does.
  const enterTypes = new Set(["insertLineBreak", "insertParagraph"]);
  textarea.addEventListener("input", (event) => {
    if (event.isComposing || keysDown.size !== 0) {
      return;
    }
    if (event.inputType === "insertText" && event.data) {
      typeKeys(event.data);
      textarea.value = "";
    } else if (enterTypes.has(event.inputType)) {
      typeKeys("\r");
      textarea.value = "";
    }
  });
}
