// What a terminal shows, as text: one line per row of its screen and
// scrollback, rows the terminal wrapped joined again, and the empty rows
// below the last line left out; every line ends with "\n". The page reads
// its own terminal so, and the tests the native program's, drawn by the
// same emulator.

// `buffer` is an xterm.js buffer (terminal.buffer.active).
export function screenText(buffer) {
  const lines = [];
  for (let i = 0; i < buffer.length; ++i) {
    const line = buffer.getLine(i);
    const text = line.translateToString(true);
    if (line.isWrapped && lines.length > 0) {
      lines[lines.length - 1] += text;
    } else {
      lines.push(text);
    }
  }
  while (lines.length > 0 && lines[lines.length - 1] === "") {
    lines.pop();
  }
  return lines.map((line) => line + "\n").join("");
}
