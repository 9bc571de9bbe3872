// Runs a program as a child process with chosen standard streams and
// reports how it ended, what it wrote, how long it took and its peak memory.
// POSIX only; shared by the whole-process tests and the benchmark.
#ifndef CMPFLAGS_TESTS_CHILD_PROCESS_H
#define CMPFLAGS_TESTS_CHILD_PROCESS_H

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

// A file that disappears with the object.
class TempFile {
public:
  explicit TempFile(const std::string &contents = "") {
    char name[] = "/tmp/cmpflags-XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) {
      std::perror("mkstemp");
      std::abort();
    }
    path_ = name;
    close(fd);
    append(contents);
  }
  ~TempFile() { unlink(path_.c_str()); }
  TempFile(const TempFile &) = delete;
  TempFile &operator=(const TempFile &) = delete;

  void append(const std::string &text) {
    std::FILE *f = std::fopen(path_.c_str(), "ab");
    if (f == nullptr ||
        std::fwrite(text.data(), 1, text.size(), f) != text.size() ||
        std::fclose(f) != 0) {
      std::perror(path_.c_str());
      std::abort();
    }
  }
  const std::string &path() const { return path_; }

private:
  std::string path_;
};

// FNV-1a over bytes, continuing from `hash`: cheap enough to check hundreds
// of megabytes of output without keeping them.
constexpr std::uint64_t fnv1aStart = 1469598103934665603ull;
inline std::uint64_t fnv1a(std::uint64_t hash, const char *data,
                           std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    hash = (hash ^ static_cast<unsigned char>(data[i])) * 1099511628211ull;
  }
  return hash;
}

struct ChildStreams {
  // Standard input: the file at inputPath, or closed when empty.
  std::string inputPath;
  enum class Output {
    capture,  // a pipe, read by the parent
    checksum, // a pipe, read and thrown away once counted and hashed
    drain,    // a pipe, read and thrown away as fast as it comes
    path,     // the file at outputPath (/dev/null, /dev/full, ...)
    closed
  };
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
  // When set, the program is started through this peak_rss_launcher, and
  // peakRssKiB is the program's own; otherwise it includes whatever this
  // process had resident when it forked.
  std::string peakRssLauncher;
};

struct ChildResult {
  int status = -1; // as from waitpid
  bool timedOut = false;
  std::string output;
  std::uint64_t outputBytes = 0;
  std::uint64_t outputHash = fnv1aStart;
  double seconds = 0;
  double cpuSeconds = 0; // user and system time of the child
  long peakRssKiB = 0;

  bool exitedWithZero() const {
    return !timedOut && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  std::string describeEnd() const {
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
};

// argv[0] is the program's path; the rest are its arguments.
inline ChildResult runChild(const std::vector<std::string> &argv,
                            const ChildStreams &streams) {
  using Output = ChildStreams::Output;
  using Clock = std::chrono::steady_clock;
  // Where the launcher leaves the program's peak RSS.
  TempFile rssFile;
  const bool piped =
      streams.output != Output::path && streams.output != Output::closed;
  // [0] is the parent's end, [1] the child's.
  int ends[2] = {-1, -1};
  if (piped && streams.overTerminal) {
    termios raw{};
    cfmakeraw(&raw);
    if (openpty(&ends[0], &ends[1], nullptr, &raw, nullptr) != 0) {
      std::perror("openpty");
      std::abort();
    }
  } else if (piped && pipe(ends) != 0) {
    std::perror("pipe");
    std::abort();
  }

  // Built before the fork: the child may only call async-signal-safe
  // functions, and allocating is not one of them.
  std::vector<std::string> words;
  if (!streams.peakRssLauncher.empty()) {
    words = {streams.peakRssLauncher, rssFile.path()};
  }
  words.insert(words.end(), argv.begin(), argv.end());
  std::vector<char *> args;
  for (std::string &word : words) {
    args.push_back(&word[0]);
  }
  args.push_back(nullptr);

  const auto start = Clock::now();
  const auto deadline = start + std::chrono::seconds(streams.timeoutSeconds);
  const pid_t pid = fork();
  if (pid < 0) {
    std::perror("fork");
    std::abort();
  }
  if (pid == 0) {
    // Only async-signal-safe calls from here to exec.
    if (streams.inputPath.empty()) {
      close(STDIN_FILENO);
    } else {
      const int in = open(streams.inputPath.c_str(), O_RDONLY);
      if (in < 0 || dup2(in, STDIN_FILENO) < 0) {
        _exit(126);
      }
      close(in);
    }
    if (piped) {
      close(ends[0]);
      dup2(ends[1], STDOUT_FILENO);
      close(ends[1]);
      if (streams.nonBlockingSlowReader &&
          fcntl(STDOUT_FILENO, F_SETFL,
                fcntl(STDOUT_FILENO, F_GETFL) | O_NONBLOCK) != 0) {
        _exit(126);
      }
    } else if (streams.output == Output::path) {
      const int out = open(streams.outputPath.c_str(), O_WRONLY);
      if (out < 0 || dup2(out, STDOUT_FILENO) < 0) {
        _exit(126);
      }
      close(out);
    } else {
      close(STDOUT_FILENO);
    }
    if (streams.fileSizeLimit != 0) {
      const rlimit limit{streams.fileSizeLimit, streams.fileSizeLimit};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
        _exit(126);
      }
    }
    execv(args[0], args.data());
    _exit(127);
  }

  ChildResult result;
  const auto msLeft = [&deadline] {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - Clock::now());
    return static_cast<int>(left.count() < 0 ? 0 : left.count());
  };
  const auto giveUp = [&] {
    result.timedOut = true;
    kill(pid, SIGKILL);
  };
  if (piped) {
    close(ends[1]);
    std::vector<char> buffer(streams.nonBlockingSlowReader ? 512 : 1 << 16);
    for (;;) {
      if (streams.nonBlockingSlowReader) {
        usleep(100);
      }
      pollfd readable{ends[0], POLLIN, 0};
      const int ready = poll(&readable, 1, msLeft());
      if (ready < 0 && errno == EINTR) {
        continue;
      }
      if (ready == 0) {
        giveUp();
        break;
      }
      const ssize_t got = read(ends[0], buffer.data(), buffer.size());
      if (got < 0 && errno == EINTR) {
        continue;
      }
      // The end of a pipe reads as 0; that of a terminal as EIO.
      if (got <= 0) {
        break;
      }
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
    close(ends[0]);
  }
  rusage usage{};
  for (;;) {
    const pid_t ended = wait4(pid, &result.status, WNOHANG, &usage);
    if (ended == pid || (ended < 0 && errno != EINTR)) {
      break;
    }
    if (ended == 0 && msLeft() == 0 && !result.timedOut) {
      giveUp();
    }
    if (ended == 0) {
      usleep(1000);
    }
  }
  result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const auto toSeconds = [](const timeval &t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  result.cpuSeconds = toSeconds(usage.ru_utime) + toSeconds(usage.ru_stime);
  result.peakRssKiB = usage.ru_maxrss; // Linux reports KiB
  if (!streams.peakRssLauncher.empty()) {
    result.peakRssKiB = -1;
    if (std::FILE *f = std::fopen(rssFile.path().c_str(), "r")) {
      if (std::fscanf(f, "%ld", &result.peakRssKiB) != 1) {
        result.peakRssKiB = -1;
      }
      std::fclose(f);
    }
  }
  return result;
}

inline ChildResult runChild(const std::string &program,
                            const ChildStreams &streams) {
  return runChild(std::vector<std::string>{program}, streams);
}

#endif
