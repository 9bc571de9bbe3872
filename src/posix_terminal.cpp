#include "posix_terminal.h"

#include <cerrno>

#include <unistd.h>

namespace posixconsole {

TerminalModes::TerminalModes(const termios &saved, bool keysThroughTwin)
    : saved_(saved), oneKey_(saved) {
  // No line editing and no echo, so one key press ends the wait at once;
  // no signal keys and no flow control, so Ctrl-C, Ctrl-Z and Ctrl-S count
  // as keys like any other. A read through standard input itself must not
  // wait when another reader of the same terminal took the key that woke
  // the wait: VMIN 0 makes it return at once. Through the closing's own
  // non-blocking description a read never waits, and VMIN 1 is what any
  // other reader of the terminal expects: a shell that reads while the
  // closing is stopped by SIGSTOP (which leaves the terminal as it is) then
  // waits for a key, where with VMIN 0 it would read nothing and take that
  // for the end of its input.
  oneKey_.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
  oneKey_.c_iflag &= ~static_cast<tcflag_t>(IXON);
  oneKey_.c_cc[VMIN] = keysThroughTwin ? 1 : 0;
  oneKey_.c_cc[VTIME] = 0;
}

TerminalModes::Foreground TerminalModes::foreground() {
  const pid_t front = tcgetpgrp(STDIN_FILENO);
  if (front < 0) {
    return Foreground::ours;
  }
  const pid_t own = getpgrp();
  if (front == 0 || own == 0) {
    return Foreground::unknown;
  }
  return front == own ? Foreground::ours : Foreground::another;
}

namespace {

// What was typed but not read thrown away, then `settings` in place. Two
// calls rather than TCSAFLUSH, which would first wait for the output to
// drain. A flush that was interrupted (EINTR) changed nothing, and the
// settings are left alone too.
bool flushThenSet(const termios &settings) {
  if (tcflush(STDIN_FILENO, TCIFLUSH) != 0 && errno == EINTR) {
    return false;
  }
  return tcsetattr(STDIN_FILENO, TCSANOW, &settings) == 0;
}

} // namespace

bool TerminalModes::enterOneKeyMode() const {
  // Keys typed before the prompt appears are not the key it asks for.
  return flushThenSet(oneKey_);
}

// What was typed after the key stays for whoever reads the terminal next.
bool TerminalModes::restore() const {
  return tcsetattr(STDIN_FILENO, TCSANOW, &saved_) == 0;
}

bool TerminalModes::stillOneKey() const {
  termios now{};
  return tcgetattr(STDIN_FILENO, &now) == 0 && now.c_lflag == oneKey_.c_lflag &&
         now.c_iflag == oneKey_.c_iflag &&
         now.c_cc[VMIN] == oneKey_.c_cc[VMIN] &&
         now.c_cc[VTIME] == oneKey_.c_cc[VTIME];
}

bool TerminalModes::stopUntilInFront() const {
  termios now{};
  return tcgetattr(STDIN_FILENO, &now) == 0 &&
         (tcsetattr(STDIN_FILENO, TCSANOW, &now) == 0 || errno == EINTR);
}

} // namespace posixconsole
