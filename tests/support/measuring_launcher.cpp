// peak_rss_launcher RESULT PROGRAM [ARG...]: runs PROGRAM with this process's
// standard streams, writes its peak resident set size in KiB to the file
// RESULT, and ends the way PROGRAM ended.
//
// Linux carries a process's peak RSS across fork and exec, so a program
// forked straight from a big test or benchmark process would report the
// parent's size. Started from this small, freshly exec'd launcher, it
// reports its own.
#include <cerrno>
#include <csignal>
#include <cstdio>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char **argv) {
  if (argc < 3) {
    std::fputs("usage: peak_rss_launcher RESULT PROGRAM [ARG...]\n", stderr);
    return 126;
  }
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
  if (std::FILE *result = std::fopen(argv[1], "w")) {
    std::fprintf(result, "%ld\n", usage.ru_maxrss);
    std::fclose(result);
  }
  if (WIFSIGNALED(status)) {
    std::signal(WTERMSIG(status), SIG_DFL);
    raise(WTERMSIG(status));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 126;
}
