// A course on cmpflags, as a teacher prepares it and a learner takes it in
// an LMS, in Chromium and Firefox: a set made in the page, what is wrong
// with its lines said first; its versions from one seed; its worksheet and
// key printed alone (Chromium, whose driver prints); its SCORM 1.2 package,
// downloaded and unzipped; and the package in a real SCORM 1.2 run-time
// (scorm-again) in a frame of the same origin: a whole set, a set left
// half-way and resumed in a new attempt, and a value the run-time refuses.
import { after, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { unzipSync, strFromU8 } from "fflate";
import { awaitDownload } from "../browsers.mjs";
import { until } from "../dialogues.mjs";
import { axeViolations, inEachBrowser, openPage, statusText } from "../harness.mjs";
import { serveSite, site } from "../server.mjs";
import { madeVersion } from "../../src/course.js";

const served = serveSite();

// The packages unzipped for the server, gone once the tests are.
const unzipped = [];
after(() => {
  for (const dir of unzipped) {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

const text = (where, id) => where.$eval("#" + id, (element) => element.textContent);
const texts = (where, selector) =>
  where.$$eval(selector, (all) => all.map((element) => element.textContent));

// The teacher's form filled in and sent: `fields` by id, radios and selects
// included.
async function makeSet(page, fields) {
  if (await page.$eval("#course", (section) => section.hidden)) {
    await page.click("#course-open");
  }
  for (const [id, value] of Object.entries(fields)) {
    await page.$eval(
      "#" + id,
      (element, given) => {
        if (element.type === "radio") {
          element.checked = true;
          element.dispatchEvent(new Event("change", { bubbles: true }));
        } else {
          element.value = given;
        }
      },
      value,
    );
  }
  await page.click("#course-make");
}

// The sets the form made: each version's heading and link.
const madeSets = (page) =>
  page.$$eval("#course-sets > li", (all) =>
    all.map((item) => ({
      heading: item.querySelector("h3").textContent,
      link: item.querySelector(".course-link").href,
    })),
  );

// A version's control, by its label.
const control = (page, index, label) =>
  page.evaluateHandle(
    (i, name) =>
      [...document.querySelectorAll("#course-sets > li")[i].querySelectorAll("button, a")].find(
        (element) => element.textContent === name,
      ),
    index,
    label,
  );

// The package a set's control downloads, as bytes, once it is all there.
async function downloadPackage(page, downloads, index, name) {
  const file = path.join(downloads, name);
  fs.rmSync(file, { force: true });
  await (await control(page, index, "Download for an LMS (SCORM 1.2)")).click();
  await awaitDownload(file, { ms: 30000, every: 200 });
  return fs.readFileSync(file);
}

// The same set's package from both browsers: the same bytes.
const packagesSeen = [];

inEachBrowser((context) => {
  test("a teacher's set: what is wrong with a line said before a link is made, then its link, which opens it", async () => {
    const { page } = await openPage(context.browser, served.origin + "/");
    try {
      await makeSet(page, {
        "course-title": "Lab 3",
        "course-typed": true,
        "course-pairs": "3 5\n300 1\n\nabc",
        "course-width": "8",
      });
      assert.deepEqual(await texts(page, "#course-problems li"), [
        'Line 2: "300 1" is not two numbers from 0 to 255.',
        'Line 4: "abc" is not two numbers from 0 to 255.',
      ]);
      assert.deepEqual(await madeSets(page), []);
      assert.deepEqual(await axeViolations(page), [], "the form and its problems");
      await makeSet(page, { "course-pairs": "3 5\n200, 1\n", "course-pass": "90" });
      assert.deepEqual(await texts(page, "#course-problems li"), []);
      assert.deepEqual(await axeViolations(page), [], "the set made");
      assert.deepEqual(await madeSets(page), [
        {
          heading: "The set: 2 pairs at 8 bits",
          link: served.origin + "/#practice=3%205%0A200%201%0A&width=8&title=Lab%203&pass=90",
        },
      ]);
      await (await control(page, 0, "Open it")).click();
      await until(async () => (await text(page, "practice-set-heading")) !== "", 10000, "the set");
      assert.equal(await text(page, "practice-set-heading"), "Lab 3 (8 bits)");
      assert.equal(
        await text(page, "practice-pair"),
        "Pair 1 of 2, at 8 bits: CMP 3, 5. Which status flags does it set?",
      );
      // Its end against its pass mark.
      for (const flags of [["CF", "AF", "SF"], ["SF"]]) {
        for (const flag of flags) {
          await page.click("#predict-" + flag);
        }
        await page.click("#practice-check");
        await until(
          async () => (await text(page, "practice-feedback")) !== "",
          10000,
          "the feedback",
        );
        if (!(await page.$eval("#practice-next", (b) => b.hidden))) {
          await page.click("#practice-next");
        }
      }
      assert.equal(
        await text(page, "practice-end"),
        "Done: 12 of 12 right. Every flag right. 100 %: passed, the pass mark is 90 %.",
      );
    } finally {
      await page.close();
    }
  });

  test("versions of a made set: each its own link and pairs, the same again wherever it is opened", async () => {
    const { page } = await openPage(context.browser, served.origin + "/");
    try {
      await makeSet(page, {
        "course-title": "Quiz",
        "course-made": true,
        "course-seed": "1234",
        "course-versions": "3",
        "course-width": "16",
      });
      const sets = await madeSets(page);
      assert.deepEqual(
        sets.map((set) => set.heading),
        [
          "Version A: 6 pairs at 16 bits",
          "Version B: 6 pairs at 16 bits",
          "Version C: 6 pairs at 16 bits",
        ],
      );
      assert.deepEqual(
        sets.map((set) => new URL(set.link).hash),
        [
          "#practice=&width=16&seed=1234&title=Quiz",
          "#practice=&width=16&seed=1234&version=B&title=Quiz",
          "#practice=&width=16&seed=1234&version=C&title=Quiz",
        ],
      );
      // Version B, opened afresh: its own pairs, as the seed makes them.
      const fresh = await openPage(context.browser, sets[1].link);
      try {
        const [a, b] = madeVersion(16, 1234, "B")[0];
        assert.notDeepEqual(madeVersion(16, 1234, "B"), madeVersion(16, 1234, "A"));
        assert.equal(await text(fresh.page, "practice-set-heading"), "Quiz, version B (16 bits)");
        assert.equal(
          await text(fresh.page, "practice-pair"),
          `Pair 1 of 6, at 16 bits: CMP ${a}, ${b}. Which status flags does it set?`,
        );
      } finally {
        await fresh.page.close();
      }
    } finally {
      await page.close();
    }
  });

  if (context.kind === "chromium") {
    test("the worksheet alone, the key alone, or both: the set's heading, a table of boxes, nothing of the session", async () => {
      const { page } = await openPage(context.browser, served.origin + "/#keys=3%205%0A");
      try {
        await makeSet(page, {
          "course-title": "Lab 3",
          "course-typed": true,
          "course-pairs": "200 1\n3 5",
          "course-width": "8",
        });
        // The browser's own print dialog stands between the click and the
        // paper; here the driver prints instead.
        await page.evaluate(() => {
          window.print = () => {};
        });
        const printed = async (label) => {
          await (await control(page, 0, label)).click();
          const pdf = path.join(context.downloads, "sheets.pdf");
          await page.pdf({ path: pdf });
          return execFileSync("pdftotext", ["-layout", pdf, "-"], { encoding: "utf8" })
            .split("\f")
            .map((sheet) => sheet.replace(/\s+/g, " ").trim())
            .filter((sheet) => sheet !== "");
        };
        const sheet = await printed("Print the worksheet");
        assert.equal(sheet.length, 1, JSON.stringify(sheet));
        assert.ok(sheet[0].startsWith("Worksheet: Lab 3 (8 bits) Name: _"), sheet[0]);
        assert.ok(sheet[0].includes("Pair CF PF AF ZF SF OF FLAGS word"), sheet[0]);
        assert.ok(
          sheet[0].includes("1. CMP 200, 1 \u2610 \u2610 \u2610 \u2610 \u2610 \u2610 0x______"),
          sheet[0],
        );
        assert.ok(sheet[0].includes("2. CMP 3, 5"), sheet[0]);
        for (const given of ["FLAGS = 0x", "Answer key", "Input two", "cmpflags"]) {
          assert.ok(!sheet[0].includes(given), `the worksheet holds "${given}"`);
        }
        const key = await printed("Print the key");
        assert.ok(key[0].startsWith("Answer key: Lab 3 (8 bits)"), key[0]);
        assert.ok(key.join(" ").includes("1. CMP 200, 1: FLAGS = 0x0282, set: SF."));
        assert.ok(!key.join(" ").includes("Worksheet"));
        const both = await printed("Print both");
        const at = (part) => both.findIndex((page) => page.includes(part));
        assert.ok(
          at("Worksheet: Lab 3") === 0 && at("Answer key: Lab 3") > 0,
          JSON.stringify(both.map((p) => p.slice(0, 30))),
        );
      } finally {
        await page.close();
      }
    });
  }

  test("a set's SCORM 1.2 package: the manifest at its root, every file listed, the set in its launch page, the same bytes again", async () => {
    const { page } = await openPage(context.browser, served.origin + "/");
    try {
      await makeSet(page, {
        "course-title": "Lab 3: CMP",
        "course-typed": true,
        "course-pairs": "3 5\n7 7",
        "course-width": "32",
        "course-pass": "75",
      });
      const bytes = await downloadPackage(
        page,
        context.downloads,
        0,
        "cmpflags-lab-3-cmp-scorm12.zip",
      );
      assert.match(
        await statusText(page),
        /^Downloaded cmpflags-lab-3-cmp-scorm12\.zip: upload it to your LMS/,
      );
      const again = await downloadPackage(
        page,
        context.downloads,
        0,
        "cmpflags-lab-3-cmp-scorm12.zip",
      );
      assert.ok(bytes.equals(again), "the same set, other bytes");
      packagesSeen.push(bytes);
      if (packagesSeen.length === 2) {
        assert.ok(
          packagesSeen[0].equals(packagesSeen[1]),
          "Chromium's and Firefox's packages differ",
        );
      }
      const files = unzipSync(new Uint8Array(bytes));
      const names = Object.keys(files);
      assert.equal(names[0], "imsmanifest.xml");
      const manifest = strFromU8(files["imsmanifest.xml"]);
      assert.match(manifest, /<schemaversion>1\.2<\/schemaversion>/);
      assert.equal((manifest.match(/<organization /g) || []).length, 1);
      assert.equal((manifest.match(/<item /g) || []).length, 1);
      assert.match(
        manifest,
        /<resource identifier="cmpflags-sco" type="webcontent" adlcp:scormtype="sco" href="index.html">/,
      );
      assert.match(manifest, /<title>Lab 3: CMP<\/title>/);
      assert.match(manifest, /<adlcp:masteryscore>75<\/adlcp:masteryscore>/);
      const listed = [...manifest.matchAll(/<file href="([^"]+)"\/>/g)].map((m) => m[1]);
      assert.deepEqual(
        [...listed].sort(),
        names.filter((name) => name !== "imsmanifest.xml").sort(),
      );
      // The launch page is the site's, with the set in it; the other files
      // are the site's as they are; and together no larger than the site
      // and a few kilobytes.
      const launch = strFromU8(files["index.html"]);
      assert.match(
        launch,
        /<script type="application\/json" id="cmpflags-set">\{"link":"#practice=3%205%0A7%207%0A&title=Lab%203%3A%20CMP&pass=75"\}<\/script>/,
      );
      let extra = files["imsmanifest.xml"].length;
      for (const name of listed) {
        const own = fs.readFileSync(path.join(site, name));
        if (name !== "index.html") {
          assert.ok(Buffer.from(files[name]).equals(own), name);
        }
        extra += files[name].length - own.length;
      }
      assert.ok(extra <= 4096, `the package holds ${extra} bytes more than the site`);
      // Nothing fetched from elsewhere.
      assert.doesNotMatch(launch, /(src|href)=["']?(https?:)?\/\//i);
    } finally {
      await page.close();
    }
  });

  // The package of a set, unzipped where the server serves it: its path.
  async function packageServed(title, pairs, pass = 80) {
    const { page } = await openPage(context.browser, served.origin + "/");
    try {
      await makeSet(page, {
        "course-title": title,
        "course-typed": true,
        "course-pairs": pairs,
        "course-width": "32",
        "course-pass": String(pass),
      });
      const name = `cmpflags-${title.toLowerCase().replace(/[^a-z0-9]+/g, "-")}-scorm12.zip`;
      const files = unzipSync(
        new Uint8Array(await downloadPackage(page, context.downloads, 0, name)),
      );
      const dir = fs.mkdtempSync(path.join(os.tmpdir(), "cmpflags-package-"));
      unzipped.push(dir);
      for (const [file, bytes] of Object.entries(files)) {
        fs.writeFileSync(path.join(dir, file), bytes);
      }
      const prefix = `/pkg/${context.kind}-${path.basename(dir)}/`;
      served.mount(prefix, dir);
      return prefix;
    } finally {
      await page.close();
    }
  }

  // The LMS's page with the package's SCO in its frame, once the SCO shows
  // its set.
  async function inLms(prefix, query = "") {
    const page = await context.browser.newPage();
    await page.setViewport({ width: 1280, height: 1000 });
    await page.goto(
      `${served.origin}/lms.html?sco=${encodeURIComponent(prefix + "index.html")}${query}`,
    );
    const frame = await (await page.waitForSelector("#sco")).contentFrame();
    await frame.waitForSelector("#practice:not([hidden])", { timeout: 10000 });
    return { page, frame };
  }

  const cmi = (page) =>
    page.evaluate(() => JSON.parse(JSON.stringify(window.API.renderCMIToJSONObject())).cmi);

  async function checkPair(frame, flags) {
    const before = await text(frame, "practice-feedback");
    for (const flag of flags) {
      await (await frame.$("#predict-" + flag)).click();
    }
    await (await frame.$("#practice-check")).click();
    await until(
      async () =>
        (await text(frame, "practice-feedback")) !== before &&
        (await text(frame, "practice-feedback")) !== "",
      10000,
      "the check",
    );
    if (!(await frame.$eval("#practice-next", (b) => b.hidden))) {
      await (await frame.$("#practice-next")).click();
    }
  }

  test("in a SCORM 1.2 run-time: the whole set reported, check by check, passed against the pass mark, finished", async () => {
    const prefix = await packageServed("Whole set", "3 5\n7 7", 60);
    const { page, frame } = await inLms(prefix);
    try {
      assert.equal(await text(frame, "practice-set-heading"), "Whole set (32 bits)");
      assert.deepEqual(await page.evaluate(() => window.calls), ["LMSInitialize", "LMSCommit"]);
      let data = await cmi(page);
      assert.equal(data.core.lesson_status, "incomplete");
      await checkPair(frame, ["CF", "AF"]);
      data = await cmi(page);
      assert.equal(data.core.score.raw, "42");
      assert.equal(data.core.lesson_status, "incomplete");
      assert.equal(data.core.exit, "suspend");
      await checkPair(frame, ["PF", "ZF"]);
      data = await cmi(page);
      assert.deepEqual(
        [data.core.score.raw, data.core.score.min, data.core.score.max, data.core.lesson_status],
        ["92", "0", "100", "passed"],
      );
      assert.equal(data.core.exit, "");
      const interactions = Object.values(data.interactions).map((i) => [
        i.id,
        i.type,
        i.student_response,
        i.correct_responses["0"].pattern,
        i.result,
      ]);
      assert.deepEqual(interactions, [
        ["pair_1", "choice", "CF,AF", "CF,AF,SF", "wrong"],
        ["pair_2", "choice", "PF,ZF", "PF,ZF", "correct"],
      ]);
      assert.match(data.suspend_data, /^cmpflags1:set-[0-9a-f]{8}:[A-Za-z0-9_-]{2}$/);
      assert.deepEqual(await page.evaluate(() => window.calls), [
        "LMSInitialize",
        "LMSCommit",
        "LMSCommit",
        "LMSCommit",
      ]);
      // The learner leaves: the session's time, and the finish.
      await page.$eval("#sco", (sco) => {
        sco.src = "about:blank";
      });
      await until(
        () => page.evaluate(() => window.calls.includes("LMSFinish")),
        10000,
        "LMSFinish",
      );
      const told = await page.evaluate(() =>
        window.told.filter(([element]) => element === "cmi.core.session_time"),
      );
      assert.equal(told.length, 1, JSON.stringify(told));
      assert.match(told[0][1], /^\d{4}:\d{2}:\d{2}\.\d{2}$/);
    } finally {
      await page.close();
    }
  });

  test("a set left half-way resumes, in a new attempt, from its suspend data, its score kept", async () => {
    const prefix = await packageServed("Half way", "3 5\n7 7\n5 3", 80);
    let left;
    const first = await inLms(prefix);
    try {
      await checkPair(first.frame, ["CF", "AF", "SF"]);
      await first.page.$eval("#sco", (sco) => {
        sco.src = "about:blank";
      });
      await until(
        () => first.page.evaluate(() => window.calls.includes("LMSFinish")),
        10000,
        "LMSFinish",
      );
      left = await cmi(first.page);
      assert.equal(left.core.exit, "suspend");
    } finally {
      await first.page.close();
    }
    // The LMS's new attempt: what it kept, with entry "resume".
    const kept = {
      core: { entry: "resume", score: left.core.score, lesson_status: left.core.lesson_status },
      suspend_data: left.suspend_data,
    };
    const { page, frame } = await inLms(prefix, "&cmi=" + encodeURIComponent(JSON.stringify(kept)));
    try {
      await until(
        async () => (await text(frame, "practice-pair")).startsWith("Pair 2 of 3"),
        10000,
        "the pair left at",
      );
      assert.equal(
        await text(frame, "practice-lms"),
        "Resumed where you left: 1 of 3 pairs checked before.",
      );
      assert.equal(await text(frame, "practice-score"), "So far: 6 of 6 right.");
      await checkPair(frame, ["PF", "ZF"]);
      await checkPair(frame, ["CF"]);
      const data = await cmi(page);
      assert.equal(data.core.lesson_status, "passed");
      assert.equal(data.core.score.raw, "94");
      assert.equal(
        await text(frame, "practice-end"),
        "Done: 17 of 18 right. Missed most: CF (1 time). 94 %: passed, the pass mark is 80 %.",
      );
      // The new attempt's interactions go on from what the LMS kept.
      assert.deepEqual(
        Object.values(data.interactions).map((i) => i.id),
        ["pair_2", "pair_3"],
      );
    } finally {
      await page.close();
    }
  });

  test("a value the run-time refuses is said to the learner in words", async () => {
    const prefix = await packageServed("Refused", "3 5\n7 7");
    const { page, frame } = await inLms(prefix, "&refuse=cmi.core.score.raw");
    try {
      await checkPair(frame, ["CF"]);
      assert.equal(
        await text(frame, "practice-lms"),
        'The LMS refused cmi.core.score.raw = "33" (error 405: Incorrect Data Type): this result may not be ' +
          "recorded. Tell your teacher.",
      );
      assert.equal(await frame.$eval("#practice-lms", (p) => p.getAttribute("role")), "status");
    } finally {
      await page.close();
    }
  });
});
