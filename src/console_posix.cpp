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
#include <string>
#include <string_view>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Waits, for as long as it takes, until a non-blocking descriptor that
// answered EAGAIN is ready for `events`; false if it never can be.
bool waitUntilReady(int fd, short events) {
  pollfd descriptor{fd, events, 0};
  int ready = 0;
  do {
    ready = poll(&descriptor, 1, -1);
  } while (ready < 0 && errno == EINTR);
  return ready > 0 && (descriptor.revents & POLLNVAL) == 0;
}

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
  bool waitUntilWritable() const { return waitUntilReady(fd_, POLLOUT); }

  int fd_;
};

// Standard input straight from its file descriptor, read in blocks. A
// parent may hand over a non-blocking descriptor (O_NONBLOCK on a pipe, or
// on a terminal's description that it shares with others): a read that
// finds nothing yet answers EAGAIN, which is not the end of the input, so
// the read waits until there is something, as a blocking one would. The
// stream sees the same bytes either way, and the descriptor's flags stay as
// the parent set them. End of input and read errors end the stream.
class DescriptorInput final : public std::streambuf {
public:
  explicit DescriptorInput(int fd) : fd_(fd) {
    setg(buffer_, buffer_, buffer_);
  }
  DescriptorInput(const DescriptorInput &) = delete;
  DescriptorInput &operator=(const DescriptorInput &) = delete;

protected:
  int_type underflow() override {
    if (gptr() < egptr()) {
      return traits_type::to_int_type(*gptr());
    }
    for (;;) {
      const ssize_t got = read(fd_, buffer_, sizeof buffer_);
      if (got > 0) {
        setg(buffer_, buffer_, buffer_ + got);
        return traits_type::to_int_type(*gptr());
      }
      if (got < 0 && errno == EINTR) {
        continue;
      }
      if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
          waitUntilReadable()) {
        continue;
      }
      return traits_type::eof();
    }
  }

private:
  bool waitUntilReadable() const { return waitUntilReady(fd_, POLLIN); }

  int fd_;
  char buffer_[1 << 16];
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

// A descriptor of the closing's own. It never takes 0, 1 or 2: with one of
// the standard streams closed (cmpflags >&-), the next open would take its
// number, and the closing would write its prompt to a signal descriptor or
// wait on it for a key.
class OwnDescriptor {
public:
  OwnDescriptor() = default;
  // Takes over fd, moved above the standard streams; -1 (and fd closed) if
  // no descriptor is free there.
  explicit OwnDescriptor(int fd) {
    if (fd > STDERR_FILENO) {
      fd_ = fd;
    } else if (fd >= 0) {
      fd_ = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
      close(fd);
    }
  }
  ~OwnDescriptor() {
    if (fd_ >= 0) {
      close(fd_);
    }
  }
  OwnDescriptor(OwnDescriptor &&other) noexcept : fd_(other.fd_) {
    other.fd_ = -1;
  }
  OwnDescriptor &operator=(OwnDescriptor &&other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  OwnDescriptor(const OwnDescriptor &) = delete;
  OwnDescriptor &operator=(const OwnDescriptor &) = delete;

  int get() const { return fd_; }

private:
  int fd_ = -1;
};

// A second, non-blocking description of a standard stream, so that no read
// or write of the closing can wait, whatever the terminal's settings: its
// O_NONBLOCK is its own and never reaches the shell that shares the
// standard stream's description. Only terminals and pipes: a file opened
// anew would start at offset 0, and neither files nor /dev/null make a
// write wait. -1 when there is no such twin.
OwnDescriptor nonBlockingTwin(int fd, int access) {
  struct stat about {};
  if (fstat(fd, &about) != 0 ||
      !(S_ISCHR(about.st_mode) || S_ISFIFO(about.st_mode)) ||
      (S_ISCHR(about.st_mode) && isatty(fd) == 0)) {
    return OwnDescriptor();
  }
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  return OwnDescriptor(
      open(path.c_str(), access | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
}

// Whether fd was opened for writing: a read-only standard output drops the
// closing's text rather than have it written through a twin.
bool writable(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  return flags >= 0 &&
         ((flags & O_ACCMODE) == O_WRONLY || (flags & O_ACCMODE) == O_RDWR);
}

// The signals that could end or stop the process while the terminal is in
// one-key mode are held (blocked) for exactly that time, their default
// actions left in place, so that none of them acts before the settings are
// back. No handler ever runs and nothing takes a held signal out of the
// pending set: the signalfd over the held set becomes readable as soon as one
// is pending, every step that could block (a write, the wait for a key)
// waits on that descriptor as well, and acting on the signal means putting
// the settings back and then letting it in, when its default action happens
// as if it had never been held. For a stop that is what keeps a SIGCONT from
// being lost: POSIX discards a pending stop when SIGCONT is generated, so a
// stop followed by a continue, however close behind, never leaves the
// process stopped. Taking the stop out (a handler, sigwait) and raising it
// again after the restore would leave a window in which the continue comes
// first and is lost.
//
// Outside one-key mode (before it, after a stop, in the background, on the
// way out) there is nothing to put back, so nothing is held but SIGCONT:
// a signal that ends or stops the process acts at once, including while
// the kernel keeps a background job stopped for touching the terminal
// (bash's kill %1 sends SIGTERM and then SIGCONT). SIGCONT is held
// throughout, only so that the wait learns that the process was continued
// after a stop it could not see (SIGSTOP); the continuing itself happens
// whether it is held or not. A signal that the parent left ignored or
// blocked is never held, and the parent's mask is never loosened, so nohup
// and the parent's mask keep their meaning.
class HeldSignals {
public:
  HeldSignals() {
    sigemptyset(&held_);
    sigprocmask(SIG_SETMASK, nullptr, &parents_);
    const auto hold = [this](int sig) {
      struct sigaction now {};
      if (sigismember(&parents_, sig) == 0 &&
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
    outside_ = parents_;
    if (holds(SIGCONT)) {
      sigaddset(&outside_, SIGCONT);
    }
    sigprocmask(SIG_SETMASK, &outside_, nullptr);
    fd_ = OwnDescriptor(signalfd(-1, &held_, SFD_NONBLOCK | SFD_CLOEXEC));
  }

  // The parent's mask again: a SIGCONT still pending is simply gone.
  ~HeldSignals() { sigprocmask(SIG_SETMASK, &parents_, nullptr); }

  HeldSignals(const HeldSignals &) = delete;
  HeldSignals &operator=(const HeldSignals &) = delete;

  // Holds every signal that could end or stop the process: from just
  // before the terminal goes into one-key mode.
  void holdAll() const { sigprocmask(SIG_BLOCK, &held_, nullptr); }

  // Holds SIGCONT alone: once the settings are back, or are not ours. A
  // held signal pending now takes its default action here: an ending one
  // ends the process, a stop stops it until SIGCONT (or does nothing when a
  // SIGCONT has come since and discarded it).
  void holdContinueOnly() const {
    sigprocmask(SIG_SETMASK, &outside_, nullptr);
  }

  // Readable while a held signal is pending; -1 if there is no such
  // descriptor (none left to be had), when the closing looks at the pending
  // set at short intervals instead.
  int descriptor() const { return fd_.get(); }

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

  // Takes a pending SIGCONT out of the pending set by letting it in; its
  // continuing is long done.
  void dropContinue() const {
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, SIGCONT);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    sigprocmask(SIG_BLOCK, &only, nullptr);
  }

  // Whether sig waits in the held set rather than acting at once.
  bool holds(int sig) const { return sigismember(&held_, sig) == 1; }

private:
  sigset_t parents_;
  sigset_t outside_;
  sigset_t held_;
  OwnDescriptor fd_;
};

constexpr std::string_view closingPrompt = "Press any key to continue . . . ";

// Without a signal descriptor, the waits wake this often to look at the
// pending set; and in the background, where SIGTTOU cannot stop the process
// (the parent ignored or blocked it), this often to see whether the
// terminal has been handed back.
constexpr int lookAgainMilliseconds = 50;
constexpr int foregroundLookMilliseconds = 250;

// POSIX shells have no "pause", and handing it to /bin/sh would only print an
// error. Instead the same prompt and single-key wait, done here, with the
// terminal's settings always put back, whatever signal comes meanwhile.
class Closing {
public:
  explicit Closing(const termios &saved)
      : saved_(saved), oneKey_(saved),
        keys_(nonBlockingTwin(STDIN_FILENO, O_RDONLY)),
        screen_(writable(STDOUT_FILENO)
                    ? nonBlockingTwin(STDOUT_FILENO, O_WRONLY)
                    : OwnDescriptor()) {
    // No line editing and no echo, so one key press ends the wait at once;
    // no signal keys and no flow control, so Ctrl-C, Ctrl-Z and Ctrl-S count
    // as keys like any other. VMIN and VTIME 0 make a read return at once,
    // with 0 bytes when there is nothing to read: another reader of the same
    // terminal may take the key that woke the wait.
    oneKey_.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    oneKey_.c_iflag &= ~static_cast<tcflag_t>(IXON);
    oneKey_.c_cc[VMIN] = 0;
    oneKey_.c_cc[VTIME] = 0;
  }

  Closing(const Closing &) = delete;
  Closing &operator=(const Closing &) = delete;

  void run() {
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
        if (!inForeground()) {
          if (!waitForForeground()) {
            return;
          }
          continue;
        }
        if (!enterOneKeyMode()) {
          return;
        }
        owed_ = closingPrompt;
        continue;
      }
      switch (waitForKey()) {
      case Woken::byKey:
      case Woken::byTheEnd:
        restoreSettings();
        held_.holdContinueOnly();
        if (lineOpen_) {
          owed_ = "\n";
        }
        keyTaken = true;
        break;
      case Woken::inTheBackground:
        // The settings in force are the shell's now, not ours to put back,
        // and the line the prompt stood on is the shell's too.
        oneKeyMode_ = false;
        lineOpen_ = false;
        owed_ = {};
        held_.holdContinueOnly();
        break;
      case Woken::forNothing:
        break;
      }
    }
  }

private:
  enum class Woken { byKey, byTheEnd, inTheBackground, forNothing };

  // Whether job control keeps the terminal from this process: only when the
  // terminal names another process group as its foreground. Where it is not
  // the controlling terminal (ENOTTY) job control does not apply; a
  // terminal that has hung up answers EIO, and the wait for a key learns
  // that from poll.
  static bool inForeground() {
    const pid_t foreground = tcgetpgrp(STDIN_FILENO);
    return foreground <= 0 || foreground == getpgrp();
  }

  // In the background, with nothing held but SIGCONT, so that a signal that
  // ends the process acts at once. Where the parent left SIGTTOU to its
  // default, a terminal call that changes nothing lets the kernel stop the
  // process as it stops any background job that touches the terminal's
  // settings; the shell continues it with fg, and the call, made again
  // then, goes through. Where the parent ignored or blocked SIGTTOU the
  // kernel would let that call through from the background, so the closing
  // does not touch the terminal at all and looks again a few times a
  // second, sleeping in between. True to look again; false when the
  // terminal refuses (an orphaned process group, which no shell would
  // continue, or a terminal gone), and the closing gives up its wait.
  bool waitForForeground() const {
    if (!held_.holds(SIGTTOU)) {
      // The signal descriptor wakes the wait early for a SIGCONT, which fg
      // sends to a stopped job.
      pollfd continued{held_.descriptor(), POLLIN, 0};
      poll(&continued, 1, foregroundLookMilliseconds);
      return true;
    }
    termios now{};
    return tcgetattr(STDIN_FILENO, &now) == 0 &&
           (tcsetattr(STDIN_FILENO, TCSANOW, &now) == 0 || errno == EINTR);
  }

  bool enterOneKeyMode() {
    // Held from before the change, so that nothing ends or stops the
    // process between the change and the hold.
    held_.holdAll();
    // Keys typed before the prompt appears are not the key it asks for. The
    // flush and the change are two calls rather than TCSAFLUSH, which would
    // first wait for the output to drain, with every signal held.
    tcflush(STDIN_FILENO, TCIFLUSH);
    if (tcsetattr(STDIN_FILENO, TCSANOW, &oneKey_) != 0) {
      held_.holdContinueOnly();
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
  // would throw away what the user is typing at the shell, so the settings
  // are left to the shell, as job-control shells expect. The signals stay
  // held: the caller lets them in once it is done.
  void restoreSettings() {
    if (oneKeyMode_ && inForeground()) {
      tcflush(STDIN_FILENO, TCIFLUSH);
      tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
    }
    oneKeyMode_ = false;
  }

  // Whether the terminal is still in this closing's one-key mode, after a
  // continue: a shell that took the terminal during a stop has changed it.
  bool stillOneKey() const {
    termios now{};
    return inForeground() && tcgetattr(STDIN_FILENO, &now) == 0 &&
           now.c_lflag == oneKey_.c_lflag && now.c_iflag == oneKey_.c_iflag &&
           now.c_cc[VMIN] == 0 && now.c_cc[VTIME] == 0;
  }

  void actOn(int sig) {
    if (sig == SIGCONT) {
      held_.dropContinue();
      if (oneKeyMode_ && !stillOneKey()) {
        // A shell took the terminal meanwhile: neither the settings nor the
        // line are ours.
        oneKeyMode_ = false;
        lineOpen_ = false;
        owed_ = {};
        held_.holdContinueOnly();
      }
      return;
    }
    // An ending signal or a stop: the settings back first, the prompt's
    // line ended if there is room for that now (in the background the
    // screen is the shell's, and the line with it), and then the signal
    // acts, in holdContinueOnly(). After a stop the loop enters one-key
    // mode again and asks once more.
    if (!inForeground()) {
      lineOpen_ = false;
    }
    restoreSettings();
    owed_ = {};
    endLineIfRoom();
    held_.holdContinueOnly();
  }

  // Where the closing writes: its own non-blocking twin of standard output
  // where there is one, standard output itself where a write cannot wait
  // (a file, /dev/null) or cannot work at all (closed or read-only, where it
  // fails and the text is dropped).
  int screen() const {
    return screen_.get() >= 0 ? screen_.get() : STDOUT_FILENO;
  }

  // Writes what the screen is owed, waiting for room as long as no held
  // signal is pending. False when one is: the rest stays owed. A write that
  // fails drops the text unnoticed; a write that takes part of it leaves the
  // rest owed.
  bool writeOwed() {
    const int to = screen();
    while (!owed_.empty()) {
      pollfd fds[2] = {{to, POLLOUT, 0}, {held_.descriptor(), POLLIN, 0}};
      const int ready = poll(fds, 2, waitLimit());
      if (ready < 0 && errno != EINTR) {
        owed_ = {};
        break;
      }
      // The signal descriptor woke the wait, or, without one, the time
      // to look at the pending set came.
      if (held_.next() != 0) {
        return false;
      }
      if (ready <= 0) {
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
    return true;
  }

  // The line end after the prompt, on the way out for a signal: only if
  // there is room for it now, since the signal must not wait for a reader.
  void endLineIfRoom() {
    const int to = screen();
    if (!lineOpen_) {
      return;
    }
    pollfd writable{to, POLLOUT, 0};
    if (poll(&writable, 1, 0) == 1 && (writable.revents & POLLOUT) != 0 &&
        write(to, "\n", 1) == 1) {
      lineOpen_ = false;
    }
  }

  // How long a wait may go on without looking at the pending set again:
  // for ever where the signal descriptor wakes it.
  int waitLimit() const {
    return held_.descriptor() >= 0 ? -1 : lookAgainMilliseconds;
  }

  Woken waitForKey() {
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
    // readable and reads as nothing for good: nobody is left to press a
    // key. This is the one place that learns it.
    if ((fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
      return Woken::byTheEnd;
    }
    if (!inForeground()) {
      return Woken::inTheBackground;
    }
    // Without a twin, standard input itself, and only while the settings
    // are still the closing's, whose VMIN 0 keeps the read from waiting.
    if (keys_.get() < 0 && !stillOneKey()) {
      return Woken::forNothing;
    }
    unsigned char key = 0;
    const ssize_t got = read(from, &key, 1);
    if (got > 0) {
      return Woken::byKey;
    }
    // 0 bytes or EAGAIN: another reader took the key. EIO: the terminal
    // was lost to the background meanwhile; the next pass tells.
    if (got == 0 || errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ||
        errno == EIO) {
      return Woken::forNothing;
    }
    return Woken::byTheEnd;
  }

  HeldSignals held_;
  termios saved_;
  termios oneKey_;
  // The closing's own non-blocking descriptions of the terminal and of
  // standard output, or -1 where there are none.
  OwnDescriptor keys_;
  OwnDescriptor screen_;
  bool oneKeyMode_ = false;
  // Part of the prompt is on screen and its line not yet ended.
  bool lineOpen_ = false;
  // What the screen is still owed: the prompt, or the line end after the key.
  std::string_view owed_;
};

} // namespace

class Console::Platform {
public:
  Platform() : input_(STDIN_FILENO), output_(STDOUT_FILENO) {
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
    standardIn_ = std::cin.rdbuf(&input_);
    standardOut_ = std::cout.rdbuf(&output_);
  }

  ~Platform() {
    std::cout.flush();
    std::cin.rdbuf(standardIn_);
    std::cout.rdbuf(standardOut_);
  }

  Platform(const Platform &) = delete;
  Platform &operator=(const Platform &) = delete;

private:
  DescriptorInput input_;
  DescriptorOutput output_;
  std::streambuf *standardIn_ = nullptr;
  std::streambuf *standardOut_ = nullptr;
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
