// Runs a program as a child process with chosen standard streams and
// reports how it ended, what it wrote, how long it took, how many write
// calls it made and its peak memory. POSIX (Linux) only; shared by the
// whole-process tests and the benchmark.
#ifndef CMPFLAGS_TESTS_SUPPORT_CHILD_PROCESS_H
#define CMPFLAGS_TESTS_SUPPORT_CHILD_PROCESS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <sys/time.h>
#include <sys/types.h>
#include <unistd.h>

// A file that disappears with the object.
class TempFile {
public:
  explicit TempFile(const std::string &contents = "");
  ~TempFile();
  TempFile(const TempFile &) = delete;
  TempFile &operator=(const TempFile &) = delete;

  void append(const std::string &text);
  const std::string &path() const { return path_; }

private:
  std::string path_;
};

// FNV-1a over bytes, continuing from `hash`: cheap enough to check hundreds
// of megabytes of output without keeping them.
constexpr std::uint64_t fnv1aStart = 1469598103934665603ull;
std::uint64_t fnv1a(std::uint64_t hash, const char *data, std::size_t size);

// A time as rusage reports it, in seconds.
double toSeconds(const timeval &t);

// Where a child's standard output goes, for runChild and for the terminal
// tests alike.
enum class Output {
  capture,  // a pipe, read by the parent
  checksum, // a pipe, read and thrown away once counted and hashed
  drain,    // a pipe, read and thrown away as fast as it comes
  path,     // the file at ChildStreams::outputPath (/dev/null, /dev/full)
  closed,   // nothing (cmpflags >&-)
  // The pseudo-terminal the child reads, and that terminal opened for
  // reading only: for the terminal tests, which make the terminal.
  terminal,
  readOnlyTerminal,
};

struct ChildStreams {
  // Standard input: the file at inputPath, or closed when empty.
  std::string inputPath;
  // Opened non-blocking, as some parents leave standard input: a pipe then
  // answers EAGAIN while its writer is slow.
  bool nonBlockingInput = false;
  // capture, checksum, drain, path or closed.
  Output output = Output::capture;
  std::string outputPath;
  // For a pipe: the child's end is non-blocking, as some parents leave it,
  // and the parent reads it slowly, a small chunk at a time, so that it
  // fills.
  bool nonBlockingSlowReader = false;
  // For a pipe: a pseudo-terminal in raw mode stands in for it, so that
  // what the child writes arrives unchanged. Unlike a pipe, a terminal takes
  // part of a write when it has room for only part.
  bool overTerminal = false;
  // The child is killed (SIGKILL, from the parent) after this long: a hang
  // ends the run, never a test or benchmark that waits forever. The parent
  // keeps the clock, so that no signal in the child is spent on it.
  unsigned timeoutSeconds = 120;
  // RLIMIT_FSIZE for the child, in bytes; 0 leaves the limit alone.
  unsigned long fileSizeLimit = 0;
  // When set, the program is started through this measuring_launcher, and
  // peakRssKiB, readCalls and writeCalls are the program's own, for any
  // user; otherwise the peak includes whatever this process had resident
  // when it forked, and only root learns the counts.
  std::string measuringLauncher;
};

struct ChildResult {
  int status = -1; // as from waitpid
  bool timedOut = false;
  std::string output;
  std::uint64_t outputBytes = 0;
  std::uint64_t outputHash = fnv1aStart;
  // The reads the parent made of a piped output: each one makes room for
  // the child.
  std::uint64_t readerReads = 0;
  // The write(2) calls the child made, failed ones included (syscw in
  // /proc/PID/io); -1 if unknown. Without the launcher it is read before
  // the child is reaped, which only root may do.
  long long writeCalls = -1;
  // The read(2) calls the child made (syscr), likewise.
  long long readCalls = -1;
  double seconds = 0;
  double cpuSeconds = 0; // user and system time of the child
  long peakRssKiB = 0;

  bool exitedWithZero() const;
  std::string describeEnd() const;
};

// argv[0] is the program's path; the rest are its arguments.
ChildResult runChild(const std::vector<std::string> &argv,
                     const ChildStreams &streams);

// A program to start, its words and environment made ready before the
// fork: the forked child may make only async-signal-safe calls, and
// allocating is not one of them.
class ExecPlan {
public:
  // argv[0] is the program's path. The environment is this process's,
  // with `changes` ("NAME=value") put in place of the same names.
  explicit ExecPlan(std::vector<std::string> argv,
                    const std::vector<std::string> &changes = {});
  ExecPlan(const ExecPlan &) = delete;
  ExecPlan &operator=(const ExecPlan &) = delete;

  // In the forked child: becomes the program, or exits with 127.
  [[noreturn]] void exec() const;

private:
  std::vector<std::string> words_;
  std::vector<std::string> environment_;
  std::vector<char *> argv_;
  std::vector<char *> envp_;
};

// In the forked child: each standard stream becomes the descriptor given
// for it, or is closed for -1. The descriptors given may be any, the
// standard ones included.
void redirectStandardStreams(int in, int out, int err);

// Forks a child that runs `setUp` (async-signal-safe calls only) and then
// becomes `plan`'s program.
template <typename SetUp> pid_t startChild(const ExecPlan &plan, SetUp setUp);

// Waits at most `milliseconds` for the child `pid` to end and reaps it:
// its wait status, or -1 if it is still running then (it is left alone).
int awaitExit(pid_t pid, int milliseconds);

// Waits at most `milliseconds` for the child `pid` to stop or end: its wait
// status (reaped if it ended), or -1 if neither happened by then.
int awaitStopOrExit(pid_t pid, int milliseconds);

// Waits at most `milliseconds` for the first of `pids` to end, without
// reaping it: its index in `pids`, or -1 if all are still running then.
int firstToEnd(const std::vector<pid_t> &pids, int milliseconds);

inline ChildResult runChild(const std::string &program,
                            const ChildStreams &streams) {
  return runChild(std::vector<std::string>{program}, streams);
}

template <typename SetUp> pid_t startChild(const ExecPlan &plan, SetUp setUp) {
  const pid_t pid = fork();
  if (pid == 0) {
    setUp();
    plan.exec();
  }
  return pid;
}

#endif
