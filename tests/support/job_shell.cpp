// job_shell COMMANDS REPLIES [NAME=VALUE...] -- PROGRAM [ARG...]: a small
// job-control shell, as bash is for Ctrl-Z, bg, fg and kill %1. Started as
// the leader of a session whose controlling terminal is the one PROGRAM is
// to run on, its standard streams and signals as PROGRAM is to have them.
// It runs PROGRAM as a job in a process group of its own, puts the job in
// front, and then does what it is told on the descriptor COMMANDS (see
// job_shell.h), answering on REPLIES. The NAME=VALUE words go into the
// job's environment only, so that what is preloaded into the program
// stays out of the shell.
//
// A program of its own, exec'd fresh, rather than a fork of the test: the
// shell then holds none of the test's threads, descriptors or memory.
#include "job_shell.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

bool descriptorArgument(const char *word, int &fd) {
  char *end = nullptr;
  const long value = std::strtol(word, &end, 10);
  if (*word == '\0' || *end != '\0' || value < 3 || value > 1 << 20) {
    return false;
  }
  fd = static_cast<int>(value);
  return true;
}

bool sendAll(int fd, const void *data, std::size_t size) {
  return write(fd, data, size) == static_cast<ssize_t>(size);
}

} // namespace

int main(int argc, char **argv) {
  int commands = -1;
  int replies = -1;
  int separator = 3;
  while (separator < argc && std::strcmp(argv[separator], "--") != 0) {
    ++separator;
  }
  if (argc < 5 || separator + 1 >= argc ||
      !descriptorArgument(argv[1], commands) ||
      !descriptorArgument(argv[2], replies)) {
    static const char usage[] = "usage: job_shell COMMANDS REPLIES "
                                "[NAME=VALUE...] -- PROGRAM [ARG...]\n";
    sendAll(2, usage, sizeof usage - 1);
    return 126;
  }
  // Neither reaches the job.
  fcntl(commands, F_SETFD, FD_CLOEXEC);
  fcntl(replies, F_SETFD, FD_CLOEXEC);
  const int terminal = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (terminal < 0) {
    return 126;
  }
  // The job gets SIGTTOU as the shell's parent left it, ignored or not (a
  // block is in the mask, which the job inherits); the shell ignores it, as
  // every job-control shell does, so that it can take the terminal back
  // while it is not in front.
  struct sigaction parents {};
  sigaction(SIGTTOU, nullptr, &parents);
  const bool ttouIgnored = parents.sa_handler == SIG_IGN;
  signal(SIGTTOU, SIG_IGN);

  int go[2];
  if (pipe(go) != 0) {
    return 126;
  }
  const pid_t job = fork();
  if (job < 0) {
    return 126;
  }
  if (job == 0) {
    setpgid(0, 0);
    close(go[1]);
    char ready = 0;
    if (read(go[0], &ready, 1) != 1) {
      _exit(126);
    }
    close(go[0]);
    signal(SIGTTOU, ttouIgnored ? SIG_IGN : SIG_DFL);
    for (int i = 3; i < separator; ++i) {
      putenv(argv[i]);
    }
    execv(argv[separator + 1], argv + separator + 1);
    _exit(127);
  }
  close(go[0]);
  setpgid(job, job);
  tcsetpgrp(terminal, job);
  if (!sendAll(go[1], "g", 1) || !sendAll(replies, &job, sizeof job)) {
    return 126;
  }
  close(go[1]);
  // Signals go to the job's process group, as bash sends them.
  const pid_t group = -job;
  char words[2] = {};
  while (read(commands, words, sizeof words) == sizeof words) {
    int reply = 0;
    switch (static_cast<ShellCommand>(words[0])) {
    case ShellCommand::stopJob:
      kill(group, words[1]);
      waitpid(job, &reply, WUNTRACED);
      break;
    case ShellCommand::takeTerminal:
      tcsetpgrp(terminal, getpgrp());
      break;
    case ShellCommand::giveTerminal:
      tcsetpgrp(terminal, job);
      break;
    case ShellCommand::continueInBackground:
      kill(group, SIGCONT);
      break;
    case ShellCommand::continueInForeground:
      tcsetpgrp(terminal, job);
      kill(group, SIGCONT);
      break;
    case ShellCommand::awaitJob:
      waitpid(job, &reply, WUNTRACED);
      break;
    case ShellCommand::killJob:
      kill(group, SIGTERM);
      kill(group, SIGCONT);
      break;
    }
    if (!sendAll(replies, &reply, sizeof reply)) {
      return 126;
    }
  }
  return 0;
}
