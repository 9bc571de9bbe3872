#include "posix_closing.h"

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace posixconsole {

namespace {

constexpr std::string_view closingPrompt = "Press any key to continue . . . ";
// The prompt again where it stands, after a continue: at the start of the
// line the cursor is on, over the prompt if it is still there, on the
// fresh line a shell left after its messages if not.
constexpr std::string_view promptAgain = "\rPress any key to continue . . . ";
// How long the rest of a key may take to come after its first byte (an
// escape sequence's, a UTF-8 character's), as editors wait after ESC.
constexpr int keyRestMilliseconds = 200;

// Without a signal descriptor, the waits wake this often to look at the
// pending set; and in the background, where SIGTTOU cannot stop the process
// (the parent ignored or blocked it), this often to see whether the
// terminal has been handed back.
constexpr int lookAgainMilliseconds = 50;
constexpr int foregroundLookMilliseconds = 250;

// One more byte of a key, if it comes within the moment its rest may take;
// -1 if it does not.
int nextByteOfKey(int from) {
  pollfd more{from, POLLIN, 0};
  unsigned char byte = 0;
  if (poll(&more, 1, keyRestMilliseconds) != 1 ||
      (more.revents & POLLIN) == 0 || read(from, &byte, 1) != 1) {
    return -1;
  }
  return byte;
}

// The rest of the key whose first byte was `first`, read from `from` as a
// terminal sends it: nothing more for a byte of its own, the continuation
// bytes a UTF-8 lead byte announces, the rest of an escape sequence (CSI
// to its final byte, SS3 and its letter, or ESC and the one key that Alt
// adds it to). Every byte after the key is left where it is, for whoever
// reads the terminal next: the shell gets what was typed for it.
void takeTheRestOfTheKey(int from, unsigned char first) {
  int continuations = first >= 0xF0 && first <= 0xF4   ? 3
                      : first >= 0xE0 && first <= 0xEF ? 2
                      : first >= 0xC2 && first <= 0xDF ? 1
                                                       : 0;
  for (; continuations > 0; --continuations) {
    const int byte = nextByteOfKey(from);
    if (byte < 0x80 || byte > 0xBF) {
      return;
    }
  }
  if (first != 0x1b) {
    return;
  }
  const int second = nextByteOfKey(from);
  if (second == 'O') {
    nextByteOfKey(from);
  } else if (second == '[') {
    // Parameters (0x30 to 0x3f) and intermediates (0x20 to 0x2f) go on to
    // the final byte, and no further than any key's sequence goes.
    for (int length = 0; length < 32; ++length) {
      const int byte = nextByteOfKey(from);
      if (byte < 0x20 || byte > 0x3f) {
        return;
      }
    }
  } else if (second >= 0xC2 && second <= 0xF4) {
    takeTheRestOfTheKey(from, static_cast<unsigned char>(second));
  }
}

} // namespace

Closing::Closing(const termios &saved)
    : keys_(nonBlockingTwin(STDIN_FILENO, O_RDONLY)),
      // A read-only standard output drops the closing's text rather than
      // have it written through a twin.
      screen_(isWritable(STDOUT_FILENO)
                  ? nonBlockingTwin(STDOUT_FILENO, O_WRONLY)
                  : OwnDescriptor()),
      modes_(saved, keys_.get() >= 0) {}

void Closing::run() {
  for (;;) {
    // Checked before every step, so a signal that came before a wait began
    // is acted on without waiting.
    if (const int sig = held_.next()) {
      actOn(sig);
      continue;
    }
    switch (stage_) {
    case Stage::outside:
      if (!inFront()) {
        if (!waitForForeground()) {
          return;
        }
      } else if (!ask()) {
        return;
      }
      break;
    case Stage::asking:
      // Nobody may read the output for a while (a full pipe, a stopped
      // reader): the keys are looked at meanwhile, so that the keyboard is
      // not locked while the prompt waits for room.
      switch (writeOwed(keys_.get() >= 0)) {
      case Written::all:
        stage_ = Stage::waiting;
        break;
      case Written::keyTaken:
        takeTheKey();
        owed_ = {};
        endLineIfRoom();
        return;
      case Written::signalPending:
        break;
      }
      break;
    case Stage::waiting:
      switch (waitForKey()) {
      case Woken::byKey:
      case Woken::byTheEnd:
        takeTheKey();
        break;
      case Woken::inTheBackground:
        loseTheTerminal();
        break;
      case Woken::forNothing:
        break;
      }
      break;
    case Stage::endingLine:
      if (writeOwed(false) == Written::all) {
        return;
      }
      break;
    }
  }
}

// Whether the terminal is the closing's to use: the one place that decides.
// Where the terminal cannot say who is in front, the kernel's last word on a
// terminal call does.
bool Closing::inFront() const {
  switch (TerminalModes::foreground()) {
  case TerminalModes::Foreground::ours:
    return true;
  case TerminalModes::Foreground::another:
    return false;
  case TerminalModes::Foreground::unknown:
    break;
  }
  return !shutOut_;
}

// A terminal call that the kernel interrupts when made from the background;
// the closing learns from it where it stands.
bool Closing::callInFront(const std::function<bool()> &call) {
  shutOut_ = !held_.callInFront(call);
  return !shutOut_;
}

// In the background, with nothing held but SIGCONT, so that a signal that
// ends the process acts at once. Where SIGTTOU stops the process, the
// kernel stops it until the shell brings it to the front. Where it cannot
// (the parent ignored or blocked it, or the process is its pid namespace's
// first), the kernel would let a terminal call through or make it again at
// once, so the closing does not touch the terminal here and looks again a
// few times a second, sleeping in between: where the terminal cannot say
// who is in front, the next pass asks the kernel with the call that enters
// one-key mode. True to look again; false when the terminal refuses, and
// the closing gives up its wait.
bool Closing::waitForForeground() {
  if (held_.actsOnThisProcess(SIGTTOU)) {
    shutOut_ = false;
    return modes_.stopUntilInFront();
  }
  // The signal descriptor wakes the wait early for a SIGCONT, which fg
  // sends to a stopped job.
  pollfd continued{held_.descriptor(), POLLIN, 0};
  poll(&continued, 1, foregroundLookMilliseconds);
  shutOut_ = false;
  return true;
}

// One-key mode, and the prompt owed. The signals are held from before the
// change, so that nothing ends or stops the process between the change and
// the hold. The foreground was checked before, but a stop that cannot be
// held (SIGSTOP) may come between the check and the change and the job go
// on in the background: there the kernel's own check interrupts the change,
// and the closing stays outside. False if the terminal refuses.
bool Closing::ask() {
  held_.holdAll();
  bool entered = false;
  const bool inFront =
      callInFront([&] { return entered = modes_.enterOneKeyMode(); });
  if (!inFront || !entered) {
    held_.letInAllButContinue();
    return !inFront;
  }
  stage_ = Stage::asking;
  owed_ = closingPrompt;
  return true;
}

// The saved settings back, where the terminal is still in front; false when
// it is not, and the settings are the shell's.
bool Closing::putTheSettingsBack() {
  return inFront() && callInFront([this] { return modes_.restore(); });
}

// The key, or the end of all keys: the settings back, the signals let in,
// and the prompt's line ended.
void Closing::takeTheKey() {
  if (!putTheSettingsBack()) {
    lineOpen_ = false;
  }
  held_.letInAllButContinue();
  stage_ = Stage::endingLine;
  owed_ = lineOpen_ ? "\n" : "";
}

// The terminal is no longer the closing's: a shell took it (during a stop,
// or from under the running closing) and has put its own settings in place,
// and the line the prompt stood on is the shell's too. Nothing is put back
// and nothing more is written; the closing asks again once it is in front.
void Closing::loseTheTerminal() {
  stage_ = Stage::outside;
  lineOpen_ = false;
  owed_ = {};
  held_.letInAllButContinue();
}

void Closing::actOn(int sig) {
  if (sig == SIGCONT) {
    held_.dropContinue();
    if (inOneKeyMode() && !(inFront() && modes_.stillOneKey())) {
      loseTheTerminal();
    } else if (stage_ == Stage::waiting) {
      // Continued after a stop the closing could not see (SIGSTOP), a shell
      // that put its one-key mode back may have written its messages
      // meanwhile; a continue that came alone leaves the screen as it was.
      // Either way the prompt stands on its line once more.
      stage_ = Stage::asking;
      owed_ = promptAgain;
    }
    return;
  }
  // An ending signal or a stop: the settings back first, the prompt's line
  // ended if there is room for that now, and then the signal acts, as it is
  // let in. In the background the settings and the screen are the shell's.
  // After a stop the closing asks once more.
  if (!putTheSettingsBack()) {
    loseTheTerminal();
    return;
  }
  stage_ = Stage::outside;
  owed_ = {};
  endLineIfRoom();
  held_.letInAllButContinue();
}

// Where the closing writes: its own non-blocking twin of standard output
// where there is one, standard output itself where a write cannot wait (a
// file, /dev/null) or cannot work at all (closed or read-only, where it
// fails and the text is dropped).
int Closing::screen() const {
  return screen_.get() >= 0 ? screen_.get() : STDOUT_FILENO;
}

// Writes what the screen is owed, waiting for room as long as no held
// signal is pending and, where `watchKeys`, no key is pressed: signalPending
// or keyTaken when one is, with the rest still owed. A write that fails
// drops the text unnoticed; a write that takes part of it leaves the rest
// owed.
Closing::Written Closing::writeOwed(bool watchKeys) {
  const int to = screen();
  while (!owed_.empty()) {
    pollfd fds[3] = {{to, POLLOUT, 0},
                     {held_.descriptor(), POLLIN, 0},
                     {watchKeys ? keys_.get() : -1, POLLIN, 0}};
    const int ready = poll(fds, 3, waitLimit());
    if (ready < 0 && errno != EINTR) {
      owed_ = {};
      break;
    }
    // The signal descriptor woke the wait, or, without one, the time to
    // look at the pending set came.
    if (held_.next() != 0) {
      return Written::signalPending;
    }
    if (ready <= 0) {
      continue;
    }
    if (keyOrTheEndIn(fds[2])) {
      return Written::keyTaken;
    }
    if ((fds[0].revents & (POLLOUT | POLLERR | POLLHUP | POLLNVAL)) == 0) {
      continue;
    }
    const ssize_t written = write(to, owed_.data(), owed_.size());
    if (written > 0) {
      const std::size_t taken = static_cast<std::size_t>(written);
      lineOpen_ = owed_[taken - 1] != '\n';
      owed_.remove_prefix(taken);
    } else if (written == 0 ||
               (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
      owed_ = {};
    }
  }
  return Written::all;
}

// Whether the keys poll woke for a key, taken now through the closing's own
// description, or for a terminal that has hung up; not when another reader
// took the key first.
bool Closing::keyOrTheEndIn(const pollfd &keys) const {
  if (keys.fd < 0 || keys.revents == 0) {
    return false;
  }
  if ((keys.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
    return true;
  }
  unsigned char key = 0;
  if (read(keys.fd, &key, 1) <= 0) {
    return false;
  }
  takeTheRestOfTheKey(keys.fd, key);
  return true;
}

// The line end after the prompt, on the way out for a signal: only if there
// is room for it now, since the signal must not wait for a reader.
void Closing::endLineIfRoom() {
  if (!lineOpen_) {
    return;
  }
  const int to = screen();
  pollfd writable{to, POLLOUT, 0};
  if (poll(&writable, 1, 0) == 1 && (writable.revents & POLLOUT) != 0 &&
      write(to, "\n", 1) == 1) {
    lineOpen_ = false;
  }
}

// How long a wait may go on without looking at the pending set again: for
// ever where the signal descriptor wakes it.
int Closing::waitLimit() const {
  return held_.descriptor() >= 0 ? -1 : lookAgainMilliseconds;
}

Closing::Woken Closing::waitForKey() {
  const int from = keys_.get() >= 0 ? keys_.get() : STDIN_FILENO;
  pollfd fds[2] = {{from, POLLIN, 0}, {held_.descriptor(), POLLIN, 0}};
  const int ready = poll(fds, 2, waitLimit());
  if (ready < 0) {
    return errno == EINTR ? Woken::forNothing : Woken::byTheEnd;
  }
  if (ready == 0 || fds[1].revents != 0) {
    return Woken::forNothing;
  }
  // A terminal that has hung up (its window closed under nohup) stays
  // readable and reads as nothing for good: nobody is left to press a key.
  // This is the one place that learns it.
  if ((fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
    return Woken::byTheEnd;
  }
  if (!inFront()) {
    return Woken::inTheBackground;
  }
  // Without a twin, standard input itself, and only while the settings are
  // still the closing's, whose VMIN 0 keeps the read from waiting. Another
  // process that put them back (line mode, with a line pending) has taken
  // the terminal from the closing, which asks again: its wait must not
  // wake again and again for input it will not read.
  if (keys_.get() < 0 && !modes_.stillOneKey()) {
    return Woken::inTheBackground;
  }
  unsigned char key = 0;
  const ssize_t got = read(from, &key, 1);
  if (got > 0) {
    takeTheRestOfTheKey(from, key);
    return Woken::byKey;
  }
  // 0 bytes or EAGAIN: another reader took the key. EIO: the kernel's own
  // word that the terminal was lost to the background meanwhile; the next
  // pass acts on it.
  if (got < 0 && errno == EIO) {
    shutOut_ = true;
    return Woken::forNothing;
  }
  if (got == 0 || errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
    return Woken::forNothing;
  }
  return Woken::byTheEnd;
}

} // namespace posixconsole
