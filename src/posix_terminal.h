// The terminal on standard input as the closing uses it: its one-key mode,
// the settings put back, and whether job control keeps it from this
// process. POSIX.
#ifndef CMPFLAGS_POSIX_TERMINAL_H
#define CMPFLAGS_POSIX_TERMINAL_H

#include <termios.h>

namespace posixconsole {

class TerminalModes {
public:
  // `saved`: the settings the terminal had when the closing began, which it
  // gets back. `keysThroughTwin`: the key is read through a non-blocking
  // description of the closing's own, which never waits whatever VMIN says.
  TerminalModes(const termios &saved, bool keysThroughTwin);

  // Who the terminal says is in front. Where it is not the controlling
  // terminal (ENOTTY) job control does not apply, and a terminal that has
  // hung up (EIO) is left to the wait for a key, which learns it from poll:
  // both count as ours. Inside a pid namespace that cannot see the process
  // groups (unshare -p), the terminal and getpgrp answer 0: then only a
  // terminal call can tell, through the kernel's own check.
  enum class Foreground { ours, another, unknown };
  static Foreground foreground();

  // Throws away what was typed before and puts the terminal into one-key
  // mode; false, with errno, if a call fails (EINTR: it was interrupted
  // before it changed anything).
  bool enterOneKeyMode() const;

  // The saved settings back; what was typed after the key is left for the
  // shell. Only in front: the closing decides. False, with errno, if a call
  // fails.
  bool restore() const;

  // Whether the terminal's settings are still the one-key mode, after a
  // continue: a shell that took the terminal during a stop has changed them.
  bool stillOneKey() const;

  // From the background, a terminal call that changes nothing, so that the
  // kernel stops the process as it stops any background job that touches
  // the terminal's settings, where SIGTTOU is left to its default; the
  // shell continues it with fg, and the call, made again then, goes
  // through. False when the terminal refuses (an orphaned process group,
  // which no shell would continue, or a terminal gone).
  bool stopUntilInFront() const;

private:
  termios saved_;
  termios oneKey_;
};

} // namespace posixconsole

#endif
