// Preloaded into a program under test (LD_PRELOAD): every call of the
// terminal function it names says so, writing a byte to the descriptor it
// names, and then waits for the test's byte on the other before it goes on:
// tcflush(3) before it reaches the kernel, tcgetpgrp(3) after the kernel
// has answered. So a test can stop the program between the foreground
// check and the terminal call that it guards, on either side of the
// check, gaps too short to hit by timing, and do there what a shell does:
// take the terminal, type at it, send the program on.
//   CMPFLAGS_PAUSED_CALL=NAME,TO_TEST,FROM_TEST
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

void pauseIfNamed(const char *call) {
  const char *setting = std::getenv("CMPFLAGS_PAUSED_CALL");
  const std::size_t length = std::strlen(call);
  if (setting == nullptr || std::strncmp(setting, call, length) != 0 ||
      setting[length] != ',') {
    return;
  }
  int toTest = -1;
  int fromTest = -1;
  char word = 'p';
  if (std::sscanf(setting + length + 1, "%d,%d", &toTest, &fromTest) == 2 &&
      write(toTest, &word, 1) == 1) {
    while (read(fromTest, &word, 1) < 0 && errno == EINTR) {
    }
  }
}

} // namespace

extern "C" int tcflush(int fd, int queue) {
  pauseIfNamed("tcflush");
  return ioctl(fd, TCFLSH, queue);
}

extern "C" pid_t tcgetpgrp(int fd) {
  pid_t front = -1;
  const int answered = ioctl(fd, TIOCGPGRP, &front);
  pauseIfNamed("tcgetpgrp");
  return answered < 0 ? -1 : front;
}
