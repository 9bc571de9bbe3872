// measuring_launcher RESULT PROGRAM [ARG...]: runs PROGRAM with this
// process's standard streams, writes to the file RESULT what PROGRAM alone
// used, "PEAK_RSS_KIB READ_CALLS WRITE_CALLS" (a count is -1 where the
// kernel keeps none), and ends the way PROGRAM ended.
//
// Linux carries a process's peak RSS across fork and exec, so a program
// forked straight from a big test or benchmark process would report the
// parent's size. Started from this small, freshly exec'd launcher, it
// reports its own.
//
// The call counts: an ended child's /proc/PID/io belongs to root (its
// memory is gone, so the kernel no longer knows whose it was), and only
// root may read it. Reaping the child adds its counts to the reaper's own
// /proc/self/io, which any user may read: the difference across the wait,
// less what reading the counts itself costs, is the program's.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct IoCounts {
  long long readCalls = -1;
  long long writeCalls = -1;
};

long long fieldOf(const char *text, const char *name) {
  const char *at = std::strstr(text, name);
  long long value = -1;
  if (at == nullptr ||
      std::sscanf(at + std::strlen(name), "%lld", &value) != 1) {
    return -1;
  }
  return value;
}

// One open and one read, so that each look costs the same calls: the read
// is counted after it has made the text it returns.
IoCounts ownCounts() {
  IoCounts counts;
  const int fd = open("/proc/self/io", O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return counts;
  }
  char text[1024];
  ssize_t n = 0;
  while ((n = read(fd, text, sizeof text - 1)) < 0 && errno == EINTR) {
  }
  close(fd);
  if (n <= 0) {
    return counts;
  }
  text[n] = '\0';
  counts.readCalls = fieldOf(text, "syscr:");
  counts.writeCalls = fieldOf(text, "syscw:");
  return counts;
}

long long childsShare(long long first, long long second, long long after) {
  if (first < 0 || second < 0 || after < 0) {
    return -1;
  }
  return after - second - (second - first);
}

} // namespace

int main(int argc, char **argv) {
  if (argc < 3) {
    std::fputs("usage: measuring_launcher RESULT PROGRAM [ARG...]\n", stderr);
    return 126;
  }
  // Twice before the child, the second time to learn what a look costs.
  const IoCounts first = ownCounts();
  const IoCounts second = ownCounts();
  const pid_t pid = fork();
  if (pid < 0) {
    return 126;
  }
  if (pid == 0) {
    execv(argv[2], argv + 2);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) {
      return 126;
    }
  }
  const IoCounts after = ownCounts();
  if (std::FILE *result = std::fopen(argv[1], "w")) {
    std::fprintf(
        result, "%ld %lld %lld\n", usage.ru_maxrss,
        childsShare(first.readCalls, second.readCalls, after.readCalls),
        childsShare(first.writeCalls, second.writeCalls, after.writeCalls));
    std::fclose(result);
  }
  if (WIFSIGNALED(status)) {
    std::signal(WTERMSIG(status), SIG_DFL);
    raise(WTERMSIG(status));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 126;
}
