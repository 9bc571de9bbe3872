// Preloaded into a program under test (LD_PRELOAD): every call of the
// terminal function it names says so, writing a byte to the descriptor it
// names, and then waits for the test's byte on the other before it goes on:
// tcsetattr(3) before it reaches the kernel, where it would change the
// settings (the one-key mode entered, the settings put back; not a call
// that sets them as they are, which only asks the kernel whether the
// process is in front), tcgetpgrp(3) after the kernel has answered. So a
// test can stop the program between the foreground check and the terminal
// call that it guards, on either side of the check, gaps too short to hit
// by timing, and do there what a shell does: take the terminal, type at
// it, send the program on.
//   CMPFLAGS_PAUSED_CALL=NAME,TO_TEST,FROM_TEST
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dlfcn.h>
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

bool sameSettings(const termios &a, const termios &b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag &&
         a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

} // namespace

extern "C" int tcsetattr(int fd, int when, const termios *settings) {
  using Real = int (*)(int, int, const termios *);
  const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "tcsetattr"));
  termios now{};
  if (tcgetattr(fd, &now) != 0 || !sameSettings(now, *settings)) {
    pauseIfNamed("tcsetattr");
  }
  return real(fd, when, settings);
}

extern "C" pid_t tcgetpgrp(int fd) {
  pid_t front = -1;
  const int answered = ioctl(fd, TIOCGPGRP, &front);
  pauseIfNamed("tcgetpgrp");
  return answered < 0 ? -1 : front;
}
