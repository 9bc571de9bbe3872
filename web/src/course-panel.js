// The teacher's place on the page: a set made from a seed (in versions A,
// B, C, ...) or typed a pair a line, its width, title and pass mark; what
// is wrong with a line said before any link is made; then each version's
// link, to open or copy, its worksheet and key to print, and its SCORM 1.2
// package to download. What it says comes from course.js.
import { courseLink, madeVersion, readTeacherPairs, setId, versionLetter } from "./course.js";
import { element } from "./dom.js";
import { mostTitle } from "./practice.js";
import { quoted } from "./quoting.js";

const byId = (id) => document.getElementById(id);

// A set as the page's other parts take it: { pairs, width, title, pass,
// seed, version, id, link }.
function courseSet(fields, pairs, version) {
  const link = courseLink(location.href, { ...fields, pairs, version });
  return {
    ...fields,
    pairs,
    version: fields.seed === null ? null : version,
    id: setId(pairs, fields.width),
    link,
  };
}

// What the form asks for: { sets } or { problems }.
function readForm() {
  const problems = [];
  const title = byId("course-title").value.trim();
  if ([...title].length > mostTitle || /[\x00-\x1f\x7f-\x9f]/.test(title)) {
    problems.push(
      `The title, "${quoted(title)}", is not a line of at most ${mostTitle} characters.`,
    );
  }
  const width = Number(byId("course-width").value);
  const passText = byId("course-pass").value.trim();
  if (!/^(0|[1-9]\d?|100)$/.test(passText)) {
    problems.push(`The pass mark, "${quoted(passText)}", is not a whole number from 0 to 100.`);
  }
  const fields = { title, width, pass: Number(passText), seed: null };
  if (byId("course-typed").checked) {
    const typed = readTeacherPairs(byId("course-pairs").value, width);
    problems.push(...typed.problems);
    return problems.length > 0 ? { problems } : { sets: [courseSet(fields, typed.pairs, "A")] };
  }
  const seedText = byId("course-seed").value.trim();
  if (seedText !== "" && (!/^(0|[1-9]\d{0,9})$/.test(seedText) || Number(seedText) > 4294967295)) {
    problems.push(`The seed, "${quoted(seedText)}", is not a whole number from 0 to 4294967295.`);
  }
  const countText = byId("course-versions").value.trim();
  if (!/^([1-9]|1\d|2[0-6])$/.test(countText)) {
    problems.push(
      `The number of versions, "${quoted(countText)}", is not a whole number from 1 to 26.`,
    );
  }
  if (problems.length > 0) {
    return { problems };
  }
  // A seed the teacher did not give is drawn once, and shown: the same
  // seed makes the same versions again.
  if (seedText === "") {
    byId("course-seed").value = String(Math.floor(Math.random() * 4294967296));
  }
  fields.seed = Number(byId("course-seed").value);
  return {
    sets: Array.from({ length: Number(countText) }, (_, i) =>
      courseSet(fields, madeVersion(width, fields.seed, versionLetter(i)), versionLetter(i)),
    ),
  };
}

// `copyLink(link, what)`, `print(set, which)` ("worksheet", "key" or
// "both") and `download(set)` act on a version's set.
export function createCoursePanel({ copyLink, print, download }) {
  const section = byId("course");
  const opener = byId("course-open");
  opener.addEventListener("click", () => {
    section.hidden = !section.hidden;
    opener.setAttribute("aria-expanded", String(!section.hidden));
    if (!section.hidden) {
      byId("course-title").focus();
    }
  });
  const versionsField = byId("course-versions");
  const syncKind = () => {
    versionsField.disabled = byId("course-typed").checked;
    byId("course-seed").disabled = byId("course-typed").checked;
  };
  for (const id of ["course-made", "course-typed"]) {
    byId(id).addEventListener("change", syncKind);
  }
  syncKind();

  byId("course-form").addEventListener("submit", (event) => {
    event.preventDefault();
    const problems = byId("course-problems");
    const list = byId("course-sets");
    problems.textContent = "";
    list.textContent = "";
    const read = readForm();
    if (read.problems) {
      for (const problem of read.problems) {
        problems.appendChild(element("li", problem));
      }
      return;
    }
    for (const set of read.sets) {
      const item = element("li", "", { class: "course-set" });
      const name = set.version === null ? "The set" : `Version ${set.version}`;
      item.appendChild(element("h3", `${name}: ${set.pairs.length} pairs at ${set.width} bits`));
      const link = element("a", set.link, { href: set.link, class: "course-link" });
      item.appendChild(element("p", "")).appendChild(link);
      const controls = item.appendChild(element("p", "", { class: "course-controls" }));
      const button = (label, act) => {
        const made = controls.appendChild(element("button", label, { type: "button" }));
        made.addEventListener("click", act);
      };
      controls.appendChild(element("a", "Open it", { href: set.link }));
      button("Copy link", () => copyLink(set.link, `${name}'s link`));
      button("Print the worksheet", () => print(set, "worksheet"));
      button("Print the key", () => print(set, "key"));
      button("Print both", () => print(set, "both"));
      button("Download for an LMS (SCORM 1.2)", () => download(set));
      list.appendChild(item);
    }
    list.querySelector("a").focus();
  });
}
