// The listing the panel shows runs as shown: for every pair of the table
// of words and each width the panel lists, the listing's text, exactly as
// the page's module gives it, is assembled by GNU as (.intel_syntax
// noprefix) as 64-bit and as 32-bit code and run on this processor
// (listing/harness.c watches each instruction run). It must pop into dx
// the word the page shows, keep the operands in eax and ebx, leave the
// stack as it found it, and take exactly the jumps the page marks taken,
// reach the labels it marks reached and no others.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { instructionsAt, listingText } from "../../src/panel-text.js";
import { flagsWords } from "../flags-words.mjs";

const harness = new URL("../listing/harness.c", import.meta.url).pathname;
const works = (command, args) => spawnSync(command, args, { stdio: "ignore" }).status === 0;

const bit = (word, n) => word[15 - n] === "1";
// Each pair at each width, as the panel's report has it: the program's
// outcomes are its 32-bit word's CF and ZF.
const listings = flagsWords.flatMap(({ ui1, ui2, at32, at16, at8 }) =>
  [8, 16, 32].map((width) => {
    const report = {
      ui1,
      ui2,
      word: at32,
      widths: { 8: at8, 16: at16 },
      C: bit(at32, 0),
      Z: bit(at32, 6),
    };
    const { lines } = instructionsAt(report, width);
    return { ui1, ui2, width, lines, text: listingText(lines) };
  }),
);

// The listing inside a function of its own, which saves what the listing
// leaves (through its one argument, a struct result) and gives the callee-
// saved registers back: in 64-bit code the argument is in rdi, in 32-bit
// code on the stack, taken into edi.
function wrapped(k, text, bits) {
  const [save, restore, entry, leave] =
    bits === 64
      ? [
          "push rbx",
          "pop rbx",
          "mov [rdi], rsp",
          "mov [rdi + 8], rsp\nmov [rdi + 16], eax\nmov [rdi + 20], ebx\nmov [rdi + 24], dx",
        ]
      : [
          "push ebx\npush edi\nmov edi, [esp + 12]",
          "pop edi\npop ebx",
          "mov [edi], esp",
          "mov [edi + 4], esp\nmov [edi + 8], eax\nmov [edi + 12], ebx\nmov [edi + 16], dx",
        ];
  return `.intel_syntax noprefix
.text
.globl listing_${k}
.globl listing_${k}_begin
listing_${k}:
${save}
${entry}
listing_${k}_begin:
${text}listing_${k}_end:
${leave}
${restore}
ret
.section .note.GNU-stack,"",@progbits
`;
}

// The offsets of the instructions between a listing's begin and end, as
// objdump reads the object.
function instructionStarts(object, k) {
  const dump = execFileSync("objdump", ["-d", "--no-show-raw-insn", object], { encoding: "utf8" });
  const header = (name) => {
    const match = new RegExp(`^([0-9a-f]+) <${name}>:$`, "m").exec(dump);
    assert.ok(match, `${name} in ${object}`);
    return parseInt(match[1], 16);
  };
  const [begin, end] = [header(`listing_${k}_begin`), header(`listing_${k}_end`)];
  return [...dump.matchAll(/^ +([0-9a-f]+):\t/gm)]
    .map((m) => parseInt(m[1], 16))
    .filter((at) => at >= begin && at < end)
    .map((at) => at - begin);
}

// What the processor did with listing `k`: its registers and stack, and
// for each line of it the same marks the page gives (taken, not taken, not
// reached for a conditional jump; reached, not reached for a label the
// page marks), worked out from the instructions that ran.
function whatRan(listing, starts, ran) {
  const trace = ran.trace;
  const instructionLines = listing.lines
    .map((line, i) => [line, i])
    .filter(([line]) => !line.code.endsWith(":"));
  assert.equal(instructionLines.length, starts.length, "one instruction a line");
  const offsetOf = new Map(instructionLines.map(([, i], n) => [i, starts[n]]));
  const ranAt = (offset) => trace.indexOf(offset);
  const nextOffset = (n) => (n + 1 < starts.length ? starts[n + 1] : null);
  const jumps = new Map();
  instructionLines.forEach(([line, i], n) => {
    const [op, target] = line.code.split(" ");
    if (!op.startsWith("j")) {
      return;
    }
    const at = ranAt(offsetOf.get(i));
    const taken = at >= 0 && (op === "jmp" || trace[at + 1] !== nextOffset(n));
    jumps.set(i, { op, target, reached: at >= 0, taken });
  });
  return listing.lines.map((line, i) => {
    if (jumps.has(i) && jumps.get(i).op !== "jmp") {
      const jump = jumps.get(i);
      return !jump.reached ? "not reached" : jump.taken ? "taken" : "not taken";
    }
    if (line.code.endsWith(":") && line.jump !== null) {
      const label = line.code.slice(0, -1);
      const jumpedTo = [...jumps.values()].some((jump) => jump.taken && jump.target === label);
      // Or fallen into from the instruction before it, where that ran and
      // did not jump away.
      let before = i - 1;
      while (before >= 0 && listing.lines[before].code.endsWith(":")) {
        --before;
      }
      const previous = jumps.get(before);
      const fellIn =
        before >= 0 && ranAt(offsetOf.get(before)) >= 0 && !(previous && previous.taken);
      return jumpedTo || fellIn ? "reached" : "not reached";
    }
    return line.jump;
  });
}

for (const bits of [64, 32]) {
  const machine = os.arch();
  const skip = !["x64", "ia32"].includes(machine)
    ? `the listing is x86 code, and this machine is ${machine}`
    : machine === "ia32" && bits === 64
      ? "a 32-bit x86 machine runs no 64-bit code"
      : !works("as", ["--version"]) || !works("objdump", ["--version"])
        ? "GNU as and objdump are not installed"
        : false;
  test(`the listing runs as shown on this processor, as ${bits}-bit code`, { skip }, (t) => {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), "cmpflags-listing-"));
    try {
      const objects = listings.map((listing, k) => {
        const source = path.join(dir, `listing_${k}.s`);
        const object = path.join(dir, `listing_${k}.o`);
        fs.writeFileSync(source, wrapped(k, listing.text, bits));
        execFileSync("as", [bits === 64 ? "--64" : "--32", "-o", object, source]);
        return object;
      });
      const starts = objects.map((object, k) => instructionStarts(object, k));
      fs.writeFileSync(
        path.join(dir, "listings.h"),
        [
          ...listings.map(
            (_, k) =>
              `extern void listing_${k}(struct result *);\n` +
              `extern unsigned char listing_${k}_begin[];\n` +
              `static const unsigned starts_${k}[] = {${starts[k].join(", ")}};`,
          ),
          "static const struct listing listings[] = {",
          ...listings.map(
            (_, k) => `  {listing_${k}, listing_${k}_begin, starts_${k}, ${starts[k].length}},`,
          ),
          "};",
        ].join("\n") + "\n",
      );
      const program = path.join(dir, "harness");
      const built = spawnSync(
        "cc",
        [bits === 64 ? "-m64" : "-m32", "-O1", "-I", dir, "-o", program, harness, ...objects],
        { encoding: "utf8" },
      );
      if (built.status !== 0) {
        // A 64-bit machine may have no 32-bit C library to link with.
        t.skip(`no ${bits}-bit C program links here: ${built.stderr.split("\n")[0]}`);
        return;
      }
      let run = spawnSync(program, { encoding: "utf8", timeout: 60000 });
      if (run.status !== 0 && bits === 32 && works("qemu-i386", ["--version"])) {
        // Some 64-bit kernels run no 32-bit programs (no compatibility
        // mode, as in some virtual machines): there the 32-bit listing runs
        // under qemu's emulation of the processor instead.
        t.diagnostic(
          `the kernel did not run the 32-bit program (${run.error?.code || run.status}): under qemu-i386`,
        );
        run = spawnSync("qemu-i386", [program], { encoding: "utf8", timeout: 60000 });
      }
      assert.equal(run.status, 0, run.stderr || String(run.error));
      const lines = run.stdout.trim().split("\n");
      assert.equal(lines.length, listings.length);
      lines.forEach((line, k) => {
        const [, dx, eax, ebx, sp, trace] =
          /^\d+ dx=(\d+) eax=(\d+) ebx=(\d+) sp=(-?\d+) trace=([\d,]*)$/.exec(line);
        const listing = listings[k];
        const name = `CMP ${listing.ui1}, ${listing.ui2} at ${listing.width} bits:\n${listing.text}`;
        const shownWord = /dx = (0x[0-9A-F]{4}), the word shown/.exec(listing.text)[1];
        assert.equal(
          "0x" + Number(dx).toString(16).toUpperCase().padStart(4, "0"),
          shownWord,
          "dx, " + name,
        );
        assert.deepEqual(
          [Number(eax), Number(ebx)],
          [listing.ui1, listing.ui2],
          "the operands, " + name,
        );
        assert.equal(Number(sp), 0, "the stack, " + name);
        const ran = { trace: trace === "" ? [] : trace.split(",").map(Number) };
        assert.deepEqual(
          whatRan(listing, starts[k], ran),
          listing.lines.map((l) => l.jump),
          "the jumps, " + name,
        );
      });
    } finally {
      fs.rmSync(dir, { recursive: true, force: true });
    }
  });
}
