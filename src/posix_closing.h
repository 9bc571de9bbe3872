// The closing on a POSIX terminal: "Press any key to continue . . . " and a
// wait for one key, with the terminal's settings always put back, whatever
// signal comes meanwhile. POSIX shells have no "pause", and handing it to
// /bin/sh would only print an error.
#ifndef CMPFLAGS_POSIX_CLOSING_H
#define CMPFLAGS_POSIX_CLOSING_H

#include "posix_own_descriptors.h"
#include "posix_signals.h"
#include "posix_terminal.h"

#include <functional>
#include <string_view>

#include <poll.h>
#include <termios.h>

namespace posixconsole {

class Closing {
public:
  // `saved`: the terminal's settings now, which it gets back.
  explicit Closing(const termios &saved);
  Closing(const Closing &) = delete;
  Closing &operator=(const Closing &) = delete;

  // Asks, waits for one key, and returns once the prompt's line is ended;
  // a signal that ends or stops the process acts on the way, once the
  // settings are back.
  void run();

private:
  // Where the closing stands. Every held signal is acted on first, from
  // any stage.
  enum class Stage {
    // The terminal's settings are not the closing's: before it asks, after
    // a stop, in the background. Nothing is held but SIGCONT.
    outside,
    // In one-key mode, the prompt (or what is left of it) owed to the
    // screen.
    asking,
    // In one-key mode, the prompt on screen, waiting for the key.
    waiting,
    // The key taken and the settings back; the prompt's line end owed.
    endingLine,
  };
  enum class Woken { byKey, byTheEnd, inTheBackground, forNothing };
  enum class Written { all, signalPending, keyTaken };

  bool inOneKeyMode() const {
    return stage_ == Stage::asking || stage_ == Stage::waiting;
  }
  bool inFront() const;
  bool callInFront(const std::function<bool()> &call);
  bool waitForForeground();
  bool ask();
  bool putTheSettingsBack();
  void takeTheKey();
  void loseTheTerminal();
  void actOn(int sig);
  int screen() const;
  Written writeOwed(bool watchKeys);
  bool keyOrTheEndIn(const pollfd &keys) const;
  void endLineIfRoom();
  int waitLimit() const;
  Woken waitForKey();

  HeldSignals held_;
  // The closing's own non-blocking descriptions of the terminal and of
  // standard output, or -1 where there are none.
  OwnDescriptor keys_;
  OwnDescriptor screen_;
  TerminalModes modes_;
  Stage stage_ = Stage::outside;
  // The kernel refused a terminal call from the background: what stands
  // for the foreground's answer where the terminal cannot give one.
  bool shutOut_ = false;
  // Part of the prompt is on screen and its line not yet ended.
  bool lineOpen_ = false;
  // What the screen is still owed: the prompt while asking, the line end
  // while ending the line.
  std::string_view owed_;
};

} // namespace posixconsole

#endif
