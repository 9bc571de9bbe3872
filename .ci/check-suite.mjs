// The suite's own plumbing, which no test checks: for a configured preset,
// every test carries the label of the layer it belongs to and each label
// selects exactly its layer, and every test that starts a program has a
// timeout of its own.
//
//   node .ci/check-suite.mjs PRESET...
import { execFileSync } from "node:child_process";
import path from "node:path";

const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), "..");

// Which layer a test belongs to, from what it runs.
function layerOf(test) {
  const command = test.command || [];
  const program = path.basename(command[0] || "");
  if (test.name.startsWith("transcript.")) {
    return "transcript";
  }
  if (test.name.startsWith("wine.")) {
    return "wine";
  }
  if (test.name.startsWith("fuzz.")) {
    return "fuzz";
  }
  if (test.name.startsWith("web.")) {
    return "web";
  }
  if (test.name.startsWith("scripts.")) {
    return "scripts";
  }
  if (test.name.startsWith("machine.")) {
    return "machine";
  }
  if (command.some((word) => path.basename(word).startsWith("cmpflags_process_tests"))) {
    return "process";
  }
  if (command.some((word) => path.basename(word).startsWith("cmpflags_unit_tests"))) {
    return "unit";
  }
  return "unknown (" + program + ")";
}

// The layers whose tests start programs (the built program, a browser, the
// fuzzer's replay), as against the unit tests, which run in-process.
const startsPrograms = new Set([
  "process",
  "transcript",
  "fuzz",
  "web",
  "wine",
  "scripts",
  "machine",
]);

function property(test, name) {
  const found = (test.properties || []).find((p) => p.name === name);
  return found ? found.value : undefined;
}

function listTests(preset, extra = []) {
  const json = execFileSync("ctest", ["--preset", preset, "--show-only=json-v1", ...extra], {
    cwd: root,
    encoding: "utf8",
    maxBuffer: 64 << 20,
  });
  return JSON.parse(json).tests;
}

const problems = [];
for (const preset of process.argv.slice(2)) {
  const tests = listTests(preset);
  if (tests.length === 0) {
    problems.push(`${preset}: no tests at all`);
    continue;
  }
  const byLayer = new Map();
  for (const test of tests) {
    const layer = layerOf(test);
    const labels = property(test, "LABELS") || [];
    if (layer.startsWith("unknown")) {
      problems.push(`${preset}: ${test.name} belongs to no known layer: ${layer}`);
    }
    if (labels.length !== 1 || labels[0] !== layer) {
      problems.push(`${preset}: ${test.name} is labelled [${labels.join(", ")}], not ${layer}`);
    }
    // Every test that starts a program may hang with it.
    if (startsPrograms.has(layer) && !(property(test, "TIMEOUT") > 0)) {
      problems.push(`${preset}: ${layer} test ${test.name} has no timeout`);
    }
    if (!byLayer.has(layer)) {
      byLayer.set(layer, new Set());
    }
    byLayer.get(layer).add(test.name);
  }
  // Each label selects its layer, no more and no less; CTest adds the
  // set-up and clean-up of the fixtures the selected tests require (the
  // wineserver), which belong to no layer of theirs.
  const fixtures = new Set(
    tests
      .filter((test) => property(test, "FIXTURES_SETUP") || property(test, "FIXTURES_CLEANUP"))
      .map((test) => test.name),
  );
  for (const [layer, names] of byLayer) {
    const selected = new Set(listTests(preset, ["-L", `^${layer}$`]).map((test) => test.name));
    const missing = [...names].filter((name) => !selected.has(name));
    const extra = [...selected].filter((name) => !names.has(name) && !fixtures.has(name));
    if (missing.length > 0 || extra.length > 0) {
      problems.push(
        `${preset}: -L ${layer} leaves out [${missing.join(", ")}]` +
          ` and selects [${extra.join(", ")}] too`,
      );
    }
  }
  const summary = [...byLayer].map(([layer, names]) => `${layer} ${names.size}`).join(", ");
  console.log(`suite ${preset}: ${tests.length} tests (${summary})`);
}

if (problems.length > 0) {
  for (const problem of problems) {
    console.error("suite: " + problem);
  }
  process.exit(1);
}
