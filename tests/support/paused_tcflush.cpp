// Preloaded into a program under test (LD_PRELOAD): every tcflush(3) it
// makes first says so, writing a byte to the descriptor it names, and then
// waits for the test's byte on the other before it goes on. So a test can
// stop the program between its foreground check and the terminal call that
// the check guards, a gap too short to hit by timing, and do there what a
// shell does: take the terminal, type at it, send the program on.
//   CMPFLAGS_PAUSED_TCFLUSH=TO_TEST,FROM_TEST
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

extern "C" int tcflush(int fd, int queue) {
  if (const char *pipes = std::getenv("CMPFLAGS_PAUSED_TCFLUSH")) {
    int toTest = -1;
    int fromTest = -1;
    char word = 'p';
    if (std::sscanf(pipes, "%d,%d", &toTest, &fromTest) == 2 &&
        write(toTest, &word, 1) == 1) {
      while (read(fromTest, &word, 1) < 0 && errno == EINTR) {
      }
    }
  }
  return ioctl(fd, TCFLSH, queue);
}
