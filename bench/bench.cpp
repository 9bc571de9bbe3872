// Whole-process benchmark: cmpflags against a plain C stdio program with the
// same I/O, on the same piped-in inputs, in one run. Prints passes per
// second and the time ratio, write calls per pass, and peak RSS.
//
//   cmpflags_bench [--quick]
//
// --quick runs small inputs once each, to check that the benchmark works;
// its figures mean little.
#include "child_process.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sched.h>
#include <sys/utsname.h>

namespace {

constexpr char program[] = CMPFLAGS_PROGRAM;
constexpr char baseline[] = CMPFLAGS_BASELINE;
constexpr char launcher[] = CMPFLAGS_PEAK_RSS_LAUNCHER;

// Pairs that take every outcome, short and long numbers alike.
const char *const pairs[] = {"3 5",          "7 7",        "5 3",
                             "4294967295 0", "1000 70000", "0 4294967295"};

void writeInput(TempFile &file, long passes) {
  std::string chunk;
  for (long i = 0; i < passes; ++i) {
    chunk += pairs[i % 6];
    chunk += i + 1 < passes ? "\ny\n" : "\nn\n";
    if (chunk.size() > (1u << 20)) {
      file.append(chunk);
      chunk.clear();
    }
  }
  file.append(chunk);
}

std::string hostDescription() {
  std::string model = "unknown processor";
  std::ifstream cpuinfo("/proc/cpuinfo");
  for (std::string line; std::getline(cpuinfo, line);) {
    if (line.rfind("model name", 0) == 0) {
      model = line.substr(line.find(':') + 2);
      break;
    }
  }
  utsname host{};
  uname(&host);
  // The CPUs this benchmark may run on (bench/run --cpus), out of all.
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  const int usable = sched_getaffinity(0, sizeof allowed, &allowed) == 0
                         ? CPU_COUNT(&allowed)
                         : -1;
  return model + ", " + std::to_string(sysconf(_SC_NPROCESSORS_ONLN)) +
         " cores (" + std::to_string(usable) + " used), " + host.sysname + " " +
         host.release + " " + host.machine;
}

std::string findOnPath(const std::string &name) {
  const char *path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const std::string candidate = dir + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return "";
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

ChildResult mustRun(const std::string &what, const ChildStreams &streams) {
  ChildResult result = runChild(what, streams);
  if (!result.exitedWithZero()) {
    std::fprintf(stderr, "%s: %s\n", what.c_str(),
                 result.describeEnd().c_str());
    std::exit(1);
  }
  return result;
}

// Write calls of one run, counted by strace; -1 when strace is missing.
long countWrites(const std::string &strace, const std::string &what,
                 const std::string &input) {
  if (strace.empty()) {
    return -1;
  }
  TempFile report;
  ChildStreams streams;
  streams.inputPath = input;
  streams.output = ChildStreams::Output::path;
  streams.outputPath = "/dev/null";
  runChild(std::vector<std::string>{strace, "-f", "-c", "-e", "trace=write",
                                    "-o", report.path(), what},
           streams);
  std::ifstream lines(report.path());
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;) {
      w.push_back(word);
    }
    if (w.size() >= 5 && w.back() == "write") {
      return std::stol(w[3]);
    }
  }
  return 0;
}

long peakRss(const std::string &what, const std::string &input) {
  ChildStreams streams;
  streams.inputPath = input;
  streams.output = ChildStreams::Output::path;
  streams.outputPath = "/dev/null";
  streams.peakRssLauncher = launcher;
  return mustRun(what, streams).peakRssKiB;
}

} // namespace

int main(int argc, char **argv) {
  const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
  const std::vector<long> sizes =
      quick ? std::vector<long>{1000, 10000}
            : std::vector<long>{10000, 100000, 1000000};

  std::printf("cmpflags whole-process benchmark\n");
  std::printf("host: %s\n", hostDescription().c_str());
  std::printf("program: %s\nbaseline: %s\n\n", program, baseline);
  std::printf("%9s  %-9s  %12s  %12s  %10s\n", "passes", "output", "cmpflags/s",
              "C stdio/s", "time ratio");

  std::vector<long> rssByPasses;
  std::vector<long> baselineRssByPasses;
  bool sameOutput = true;
  double worstRatio = 0;
  for (const long passes : sizes) {
    TempFile input;
    writeInput(input, passes);
    const int repeats = quick              ? 1
                        : passes <= 10000  ? 9
                        : passes <= 100000 ? 5
                                           : 3;
    for (const bool toPipe : {false, true}) {
      ChildStreams streams;
      streams.inputPath = input.path();
      streams.output =
          toPipe ? ChildStreams::Output::drain : ChildStreams::Output::path;
      streams.outputPath = "/dev/null";
      std::vector<double> programTimes;
      std::vector<double> baselineTimes;
      // Alternating, so that drift in the machine's speed hits both alike.
      for (int r = 0; r < repeats; ++r) {
        const ChildResult p = mustRun(program, streams);
        const ChildResult b = mustRun(baseline, streams);
        programTimes.push_back(p.seconds);
        baselineTimes.push_back(b.seconds);
        if (toPipe &&
            (p.outputBytes != b.outputBytes || p.outputHash != b.outputHash)) {
          sameOutput = false;
        }
      }
      const double p = median(programTimes);
      const double b = median(baselineTimes);
      worstRatio = std::max(worstRatio, p / b);
      std::printf("%9ld  %-9s  %12.0f  %12.0f  %10.3f\n", passes,
                  toPipe ? "pipe" : "/dev/null", passes / p, passes / b, p / b);
    }
    // Checked apart from the timed runs, whose reader must not be the
    // bottleneck.
    ChildStreams check;
    check.inputPath = input.path();
    check.output = ChildStreams::Output::checksum;
    const ChildResult p = mustRun(program, check);
    const ChildResult b = mustRun(baseline, check);
    sameOutput = sameOutput && p.outputBytes == b.outputBytes &&
                 p.outputHash == b.outputHash;
    rssByPasses.push_back(peakRss(program, input.path()));
    baselineRssByPasses.push_back(peakRss(baseline, input.path()));
  }
  std::printf("worst time ratio: %.3f (target: at most 1.0)\n", worstRatio);
  std::printf("outputs of cmpflags and the baseline: %s\n\n",
              sameOutput ? "identical" : "DIFFERENT");

  {
    TempFile input;
    writeInput(input, sizes.front());
    const std::string strace = findOnPath("strace");
    const long programWrites = countWrites(strace, program, input.path());
    const long baselineWrites = countWrites(strace, baseline, input.path());
    if (programWrites < 0) {
      std::printf("write calls per pass: strace not found "
                  "(apt-get install strace)\n");
    } else {
      std::printf("write calls per pass (%ld passes, strace -c): cmpflags "
                  "%.4f, C stdio %.4f (target: exactly 10)\n",
                  sizes.front(),
                  static_cast<double>(programWrites) / sizes.front(),
                  static_cast<double>(baselineWrites) / sizes.front());
    }
  }

  TempFile hugeOperand;
  const std::string digits(1 << 20, '9');
  for (int i = 0; i < (quick ? 1 : 50); ++i) {
    hugeOperand.append(digits);
  }
  hugeOperand.append(" 1\nn\n");
  std::printf("peak RSS KiB by passes:");
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    std::printf(" %ld: %ld (C stdio %ld)", sizes[i], rssByPasses[i],
                baselineRssByPasses[i]);
  }
  std::printf("\npeak RSS KiB with a %d MB operand: %ld\n", quick ? 1 : 50,
              peakRss(program, hugeOperand.path()));
  return sameOutput ? 0 : 1;
}
