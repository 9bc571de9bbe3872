// Whole-process benchmark: cmpflags against a plain C stdio program with the
// same I/O, on the same piped-in inputs, in one run. Prints passes per
// second and the time ratio, write calls per pass, and peak RSS.
//
//   cmpflags_bench [--quick]
//   cmpflags_bench --write-input PASSES FILE
//
// --quick runs small inputs a few times each, to check that the benchmark
// works; its figures mean little. --write-input writes the input of a run
// of PASSES passes to FILE, for timing with other tools.
#include "child_process.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <sched.h>
#include <sys/resource.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace {

constexpr char program[] = CMPFLAGS_PROGRAM;
constexpr char baseline[] = CMPFLAGS_BASELINE;
constexpr char launcher[] = CMPFLAGS_MEASURING_LAUNCHER;

// Pairs that take every outcome, short and long numbers alike.
const char *const pairs[] = {"3 5",          "7 7",        "5 3",
                             "4294967295 0", "1000 70000", "0 4294967295"};

// Anything with append(text): a TempFile, or FileOutput below.
template <typename File> void writeInput(File &file, long passes) {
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

struct FileOutput {
  std::ofstream out;
  void append(const std::string &text) { out << text; }
};

// The CPUs this benchmark may run on (bench/run --cpus); none if the
// kernel will not say.
cpu_set_t usableCpus() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) {
    CPU_ZERO(&allowed);
  }
  return allowed;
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
  const cpu_set_t allowed = usableCpus();
  const int usable = CPU_COUNT(&allowed);
  return model + ", " + std::to_string(sysconf(_SC_NPROCESSORS_ONLN)) +
         " cores (" + std::to_string(usable) + " used), " + host.sysname + " " +
         host.release + " " + host.machine;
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

// Write calls of one run, as the kernel counts them for the process
// (/proc/PID/io's syscw), the way the tests count them.
long long countWrites(const std::string &what, const std::string &input) {
  ChildStreams streams;
  streams.inputPath = input;
  streams.output = Output::path;
  streams.outputPath = "/dev/null";
  return mustRun(what, streams).writeCalls;
}

// Whether both programs write the same bytes for this input.
bool sameOutputs(const std::string &input) {
  ChildStreams check;
  check.inputPath = input;
  check.output = Output::checksum;
  const ChildResult p = mustRun(program, check);
  const ChildResult b = mustRun(baseline, check);
  return p.outputBytes == b.outputBytes && p.outputHash == b.outputHash;
}

long peakRss(const std::string &what, const std::string &input) {
  ChildStreams streams;
  streams.inputPath = input;
  streams.output = Output::path;
  streams.outputPath = "/dev/null";
  streams.measuringLauncher = launcher;
  return mustRun(what, streams).peakRssKiB;
}

// CPU time, in seconds, that the CPUs this benchmark may use have spent busy
// (user, nice, system, interrupts, steal), from /proc/stat.
double busySecondsOfUsableCpus() {
  const cpu_set_t allowed = usableCpus();
  const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
  std::ifstream stat("/proc/stat");
  double busy = 0;
  for (std::string line; std::getline(stat, line);) {
    // The per-CPU lines, cpu0 on; the first line adds them all up.
    if (line.size() < 4 || line.compare(0, 3, "cpu") != 0 ||
        std::isdigit(static_cast<unsigned char>(line[3])) == 0) {
      continue;
    }
    const int cpu = std::atoi(line.c_str() + 3);
    if (cpu >= CPU_SETSIZE || !CPU_ISSET(cpu, &allowed)) {
      continue;
    }
    std::istringstream fields(line);
    std::string name;
    double user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0,
           softirq = 0, steal = 0;
    fields >> name >> user >> nice >> system >> idle >> iowait >> irq >>
        softirq >> steal;
    busy += user + nice + system + irq + softirq + steal;
  }
  return busy / tick;
}

// CPU time this benchmark and the runs it has reaped have used.
double ownCpuSeconds() {
  rusage self{};
  rusage children{};
  getrusage(RUSAGE_SELF, &self);
  getrusage(RUSAGE_CHILDREN, &children);
  return toSeconds(self.ru_utime) + toSeconds(self.ru_stime) +
         toSeconds(children.ru_utime) + toSeconds(children.ru_stime);
}

// How much of the usable CPUs' time other work took while the benchmark
// ran: what they spent busy, less what the benchmark itself used.
struct OtherWork {
  double busyAtStart = busySecondsOfUsableCpus();
  double ownAtStart = ownCpuSeconds();
  std::chrono::steady_clock::time_point start =
      std::chrono::steady_clock::now();

  double share() const {
    const cpu_set_t allowed = usableCpus();
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
            .count();
    const double other = (busySecondsOfUsableCpus() - busyAtStart) -
                         (ownCpuSeconds() - ownAtStart);
    const int usable = CPU_COUNT(&allowed);
    return wall > 0 && usable > 0 ? std::max(other, 0.0) / (wall * usable) : 0;
  }
};

// One row of the table: paired runs of both programs on one input, with
// output to /dev/null or to a pipe that the benchmark drains.
struct Row {
  long passes = 0;
  bool toPipe = false;
  std::vector<double> programTimes;
  std::vector<double> baselineTimes;
  std::vector<double> ratios;
  bool sameOutput = true;

  double ratio() const { return median(ratios); }
  std::pair<double, double> range() const {
    const auto r = std::minmax_element(ratios.begin(), ratios.end());
    return {*r.first, *r.second};
  }
  // Whether neither program is clearly the faster.
  bool straddles() const { return range().first < 1.0 && range().second > 1.0; }
  // A span over a fifth of the median says the pairs disagree.
  bool wide() const { return range().second - range().first > 0.2 * ratio(); }
};

Row timeRow(const std::string &input, long passes, bool toPipe, int pairsOfRuns,
            bool quick) {
  ChildStreams streams;
  streams.inputPath = input;
  streams.output = toPipe ? Output::drain : Output::path;
  streams.outputPath = "/dev/null";
  // One unmeasured pair first: the files and programs in the page cache,
  // as for every measured pair after it.
  mustRun(program, streams);
  mustRun(baseline, streams);
  Row row;
  row.passes = passes;
  row.toPipe = toPipe;
  // A wide range gets up to three times as many pairs, two more at a time,
  // so that each program still goes first as often as the other.
  for (int r = 0, planned = pairsOfRuns; r < planned; ++r) {
    const bool programFirst = r % 2 == 0;
    const ChildResult first =
        mustRun(programFirst ? program : baseline, streams);
    const ChildResult second =
        mustRun(programFirst ? baseline : program, streams);
    const ChildResult &p = programFirst ? first : second;
    const ChildResult &b = programFirst ? second : first;
    row.programTimes.push_back(p.seconds);
    row.baselineTimes.push_back(b.seconds);
    row.ratios.push_back(p.seconds / b.seconds);
    if (toPipe &&
        (p.outputBytes != b.outputBytes || p.outputHash != b.outputHash)) {
      row.sameOutput = false;
    }
    if (r + 1 == planned && !quick && planned < 3 * pairsOfRuns && row.wide()) {
      planned += 2;
    }
  }
  return row;
}

void printRow(const Row &row) {
  const auto range = row.range();
  std::printf("%9ld  %-9s  %5zu  %12.0f  %12.0f  %10.3f  %6.3f - %6.3f%s\n",
              row.passes, row.toPipe ? "pipe" : "/dev/null", row.ratios.size(),
              row.passes / median(row.programTimes),
              row.passes / median(row.baselineTimes), row.ratio(), range.first,
              range.second, row.straddles() ? " *" : "");
}

void printIntroduction() {
  std::printf("cmpflags whole-process benchmark\n");
  std::printf("host: %s\n", hostDescription().c_str());
  std::printf("program: %s\nbaseline: %s\n\n", program, baseline);
  std::printf("Each time ratio (cmpflags over C, lower is better) is the "
              "median of the ratios\nof paired runs, the two programs "
              "interleaved and taking turns to go first;\nthe range is the "
              "smallest and the largest of those ratios. A row whose range\n"
              "is wide gets more pairs; one whose range straddles 1.0 is "
              "marked *: there\nneither program is clearly the faster.\n\n");
  std::printf("%9s  %-9s  %5s  %12s  %12s  %10s  %15s\n", "passes", "output",
              "pairs", "cmpflags/s", "C stdio/s", "time ratio", "range");
}

void printVerdict(const std::vector<Row> &rows, const OtherWork &otherWork) {
  const Row &worst = *std::max_element(
      rows.begin(), rows.end(),
      [](const Row &a, const Row &b) { return a.ratio() < b.ratio(); });
  std::printf("worst median time ratio: %.3f (target: at most 1.0)%s\n",
              worst.ratio(),
              worst.ratio() <= 1.0 ? ""
              : worst.straddles()  ? "; its range straddles 1.0, so this is "
                                     "no clear regression"
                                   : "; above the target");
  const double busy = otherWork.share();
  if (busy > 0.2) {
    std::printf("the machine was busy: other work took %.0f %% of the usable "
                "CPUs' time meanwhile,\nso the ratios are less sure than their "
                "ranges say\n",
                100 * busy);
  }
}

void printWriteCounts(long passes) {
  TempFile input;
  writeInput(input, passes);
  const long long programWrites = countWrites(program, input.path());
  const long long baselineWrites = countWrites(baseline, input.path());
  std::printf("write calls per pass (%ld passes, the kernel's count): "
              "cmpflags %.4f, C stdio %.4f (target: exactly 10)\n",
              passes, static_cast<double>(programWrites) / passes,
              static_cast<double>(baselineWrites) / passes);
}

// Start-up, as a ratio to C stdio's: one pass, whose time is nearly all the
// loader's and the runtime's. Not part of the verdict, which is about the
// cost of a pass: the shared libstdc++ that Debian's packages use has to be
// bound at start, which C stdio does not pay.
void printStartUp(bool quick) {
  TempFile input;
  writeInput(input, 1);
  const Row row = timeRow(input.path(), 1, false, quick ? 5 : 41, quick);
  const auto range = row.range();
  std::printf("start-up (one pass to /dev/null, %zu pairs): cmpflags %.2f ms, "
              "C stdio %.2f ms, time ratio %.3f (%.3f - %.3f)\n",
              row.ratios.size(), median(row.programTimes) * 1000,
              median(row.baselineTimes) * 1000, row.ratio(), range.first,
              range.second);
}

int usage() {
  std::fprintf(stderr, "usage: cmpflags_bench [--quick]\n"
                       "       cmpflags_bench --write-input PASSES FILE\n");
  return 2;
}

} // namespace

int main(int argc, char **argv) {
  if (argc == 4 && std::strcmp(argv[1], "--write-input") == 0) {
    // For bench/run's hyperfine runs: the same input the timed runs use.
    FileOutput input{std::ofstream(argv[3], std::ios::binary)};
    writeInput(input, std::atol(argv[2]));
    input.out.close();
    return input.out ? 0 : 1;
  }
  bool quick = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--quick") == 0) {
      quick = true;
    } else {
      std::fprintf(stderr, "cmpflags_bench: unknown argument %s\n", argv[i]);
      return usage();
    }
  }
  const std::vector<long> sizes =
      quick ? std::vector<long>{1000, 10000}
            : std::vector<long>{10000, 100000, 1000000};
  // Rows go out as they are done, also when the output is not a terminal.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);

  printIntroduction();
  const OtherWork otherWork;
  std::vector<Row> rows;
  std::vector<long> rssByPasses;
  std::vector<long> baselineRssByPasses;
  bool sameOutput = true;
  for (const long passes : sizes) {
    TempFile input;
    writeInput(input, passes);
    // Short runs are noisier, so they get more pairs.
    const int pairsOfRuns = quick              ? 3
                            : passes <= 10000  ? 41
                            : passes <= 100000 ? 15
                                               : 5;
    for (const bool toPipe : {false, true}) {
      rows.push_back(timeRow(input.path(), passes, toPipe, pairsOfRuns, quick));
      printRow(rows.back());
      sameOutput = sameOutput && rows.back().sameOutput;
    }
    // Checked apart from the timed runs, whose reader must not be the
    // bottleneck.
    sameOutput = sameOutputs(input.path()) && sameOutput;
    rssByPasses.push_back(peakRss(program, input.path()));
    baselineRssByPasses.push_back(peakRss(baseline, input.path()));
  }
  printVerdict(rows, otherWork);
  printStartUp(quick);
  printWriteCounts(sizes.front());

  TempFile hugeOperand;
  const std::string digits(1 << 20, '9');
  for (int i = 0; i < (quick ? 1 : 50); ++i) {
    hugeOperand.append(digits);
  }
  hugeOperand.append(" 1\nn\n");
  sameOutput = sameOutputs(hugeOperand.path()) && sameOutput;
  std::printf("outputs of cmpflags and the baseline, every input and the "
              "%d MB operand: %s\n",
              quick ? 1 : 50, sameOutput ? "identical" : "DIFFERENT");
  std::printf("peak RSS KiB by passes:");
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    std::printf(" %ld: %ld (C stdio %ld)", sizes[i], rssByPasses[i],
                baselineRssByPasses[i]);
  }
  std::printf("\npeak RSS KiB with a %d MB operand: %ld\n", quick ? 1 : 50,
              peakRss(program, hugeOperand.path()));
  return sameOutput ? 0 : 1;
}
