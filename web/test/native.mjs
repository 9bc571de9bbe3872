// The native program to compare the page with: the model build
// (CMPFLAGS_NATIVE) on a pseudo-terminal of script(1), typed at as a person
// types or as a link types, its output as it came and its screen as the
// page's terminal emulator draws it.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { once } from "node:events";
import fs from "node:fs";
import os from "node:os";
import headless from "@xterm/headless";
import { screenText } from "../src/screen-text.js";
import { linesOf } from "../src/links.js";
import { closing, pause, until } from "./dialogues.mjs";

const native = process.env.CMPFLAGS_NATIVE;
assert.ok(
  native && fs.existsSync(native),
  "CMPFLAGS_NATIVE must name the native model build (the web preset's web.native test builds it)",
);

// The native program's process under script(1), its descendant: found by
// its executable, once it is running.
function descendantRunning(ancestor, executable) {
  const parents = new Map();
  for (const entry of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) {
      continue;
    }
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, "utf8");
      parents.set(Number(entry), Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]));
    } catch {
      // Gone meanwhile.
    }
  }
  for (const pid of parents.keys()) {
    let up = parents.get(pid);
    while (up !== undefined && up !== ancestor && up > 1) {
      up = parents.get(up);
    }
    if (up === ancestor) {
      try {
        if (fs.readlinkSync(`/proc/${pid}/exe`) === executable) {
          return pid;
        }
      } catch {
        // Not ours to read, or gone.
      }
    }
  }
  return null;
}

// The native program on a pseudo-terminal (script(1) from util-linux makes
// one), typed at by `drive({ output, write, pid })`: its output as it came,
// and its screen as the same emulator renders it. Runs are kept by `key`.
const nativeRuns = new Map();
async function onTerminal(key, drive) {
  if (nativeRuns.has(key)) {
    return nativeRuns.get(key);
  }
  const child = spawn("script", ["-q", "-e", "-c", native, "/dev/null"], {
    stdio: ["pipe", "pipe", "inherit"],
  });
  let output = "";
  child.stdout.setEncoding("utf8");
  child.stdout.on("data", (chunk) => {
    output += chunk;
  });
  const exited = once(child, "exit");
  try {
    await drive({ output: () => output, write: (keys) => child.stdin.write(keys), pid: child.pid });
    const [code] = await Promise.race([
      exited,
      pause(10000).then(() => {
        throw new Error("the native program did not end");
      }),
    ]);
    assert.equal(code, 0, "native exit status");
  } finally {
    child.kill("SIGKILL");
    child.stdin.destroy();
  }
  const terminal = new headless.Terminal({
    cols: 80,
    rows: 24,
    scrollback: 10000,
    allowProposedApi: true,
  });
  await new Promise((resolve) => terminal.write(output, resolve));
  const run = { output: output.replace(/\r\n/g, "\n"), screen: screenText(terminal.buffer.active) };
  nativeRuns.set(key, run);
  return run;
}

// Typed as the page is, key by key, or all the keys of a step in one write
// where the step says { paste: true }.
export function nativeRun(steps) {
  return onTerminal(JSON.stringify(steps), async ({ output, write }) => {
    let seen = 0;
    for (const [waitFor, keys, how = {}] of steps) {
      await until(
        () => output().indexOf(waitFor, seen) >= 0,
        10000,
        JSON.stringify(waitFor) + " from the native program",
      );
      seen = output().indexOf(waitFor, seen) + waitFor.length;
      for (const key of how.paste ? [keys] : keys) {
        write(key);
        await pause(5);
      }
    }
  });
}

// The number of read(2) on this machine's processor, as /proc/PID/syscall
// names the call a process sleeps in.
const readSyscall = { x64: 0, ia32: 3, arm64: 63, arm: 3, riscv64: 63 }[os.arch()];

// Typed as a link types `keys` on the page: each line once the program
// waits in a read of its input that came after the line before (read on
// descriptor 0, as /proc shows a process asleep in it; the closing waits in
// poll), then `closingKey` at the closing.
export function nativeLinkRun(keys, closingKey = "k") {
  return onTerminal(JSON.stringify({ link: keys, closingKey }), async ({ output, write, pid }) => {
    const executable = fs.realpathSync(native);
    let program = null;
    await until(
      () => (program = descendantRunning(pid, executable)) !== null,
      10000,
      "the native program's process",
    );
    const state = () => {
      try {
        return {
          reads: Number(/^syscr: (\d+)$/m.exec(fs.readFileSync(`/proc/${program}/io`, "utf8"))[1]),
          reading: fs
            .readFileSync(`/proc/${program}/syscall`, "utf8")
            .startsWith(`${readSyscall} 0x0 `),
        };
      } catch {
        return { reads: -1, reading: false };
      }
    };
    let typedAt = -1;
    for (const line of linesOf(keys)) {
      let now = null;
      await until(
        () => output().includes(closing) || ((now = state()).reading && now.reads > typedAt),
        10000,
        "the native program to read " + JSON.stringify(line),
      );
      if (output().includes(closing)) {
        break;
      }
      typedAt = now.reads;
      write(line);
    }
    await until(() => output().includes(closing), 10000, "the closing from the native program");
    write(closingKey);
  });
}
