// The session's pairs as the panel lists them: each report with the one
// before it, the last `listed` of them kept, and how many there were in
// all. Pure: the panel only draws them.
// How many of the session's pairs the list keeps; a long paste makes
// millions.
export const listedPairs = 200;

export class SessionPairs {
  constructor(listed = listedPairs) {
    this.listed = listed;
    this.entries = [];
    this.count = 0;
  }

  // A report the program printed: its entry, the report before it its
  // previous one.
  add(report) {
    const last = this.entries.length > 0 ? this.entries[this.entries.length - 1].report : null;
    const entry = { report, previous: last };
    this.entries.push(entry);
    ++this.count;
    if (this.entries.length > this.listed) {
      this.entries.shift();
    }
    return entry;
  }

  // The line above the list.
  countLine() {
    return this.count > this.entries.length
      ? `${this.count} pairs in this session; the last ${this.entries.length} are listed.`
      : `${this.count} pair${this.count === 1 ? "" : "s"} in this session.`;
  }
}
