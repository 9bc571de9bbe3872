#include "child_process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void fatal(const char *what) {
  std::perror(what);
  std::abort();
}

int millisecondsUntil(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - Clock::now());
  return static_cast<int>(left.count() < 0 ? 0 : left.count());
}

bool isPiped(const ChildStreams &streams) {
  return streams.output != Output::path && streams.output != Output::closed;
}

// The two ends of the child's piped output: [0] the parent's, [1] the
// child's; both -1 when the output is not piped.
struct OutputEnds {
  int parent = -1;
  int child = -1;
};

OutputEnds openOutput(const ChildStreams &streams) {
  int ends[2] = {-1, -1};
  if (!isPiped(streams)) {
    return {};
  }
  if (streams.overTerminal) {
    termios raw{};
    cfmakeraw(&raw);
    if (openpty(&ends[0], &ends[1], nullptr, &raw, nullptr) != 0) {
      fatal("openpty");
    }
  } else if (pipe(ends) != 0) {
    fatal("pipe");
  }
  return {ends[0], ends[1]};
}

// In the forked child, before exec: only async-signal-safe calls. Exits
// with 126 if a stream cannot be set up.
void setUpStreams(const ChildStreams &streams, const OutputEnds &ends) {
  int in = -1;
  if (!streams.inputPath.empty()) {
    in = open(streams.inputPath.c_str(),
              O_RDONLY | (streams.nonBlockingInput ? O_NONBLOCK : 0));
    if (in < 0) {
      _exit(126);
    }
  }
  int out = -1;
  if (ends.child >= 0) {
    close(ends.parent);
    out = ends.child;
    if (streams.nonBlockingSlowReader &&
        fcntl(out, F_SETFL, fcntl(out, F_GETFL) | O_NONBLOCK) != 0) {
      _exit(126);
    }
  } else if (streams.output == Output::path) {
    out = open(streams.outputPath.c_str(), O_WRONLY);
    if (out < 0) {
      _exit(126);
    }
  }
  redirectStandardStreams(in, out, STDERR_FILENO);
  if (streams.fileSizeLimit != 0) {
    const rlimit limit{streams.fileSizeLimit, streams.fileSizeLimit};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
      _exit(126);
    }
  }
}

// Reads the child's piped output until it ends or the deadline passes.
// False when the deadline passed first.
bool pump(const ChildStreams &streams, int from, Clock::time_point deadline,
          ChildResult &result) {
  std::vector<char> buffer(streams.nonBlockingSlowReader ? 512 : 1 << 16);
  for (;;) {
    if (streams.nonBlockingSlowReader) {
      usleep(100);
    }
    pollfd readable{from, POLLIN, 0};
    const int ready = poll(&readable, 1, millisecondsUntil(deadline));
    if (ready < 0 && errno == EINTR) {
      continue;
    }
    if (ready == 0) {
      return false;
    }
    const ssize_t got = read(from, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) {
      continue;
    }
    // The end of a pipe reads as 0; that of a terminal as EIO.
    if (got <= 0) {
      return true;
    }
    ++result.readerReads;
    const std::size_t n = static_cast<std::size_t>(got);
    result.outputBytes += n;
    if (streams.output == Output::drain) {
      continue;
    }
    result.outputHash = fnv1a(result.outputHash, buffer.data(), n);
    if (streams.output == Output::capture) {
      result.output.append(buffer.data(), n);
    }
  }
}

// A count in /proc/PID/io ("syscr:", "syscw:") of an ended child that is
// not reaped yet; -1 if unknown, as it is to every user but root (an ended
// process's /proc files are root's).
long long ioCountOf(pid_t pid, const std::string &name) {
  std::ifstream io("/proc/" + std::to_string(pid) + "/io");
  for (std::string field; io >> field;) {
    long long value = 0;
    if (!(io >> value)) {
      break;
    }
    if (field == name) {
      return value;
    }
  }
  return -1;
}

// Waits for the children themselves (a pidfd becomes readable when its
// process ends), not in sleeps that would round a short run up: the index
// in `pids` of the first to end, without reaping it, or -1 if all are still
// running at the deadline.
int firstToEndBy(const std::vector<pid_t> &pids, Clock::time_point deadline) {
  std::vector<pollfd> ended;
  for (const pid_t pid : pids) {
    // The system call itself: glibc 2.36's <sys/pidfd.h> declares its
    // wrapper without C linkage, so C++ cannot link against it.
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0) {
      fatal("pidfd_open");
    }
    ended.push_back({pidfd, POLLIN, 0});
  }
  int ready = 0;
  while ((ready = poll(ended.data(), ended.size(),
                       millisecondsUntil(deadline))) < 0 &&
         errno == EINTR) {
  }
  int first = -1;
  for (std::size_t i = 0; i < ended.size(); ++i) {
    if (first < 0 && ready > 0 && ended[i].revents != 0) {
      first = static_cast<int>(i);
    }
    close(ended[i].fd);
  }
  return first;
}

// True once the child has ended, false if it is still running at the
// deadline.
bool endsBy(pid_t pid, Clock::time_point deadline) {
  return firstToEndBy({pid}, deadline) == 0;
}

// Kills the child at the deadline, then reads what /proc keeps of it before
// it is reaped.
void reap(pid_t pid, Clock::time_point deadline, ChildResult &result) {
  if (!result.timedOut && !endsBy(pid, deadline)) {
    result.timedOut = true;
    kill(pid, SIGKILL);
  }
  siginfo_t info{};
  while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 &&
         errno == EINTR) {
  }
  result.writeCalls = ioCountOf(pid, "syscw:");
  result.readCalls = ioCountOf(pid, "syscr:");
  rusage usage{};
  while (wait4(pid, &result.status, 0, &usage) < 0 && errno == EINTR) {
  }
  result.cpuSeconds = toSeconds(usage.ru_utime) + toSeconds(usage.ru_stime);
  result.peakRssKiB = usage.ru_maxrss; // Linux reports KiB
}

} // namespace

TempFile::TempFile(const std::string &contents) {
  char name[] = "/tmp/cmpflags-XXXXXX";
  const int fd = mkstemp(name);
  if (fd < 0) {
    fatal("mkstemp");
  }
  path_ = name;
  close(fd);
  append(contents);
}

TempFile::~TempFile() { unlink(path_.c_str()); }

void TempFile::append(const std::string &text) {
  std::FILE *f = std::fopen(path_.c_str(), "ab");
  if (f == nullptr ||
      std::fwrite(text.data(), 1, text.size(), f) != text.size() ||
      std::fclose(f) != 0) {
    fatal(path_.c_str());
  }
}

std::uint64_t fnv1a(std::uint64_t hash, const char *data, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    hash = (hash ^ static_cast<unsigned char>(data[i])) * 1099511628211ull;
  }
  return hash;
}

double toSeconds(const timeval &t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

bool ChildResult::exitedWithZero() const {
  return !timedOut && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string ChildResult::describeEnd() const {
  if (timedOut) {
    return "timed out, killed";
  }
  if (WIFEXITED(status)) {
    return "exit status " + std::to_string(WEXITSTATUS(status));
  }
  if (WIFSIGNALED(status)) {
    return "killed by signal " + std::to_string(WTERMSIG(status));
  }
  return "status " + std::to_string(status);
}

int awaitExit(pid_t pid, int milliseconds) {
  int status = -1;
  if (!endsBy(pid, Clock::now() + std::chrono::milliseconds(milliseconds)) ||
      waitpid(pid, &status, 0) != pid) {
    return -1;
  }
  return status;
}

ExecPlan::ExecPlan(std::vector<std::string> argv,
                   const std::vector<std::string> &changes)
    : words_(std::move(argv)) {
  const auto nameOf = [](const std::string &word) {
    return word.substr(0, word.find('='));
  };
  for (char **variable = environ; *variable != nullptr; ++variable) {
    const std::string word = *variable;
    bool changed = false;
    for (const std::string &change : changes) {
      changed = changed || nameOf(change) == nameOf(word);
    }
    if (!changed) {
      environment_.push_back(word);
    }
  }
  environment_.insert(environment_.end(), changes.begin(), changes.end());
  for (std::string &word : words_) {
    argv_.push_back(&word[0]);
  }
  argv_.push_back(nullptr);
  for (std::string &word : environment_) {
    envp_.push_back(&word[0]);
  }
  envp_.push_back(nullptr);
}

void ExecPlan::exec() const {
  execve(argv_[0], argv_.data(), envp_.data());
  _exit(127);
}

void redirectStandardStreams(int in, int out, int err) {
  // Each source first moved above the standard descriptors, so that putting
  // one in place cannot close another that is still to be used.
  int sources[3] = {in, out, err};
  for (int &fd : sources) {
    if (fd >= 0) {
      fd = fcntl(fd, F_DUPFD, STDERR_FILENO + 1);
    }
  }
  for (int target = 0; target < 3; ++target) {
    if (sources[target] < 0) {
      close(target);
    } else {
      dup2(sources[target], target);
      close(sources[target]);
    }
  }
}

int awaitStopOrExit(pid_t pid, int milliseconds) {
  // SIGCHLD held pending, so that the wait below takes it rather than miss
  // it: it comes when the child stops as when it ends.
  sigset_t childSignal;
  sigset_t before;
  sigemptyset(&childSignal);
  sigaddset(&childSignal, SIGCHLD);
  sigprocmask(SIG_BLOCK, &childSignal, &before);
  const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
  int result = -1;
  for (;;) {
    int status = 0;
    const pid_t changed = waitpid(pid, &status, WNOHANG | WUNTRACED);
    if (changed == pid) {
      result = status;
      break;
    }
    const int left = millisecondsUntil(deadline);
    if ((changed < 0 && errno != EINTR) || left == 0) {
      break;
    }
    const timespec wait{left / 1000, (left % 1000) * 1000000L};
    sigtimedwait(&childSignal, nullptr, &wait);
  }
  sigprocmask(SIG_SETMASK, &before, nullptr);
  return result;
}

int firstToEnd(const std::vector<pid_t> &pids, int milliseconds) {
  return firstToEndBy(pids,
                      Clock::now() + std::chrono::milliseconds(milliseconds));
}

ChildResult runChild(const std::vector<std::string> &argv,
                     const ChildStreams &streams) {
  // Where the launcher leaves what it measured of the program.
  TempFile measuredFile;
  const OutputEnds ends = openOutput(streams);

  std::vector<std::string> words;
  if (!streams.measuringLauncher.empty()) {
    words = {streams.measuringLauncher, measuredFile.path()};
  }
  words.insert(words.end(), argv.begin(), argv.end());
  const ExecPlan plan(words);

  const auto start = Clock::now();
  const auto deadline = start + std::chrono::seconds(streams.timeoutSeconds);
  const pid_t pid =
      startChild(plan, [&streams, &ends] { setUpStreams(streams, ends); });
  if (pid < 0) {
    fatal("fork");
  }

  ChildResult result;
  if (ends.parent >= 0) {
    close(ends.child);
    if (!pump(streams, ends.parent, deadline, result)) {
      result.timedOut = true;
      kill(pid, SIGKILL);
    }
    close(ends.parent);
  }
  reap(pid, deadline, result);
  result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (!streams.measuringLauncher.empty()) {
    // The launcher's own figures give way to what it measured of the
    // program alone.
    result.peakRssKiB = -1;
    result.readCalls = -1;
    result.writeCalls = -1;
    if (std::FILE *f = std::fopen(measuredFile.path().c_str(), "r")) {
      long peak = -1;
      long long reads = -1;
      long long writes = -1;
      if (std::fscanf(f, "%ld %lld %lld", &peak, &reads, &writes) == 3) {
        result.peakRssKiB = peak;
        result.readCalls = reads;
        result.writeCalls = writes;
      }
      std::fclose(f);
    }
  }
  return result;
}
