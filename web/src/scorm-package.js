// A SCORM 1.2 package of a set, made in the page from the page's own
// files as its server gives them: imsmanifest.xml at the root, the page as
// the launch file with the set written into it, and everything it loads,
// so that it works from the LMS's own server with nothing fetched from
// elsewhere. The same set gives the same bytes: the files go in in one
// order, each with the same fixed time.
import { strToU8, zipSync } from "fflate";
import { manifest } from "./course.js";

// The page's files, as the site holds them: the launch file first.
export const packageFiles = [
  "index.html",
  "cmpflags.js",
  "cmpflags-page.js",
  "cmpflags-page.css",
  "xterm.css",
  "xterm-LICENSE.txt",
  "LICENSE.txt",
];
// The time each file of the package carries: the zip format's first day.
const fixedTime = new Date(1980, 0, 1, 0, 0, 0);

// The launch file: the page with the set's link in it, where the page looks
// for it before the address's own.
export function launchPage(page, link) {
  const data = JSON.stringify({ link }).replace(/</g, "\\u003c");
  return page.replace(
    "</head>",
    `<script type="application/json" id="cmpflags-set">${data}</script>\n</head>`,
  );
}

// The package of the set `link` names ({ id, title, pass }), as a Blob;
// `fetchFile(name)` gives a file of the site as bytes.
export async function scormPackage({ link, id, title, pass }, fetchFile) {
  const files = {};
  for (const name of packageFiles) {
    const bytes = await fetchFile(name);
    files[name] =
      name === "index.html" ? strToU8(launchPage(new TextDecoder().decode(bytes), link)) : bytes;
  }
  const entries = {
    "imsmanifest.xml": [
      strToU8(manifest({ id, title, pass, launch: "index.html", files: packageFiles })),
      { mtime: fixedTime },
    ],
  };
  for (const name of packageFiles) {
    entries[name] = [files[name], { mtime: fixedTime }];
  }
  return new Blob([zipSync(entries, { level: 9, mtime: fixedTime })], { type: "application/zip" });
}
