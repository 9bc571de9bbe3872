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

  // Whether this process may use the terminal: not when job control has
  // put another process group in front. Where it is not the controlling
  // terminal (ENOTTY) job control does not apply; a terminal that has hung
  // up answers EIO, and the wait for a key learns that from poll.
  static bool inForeground();

  // Throws away what was typed before and puts the terminal into one-key
  // mode; false, with errno, if a call fails (EINTR: it was interrupted
  // before it changed anything).
  bool enterOneKeyMode() const;

  // The saved settings back, and what was typed but not read thrown away,
  // so that the rest of a multi-byte key (an arrow key, say) does not land
  // in the shell. Not from the background: a process there has lost the
  // terminal through a stop it could not catch (SIGSTOP), and the shell
  // that took it over has put its own settings in place. Writing ours over
  // them would throw away what the user is typing at the shell, so the
  // settings are left to the shell, as job-control shells expect. False,
  // with errno, if a call fails.
  bool restore() const;

  // Whether the terminal is still in one-key mode and in front, after a
  // continue: a shell that took the terminal during a stop has changed it.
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
