// The console on Linux: standard output straight to its descriptor, the
// signals a console program must not die of, and the closing's single-key
// wait on a terminal. All of it is POSIX but signalfd, which lets a wait see
// that a signal is pending without taking it (HeldSignals says why that
// matters); kqueue's signal filter would do the same on macOS and the BSDs.
#include "console.h"
#include "console_output.h"

#include <cerrno>
#include <csignal>
#include <iostream>
#include <streambuf>
#include <string_view>

#include <poll.h>
#include <sys/signalfd.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Standard output straight to its file descriptor: every flush is exactly one
// write(2) of what was inserted since the last one, with no conversion layer
// in between. The dialogue flushes every line, so this is where its time
// goes. A write that fails drops the text and fails the flush, which puts
// the stream in a failed state; nothing is reported.
class DescriptorOutput final : public FlushedOutput<DescriptorOutput> {
public:
  explicit DescriptorOutput(int fd) : fd_(fd) {}
  ~DescriptorOutput() override { emitBuffer(); }

  bool emit(const char *next, std::size_t size) const {
    const char *const end = next + size;
    while (next < end) {
      const ssize_t written =
          write(fd_, next, static_cast<std::size_t>(end - next));
      if (written < 0 && errno == EINTR) {
        continue;
      }
      if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
          waitUntilWritable()) {
        continue;
      }
      if (written <= 0) {
        return false;
      }
      next += written;
    }
    return true;
  }

private:
  // A parent may hand over a non-blocking descriptor; a full pipe then
  // answers EAGAIN although its reader is still there. Waiting for room
  // keeps that output, where a broken pipe or a full disk fails the next
  // write instead. The descriptor's flags stay as the parent set them.
  bool waitUntilWritable() const {
    pollfd writable{fd_, POLLOUT, 0};
    int ready = 0;
    do {
      ready = poll(&writable, 1, -1);
    } while (ready < 0 && errno == EINTR);
    return ready > 0 && (writable.revents & POLLNVAL) == 0;
  }

  int fd_;
};

// Every signal whose default action ends the process, in the order the
// closing acts on them when several are pending. SIGXFSZ is not among them:
// the console ignores it for the whole run.
template <typename Visit> void forEachEndingSignal(Visit visit) {
  const int ending[] = {
    SIGHUP,
    SIGINT,
    SIGQUIT,
    SIGILL,
    SIGTRAP,
    SIGABRT,
    SIGBUS,
    SIGFPE,
    SIGUSR1,
    SIGSEGV,
    SIGUSR2,
    SIGALRM,
    SIGTERM,
    SIGXCPU,
    SIGVTALRM,
    SIGPROF,
    SIGSYS,
#if defined(SIGPOLL)
    SIGPOLL,
#endif
#if defined(SIGPWR)
    SIGPWR,
#endif
#if defined(SIGSTKFLT)
    SIGSTKFLT,
#endif
#if defined(SIGEMT)
    SIGEMT,
#endif
  };
  for (const int sig : ending) {
    visit(sig);
  }
#if defined(SIGRTMIN) && defined(SIGRTMAX)
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) {
    visit(sig);
  }
#endif
}

constexpr int stoppingSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};

// The signals that could end or stop the process while the terminal is in
// one-key mode are held (blocked) for the whole closing, their default
// actions left in place, so that none of them acts before the settings are
// back. No handler ever runs and nothing takes a held signal out of the
// pending set: the signalfd over the held set becomes readable as soon as one
// is pending, every step of the closing that could block (a write, the wait
// for a key) waits on that descriptor as well, and acting on the signal means
// putting the settings back and then letting it in, when its default action
// happens as if it had never been held. For a stop that is what keeps a
// SIGCONT from being lost: POSIX discards a pending stop when SIGCONT is
// generated, so a stop followed by a continue, however close behind, never
// leaves the process stopped. Taking the stop out (a handler, sigwait) and
// raising it again after the restore would leave a window in which the
// continue comes first and is lost.
//
// SIGCONT is held too, only so that the wait learns that the process was
// continued after a stop it could not see (SIGSTOP); the continuing itself
// happens whether it is held or not. A signal that the parent left ignored
// or blocked is not held, so nohup and the parent's mask keep their meaning.
class HeldSignals {
public:
  HeldSignals() {
    sigemptyset(&held_);
    sigprocmask(SIG_SETMASK, nullptr, &original_);
    const auto hold = [this](int sig) {
      struct sigaction now {};
      if (sigismember(&original_, sig) == 0 &&
          sigaction(sig, nullptr, &now) == 0 &&
          (now.sa_flags & SA_SIGINFO) == 0 && now.sa_handler == SIG_DFL) {
        sigaddset(&held_, sig);
      }
    };
    forEachEndingSignal(hold);
    for (const int sig : stoppingSignals) {
      hold(sig);
    }
    hold(SIGCONT);
    sigprocmask(SIG_BLOCK, &held_, nullptr);
    fd_ = signalfd(-1, &held_, SFD_NONBLOCK | SFD_CLOEXEC);
  }

  // The parent's mask again: a held signal still pending takes its default
  // action now, with the terminal already restored.
  ~HeldSignals() {
    if (fd_ >= 0) {
      close(fd_);
    }
    sigprocmask(SIG_SETMASK, &original_, nullptr);
  }

  HeldSignals(const HeldSignals &) = delete;
  HeldSignals &operator=(const HeldSignals &) = delete;

  // Readable while a held signal is pending; -1 if there is no such
  // descriptor (out of descriptors), when the closing does not wait at all.
  int descriptor() const { return fd_; }

  // The held signal to act on next: an ending one before a stop, a stop
  // before SIGCONT; 0 when none is pending.
  int next() const {
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    int found = 0;
    const auto consider = [&](int sig) {
      if (found == 0 && sigismember(&held_, sig) == 1 &&
          sigismember(&pending, sig) == 1) {
        found = sig;
      }
    };
    forEachEndingSignal(consider);
    for (const int sig : stoppingSignals) {
      consider(sig);
    }
    consider(SIGCONT);
    return found;
  }

  // Lets a pending held signal take its default action, then holds it again.
  // An ending signal ends the process here. A stop stops it until SIGCONT,
  // or does nothing when a SIGCONT has come since and discarded it. A
  // pending SIGCONT is simply gone, its continuing long done.
  void letIn(int sig) const {
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    sigprocmask(SIG_BLOCK, &only, nullptr);
  }

  // Whether sig waits in the held set rather than acting at once.
  bool holds(int sig) const { return sigismember(&held_, sig) == 1; }

private:
  sigset_t original_;
  sigset_t held_;
  int fd_ = -1;
};

constexpr std::string_view closingPrompt = "Press any key to continue . . . ";

// POSIX shells have no "pause", and handing it to /bin/sh would only print an
// error. Instead the same prompt and single-key wait, done here, with the
// terminal's settings always put back, whatever signal comes meanwhile.
class Closing {
public:
  explicit Closing(const termios &saved) : saved_(saved), oneKey_(saved) {
    // No line editing and no echo, so one key press ends the wait at once;
    // no signal keys and no flow control, so Ctrl-C, Ctrl-Z and Ctrl-S count
    // as keys like any other. VMIN and VTIME 0 make a read return at once,
    // with 0 bytes when there is nothing to read: another reader of the same
    // terminal may take the key that woke the wait, and a read that waited
    // for the next one could not be cut short by a signal.
    oneKey_.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    oneKey_.c_iflag &= ~static_cast<tcflag_t>(IXON);
    oneKey_.c_cc[VMIN] = 0;
    oneKey_.c_cc[VTIME] = 0;
  }

  void run() {
    if (held_.descriptor() < 0) {
      return;
    }
    bool keyTaken = false;
    for (;;) {
      // Checked before every step, so a signal that came before a wait
      // began is acted on without waiting.
      if (const int sig = held_.next()) {
        actOn(sig);
        continue;
      }
      if (!owed_.empty() && !writeOwed()) {
        continue;
      }
      if (keyTaken) {
        return;
      }
      if (!oneKeyMode_) {
        if (!enterOneKeyMode()) {
          return;
        }
        owed_ = closingPrompt;
        continue;
      }
      switch (waitForKey()) {
      case Woken::byKey:
      case Woken::byTheEnd:
        leaveOneKeyMode();
        owed_ = "\n";
        keyTaken = true;
        break;
      case Woken::inTheBackground:
        // The settings in force are the shell's now, not ours to put back.
        oneKeyMode_ = false;
        owed_ = {};
        break;
      case Woken::forNothing:
        break;
      }
    }
  }

private:
  enum class Woken { byKey, byTheEnd, inTheBackground, forNothing };

  // Whether the terminal's settings are this process's to change: it is in
  // the terminal's foreground process group, or the terminal is not its
  // controlling terminal (ENOTTY), where job control does not apply.
  static bool ownsTerminal() {
    const pid_t foreground = tcgetpgrp(STDIN_FILENO);
    return foreground < 0 ? errno == ENOTTY : foreground == getpgrp();
  }

  // For a process in the background: a terminal call that changes nothing,
  // made with SIGTTOU let in, so that the kernel stops the process as it
  // stops any background job that touches the terminal's settings, and makes
  // the call again once the process is continued. True once the kernel lets
  // the call through: in the foreground, or where the parent chose to ignore
  // SIGTTOU. False when it refuses instead (an orphaned process group, which
  // no shell would continue), and the closing gives up its wait.
  bool waitForForeground() const {
    termios now{};
    if (tcgetattr(STDIN_FILENO, &now) != 0) {
      return false;
    }
    sigset_t ttou;
    sigemptyset(&ttou);
    if (held_.holds(SIGTTOU)) {
      sigaddset(&ttou, SIGTTOU);
    }
    sigprocmask(SIG_UNBLOCK, &ttou, nullptr);
    const int result = tcsetattr(STDIN_FILENO, TCSANOW, &now);
    sigprocmask(SIG_BLOCK, &ttou, nullptr);
    return result == 0;
  }

  bool enterOneKeyMode() {
    if (!ownsTerminal() && !waitForForeground()) {
      return false;
    }
    // Keys typed before the prompt appears are not the key it asks for. The
    // flush and the change are two calls rather than TCSAFLUSH, which would
    // first wait for the output to drain, with every signal held.
    tcflush(STDIN_FILENO, TCIFLUSH);
    if (tcsetattr(STDIN_FILENO, TCSANOW, &oneKey_) != 0) {
      return false;
    }
    oneKeyMode_ = true;
    return true;
  }

  // The saved settings back, and what was typed but not read thrown away,
  // so that the rest of a multi-byte key (an arrow key, say) does not land
  // in the shell. Not from the background: a process there has lost the
  // terminal through a stop it could not catch (SIGSTOP), and the shell that
  // took it over has put its own settings in place. Writing ours over them
  // would throw away what the user is typing at the shell, and waiting for
  // the foreground instead would turn SIGTERM into a stop. So the settings
  // are left to the shell, as job-control shells expect.
  void leaveOneKeyMode() {
    if (!oneKeyMode_) {
      return;
    }
    oneKeyMode_ = false;
    if (ownsTerminal()) {
      tcflush(STDIN_FILENO, TCIFLUSH);
      tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
    }
  }

  // Whether the terminal is still in this closing's one-key mode, after a
  // continue: a shell that took the terminal during a stop has changed it.
  bool stillOneKey() const {
    termios now{};
    return ownsTerminal() && tcgetattr(STDIN_FILENO, &now) == 0 &&
           now.c_lflag == oneKey_.c_lflag && now.c_iflag == oneKey_.c_iflag &&
           now.c_cc[VMIN] == 0 && now.c_cc[VTIME] == 0;
  }

  void actOn(int sig) {
    if (sig == SIGCONT) {
      held_.letIn(sig);
      if (oneKeyMode_ && !stillOneKey()) {
        oneKeyMode_ = false;
        owed_ = {};
      }
      return;
    }
    if (oneKeyMode_) {
      leaveOneKeyMode();
      owed_ = {};
      endLineIfRoom();
    }
    // Ends the process here; or stops it, and the loop enters one-key mode
    // again and asks once more when it runs on.
    held_.letIn(sig);
  }

  // Writes what the screen is owed, waiting for room as long as no held
  // signal is pending. False when one is: the rest stays owed. A write that
  // fails drops the text unnoticed. On a pipe POLLOUT means room for a
  // whole page, so these short writes go through whole; on a terminal it
  // means some room, and a terminal that nobody reads, filled to within a
  // few bytes, would make the write wait for the rest: the one wait here
  // that a signal cannot cut short.
  bool writeOwed() {
    while (!owed_.empty()) {
      pollfd fds[2] = {{STDOUT_FILENO, POLLOUT, 0},
                       {held_.descriptor(), POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) {
        if (errno == EINTR) {
          continue;
        }
        owed_ = {};
        break;
      }
      if (fds[1].revents != 0) {
        return false;
      }
      const ssize_t written = write(STDOUT_FILENO, owed_.data(), owed_.size());
      if (written > 0) {
        owed_.remove_prefix(static_cast<std::size_t>(written));
      } else if (written == 0 ||
                 (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        owed_ = {};
      }
    }
    return true;
  }

  // The line end after the prompt, on the way out for a signal: only if
  // there is room for it now, since the signal must not wait for a reader.
  static void endLineIfRoom() {
    pollfd writable{STDOUT_FILENO, POLLOUT, 0};
    if (poll(&writable, 1, 0) == 1 && (writable.revents & POLLOUT) != 0) {
      // Best effort: if it fails, the line stays open.
      const ssize_t ignored = write(STDOUT_FILENO, "\n", 1);
      static_cast<void>(ignored);
    }
  }

  Woken waitForKey() {
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0},
                     {held_.descriptor(), POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      return errno == EINTR ? Woken::forNothing : Woken::byTheEnd;
    }
    if (fds[1].revents != 0) {
      return Woken::forNothing;
    }
    if ((fds[0].revents & POLLIN) == 0) {
      return Woken::byTheEnd; // hung up, or not readable at all
    }
    if (!ownsTerminal()) {
      return Woken::inTheBackground;
    }
    unsigned char key = 0;
    const ssize_t got = read(STDIN_FILENO, &key, 1);
    if (got > 0) {
      return Woken::byKey;
    }
    // A terminal that has hung up (its window closed under nohup) stays
    // readable and reads as nothing for good: nobody is left to press a key.
    if ((fds[0].revents & (POLLHUP | POLLERR)) != 0) {
      return Woken::byTheEnd;
    }
    // 0 bytes: another reader took the key. EIO: the terminal was lost to
    // the background meanwhile; the next pass tells.
    if (got == 0 || errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ||
        errno == EIO) {
      return Woken::forNothing;
    }
    return Woken::byTheEnd;
  }

  HeldSignals held_;
  termios saved_;
  termios oneKey_;
  bool oneKeyMode_ = false;
  // What the screen is still owed: the prompt, or the line end after the key.
  std::string_view owed_;
};

} // namespace

class Console::Platform {
public:
  Platform() : output_(STDOUT_FILENO) {
    // A reader that goes away (cmpflags | head) must not end the run with
    // SIGPIPE, nor a file-size limit (ulimit -f) with SIGXFSZ: the write
    // fails instead (EPIPE, EFBIG), which goes unnoticed, and the exit
    // status stays 0.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    // The program touches the standard streams only through iostreams (the
    // closing writes and reads the descriptors itself, once std::cout is
    // flushed), so they need not stay in step with C stdio; unsynchronised,
    // std::cin reads in blocks instead of a character at a time. This must
    // come before the first use of either stream.
    std::ios_base::sync_with_stdio(false);
    standard_ = std::cout.rdbuf(&output_);
  }

  ~Platform() {
    std::cout.flush();
    std::cout.rdbuf(standard_);
  }

  Platform(const Platform &) = delete;
  Platform &operator=(const Platform &) = delete;

private:
  DescriptorOutput output_;
  std::streambuf *standard_ = nullptr;
};

Console::Console() : platform_(std::make_unique<Platform>()) {}

Console::~Console() = default;

void Console::pause() {
  std::cout.flush();
  // Off a terminal nobody can press a key, so piped and scripted runs end at
  // once.
  termios saved{};
  if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved) != 0) {
    return;
  }
  Closing(saved).run();
}
