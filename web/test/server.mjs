// The site served as any static server would serve it (CMPFLAGS_SITE), on
// loopback, with the pages that host it: course pages that frame it, an
// LMS's page with a SCORM 1.2 run-time, and packages mounted beside it.
import { after, before } from "node:test";
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { once } from "node:events";
import fs from "node:fs";
import path from "node:path";

export const site = process.env.CMPFLAGS_SITE;
assert.ok(
  site && fs.existsSync(path.join(site, "index.html")),
  "CMPFLAGS_SITE must name the built site",
);

// A plain static server on loopback, as any would serve the site, with a
// course page that embeds it in an 800 x 600 frame and keeps what the
// frame tells it. Started before a file's tests, stopped after them.
export function serveSite() {
  // mount(prefix, dir): files of `dir` served under `prefix` ("/pkg/a/").
  const mounts = new Map();
  const served = { origin: null, mount: (prefix, dir) => mounts.set(prefix, dir) };
  let server;
  before(async () => {
    const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css" };
    server = createServer((request, response) => {
      const name = decodeURIComponent(new URL(request.url, "http://x").pathname);
      if (name === "/course.html") {
        response.writeHead(200, { "Content-Type": "text/html" });
        response.end(`<!DOCTYPE html><html lang="en"><head><meta charset="utf-8"><title>A course</title></head>
<body><h1>Lesson 3: CMP</h1><input id="notes" aria-label="notes">
<iframe id="lab" title="cmpflags" src="/index.html?embed" width="800" height="600"></iframe>
<script>window.heights = []; window.addEventListener("message", (event) => {
  if (event.data && event.data.type === "cmpflags-height") { window.heights.push(event.data.height); }
});</script></body></html>`);
        return;
      }
      // A host that sizes its frame from the posted height, as the README
      // shows, 800 px wide unless ?width= says otherwise and ?top= px down
      // its page; it counts the heights it applied.
      if (name === "/sized-course.html") {
        const query = new URL(request.url, "http://x").searchParams;
        const width = Number(query.get("width")) || 800;
        // How far down the host's page the frame stands.
        const top = Number(query.get("top")) || 0;
        const hash = (query.get("hash") || "").replace(/"/g, "");
        response.writeHead(200, { "Content-Type": "text/html" });
        response.end(`<!DOCTYPE html><html lang="en"><head><meta charset="utf-8"><title>A course</title></head>
<body><h1>Lesson 3: CMP</h1><div style="height: ${top}px"></div>
<iframe id="cmpflags" title="cmpflags" src="/index.html?embed${hash}" style="width: ${width}px; border: 0"></iframe>
<script>window.heights = []; window.practice = []; window.addEventListener("message", (event) => {
  if (event.data && event.data.type === "cmpflags-height") {
    window.heights.push(event.data.height);
    document.getElementById("cmpflags").style.height = event.data.height + "px";
  }
  if (event.data && /^cmpflags-practice/.test(event.data.type)) {
    window.practice.push(event.data);
  }
});</script></body></html>`);
        return;
      }
      // An LMS: scorm-again's SCORM 1.2 run-time as window.API, with the
      // CMI data ?cmi= gives it (a new attempt, resuming), the value
      // ?refuse= names refused with error 405, and the SCO at ?sco= in a
      // frame of the same origin, as LMSs serve a package.
      if (name === "/lms.html") {
        const query = new URL(request.url, "http://x").searchParams;
        const data = JSON.stringify({ cmi: query.get("cmi"), refuse: query.get("refuse") }).replace(
          /</g,
          "\\u003c",
        );
        response.writeHead(200, { "Content-Type": "text/html" });
        response.end(`<!DOCTYPE html><html lang="en"><head><meta charset="utf-8"><title>An LMS</title>
<script src="/vendor/scorm12.js"></script></head>
<body><h1>A course in an LMS</h1>
<script>
const asked = ${data};
window.API = new Scorm12API({ autocommit: false, logLevel: 5 });
window.calls = [];
for (const call of ["LMSInitialize", "LMSCommit", "LMSFinish"]) {
  window.API.on(call, () => window.calls.push(call));
}
// Every value the SCO set, as it set it.
window.told = [];
window.API.on("LMSSetValue.cmi.*", (element, value) => window.told.push([element, value]));
if (asked.cmi) {
  window.API.loadFromJSON(JSON.parse(asked.cmi));
}
if (asked.refuse) {
  const set = window.API.LMSSetValue.bind(window.API);
  window.API.LMSSetValue = (element, value) => {
    if (element !== asked.refuse) {
      return set(element, value);
    }
    window.refused = true;
    return "false";
  };
  const lastError = window.API.LMSGetLastError.bind(window.API);
  window.API.LMSGetLastError = () => (window.refused ? (window.refused = false, "405") : lastError());
}
</script>
<iframe id="sco" title="cmpflags" src="${query.get("sco").replace(/"/g, "")}" width="1000" height="900"></iframe>
</body></html>`);
        return;
      }
      if (name === "/vendor/scorm12.js") {
        response.writeHead(200, { "Content-Type": "text/javascript" });
        fs.createReadStream(
          new URL("../node_modules/scorm-again/dist/scorm12.min.js", import.meta.url),
        ).pipe(response);
        return;
      }
      const mount = [...mounts].find(([prefix]) => name.startsWith(prefix));
      const root = mount ? mount[1] : site;
      const relative = mount ? name.slice(mount[0].length) : name;
      const file = path.join(root, relative === "/" || relative === "" ? "index.html" : relative);
      if (!file.startsWith(path.resolve(root)) || !fs.existsSync(file)) {
        response.writeHead(404).end();
        return;
      }
      response.writeHead(200, {
        "Content-Type": types[path.extname(file)] || "application/octet-stream",
      });
      fs.createReadStream(file).pipe(response);
    });
    server.listen(0, "127.0.0.1");
    await once(server, "listening");
    served.origin = "http://127.0.0.1:" + server.address().port;
  });
  after(() => {
    server?.close();
  });
  return served;
}
