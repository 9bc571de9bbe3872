#include "main.h"

#include "report.h"

#include <cstdint>
#include <cstdlib>
#include <iostream>

#if !defined(_WIN32)
#include <cerrno>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <streambuf>
#include <sys/select.h>
#include <termios.h>
#include <unistd.h>
#endif

void runComparisons() {
  // Zero rather than indeterminate: when the input ends or fails before the
  // first operand, the extraction stores nothing, and the first pass must
  // still compare defined values.
  std::uint32_t ui1 = 0;
  std::uint32_t ui2 = 0;
  char ch = '\0';
  char again = 'Y';

  while (again == 'Y' || again == 'y') {
    // No flush here: std::cin is tied to std::cout, so the prompt is flushed
    // by the read that waits for the operands.
    std::cout << "Input two 8 - bit unsigned number operands to compare. \n";
    // The stream is never cleared: after one failed read every later read
    // fails too, and the failed answer read below ends the loop.
    std::cin >> ui1 >> ui2;
    printExamination(ui1, ui2);
    std::cout << "Would you like to continue the comparison? (Y/N) Enter Y(y) "
                 "or N(n)\n"
              << std::flush;
    again = (std::cin >> ch) ? ch : 'N';
  }
}

// The tests drive runComparisons() inside their own process, which has its own
// main and must not end in the closing.
#if !defined(CMPFLAGS_NO_ENTRY_POINT)

namespace {

#if defined(_WIN32)

void pauseBeforeExit() {
  // cmd's own "pause" gives the prompt and the key wait Windows users know.
  // Its result changes nothing: the program ends with 0 either way.
  const int ignored = std::system("pause");
  static_cast<void>(ignored);
}

void runOnStandardStreams() {
  runComparisons();
  pauseBeforeExit();
}

#else

// Standard output straight to its file descriptor: every flush is exactly one
// write(2) of what was inserted since the last one, with no conversion layer
// in between. The dialogue flushes every line, so this is where its time
// goes. A write that fails drops the text and fails the flush, which puts
// the stream in a failed state; nothing is reported.
class DescriptorOutput final : public std::streambuf {
public:
  explicit DescriptorOutput(int fd) : fd_(fd) { resetBuffer(); }
  ~DescriptorOutput() override { writeBuffer(); }
  DescriptorOutput(const DescriptorOutput &) = delete;
  DescriptorOutput &operator=(const DescriptorOutput &) = delete;

protected:
  int_type overflow(int_type c) override {
    if (writeBuffer() != 0) {
      return traits_type::eof();
    }
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }

  std::streamsize xsputn(const char *s, std::streamsize n) override {
    if (n <= epptr() - pptr()) {
      std::memcpy(pptr(), s, static_cast<std::size_t>(n));
      pbump(static_cast<int>(n));
      return n;
    }
    return std::streambuf::xsputn(s, n);
  }

  int sync() override { return writeBuffer(); }

private:
  int writeBuffer() {
    const char *next = pbase();
    while (next < pptr()) {
      const ssize_t written =
          write(fd_, next, static_cast<std::size_t>(pptr() - next));
      if (written < 0 && errno == EINTR) {
        continue;
      }
      if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
          waitUntilWritable()) {
        continue;
      }
      if (written <= 0) {
        resetBuffer();
        return -1;
      }
      next += written;
    }
    resetBuffer();
    return 0;
  }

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

  void resetBuffer() { setp(buffer_, buffer_ + sizeof buffer_); }

  int fd_;
  char buffer_[4096];
};

// Signals that the closing catches while the terminal is in one-key mode:
// every one whose default action ends or stops the process, so that none of
// them can leave the user's terminal without echo and without Ctrl-C.
//
// They stay blocked for the whole closing, and only pselect() lets them in,
// atomically with the start of the wait: one that arrives earlier waits as
// pending and ends that pselect() at once, so none is lost. The handler does
// nothing, and SA_RESETHAND makes the kernel put the default action back as
// it runs; that disposition is then the record of which signal came, with no
// variable for a handler to write. A signal that the parent left ignored is
// not touched, so nohup and background jobs keep their meaning.
class ClosingSignals {
public:
  ClosingSignals() {
    sigemptyset(&caught_);
    sigset_t all;
    sigemptyset(&all);
    forEachSignal([&all](int sig) { sigaddset(&all, sig); });
    sigprocmask(SIG_BLOCK, &all, &original_);
    forEachSignal([this](int sig) {
      struct sigaction now {};
      if (sigaction(sig, nullptr, &now) == 0 &&
          (now.sa_flags & SA_SIGINFO) == 0 && now.sa_handler == SIG_DFL &&
          sigaddset(&caught_, sig) == 0) {
        arm(sig);
      }
    });
  }

  // Default actions back, then the parent's mask: a signal still pending
  // takes effect now, with the terminal already restored.
  ~ClosingSignals() {
    forEachSignal([this](int sig) {
      if (sigismember(&caught_, sig) == 1) {
        std::signal(sig, SIG_DFL);
      }
    });
    sigprocmask(SIG_SETMASK, &original_, nullptr);
  }

  ClosingSignals(const ClosingSignals &) = delete;
  ClosingSignals &operator=(const ClosingSignals &) = delete;

  // The first caught signal whose handler has run, ending signals before
  // stopping ones; 0 when none has come.
  int arrived() const {
    int found = 0;
    forEachSignal([this, &found](int sig) {
      struct sigaction now {};
      if (found == 0 && sigismember(&caught_, sig) == 1 &&
          sigaction(sig, nullptr, &now) == 0 && !isHandler(now)) {
        found = sig;
      }
    });
    return found;
  }

  static bool stops(int sig) {
    bool found = false;
    forEachStopping([sig, &found](int stop) { found = found || stop == sig; });
    return found;
  }

  // Lets sig take its default action, which is already back in place, and
  // arms the handler again if the process lives on (a stop, then SIGCONT).
  void actOn(int sig) {
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    raise(sig);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    sigprocmask(SIG_BLOCK, &only, nullptr);
    arm(sig);
  }

  // Runs a terminal call with SIGTTIN and SIGTTOU let in. A blocked SIGTTOU
  // would let a background process rewrite the terminal settings of the
  // shell that owns it, and a blocked SIGTTIN turns a background read into
  // EIO. Let in, they meet the handler, the call returns EINTR, and the
  // closing stops until it is in the foreground again, as job control means.
  template <typename Call> auto withJobControl(Call call) {
    sigset_t jobControl;
    sigemptyset(&jobControl);
    for (const int sig : {SIGTTIN, SIGTTOU}) {
      if (sigismember(&original_, sig) == 0) {
        sigaddset(&jobControl, sig);
      }
    }
    sigprocmask(SIG_UNBLOCK, &jobControl, nullptr);
    const auto result = call();
    const int callErrno = errno;
    sigprocmask(SIG_BLOCK, &jobControl, nullptr);
    errno = callErrno;
    return result;
  }

  const sigset_t &waitMask() const { return original_; }

private:
  static void doNothing(int) {}

  static bool isHandler(const struct sigaction &action) {
    return (action.sa_flags & SA_SIGINFO) == 0 &&
           action.sa_handler == &ClosingSignals::doNothing;
  }

  template <typename Visit> static void forEachSignal(Visit visit) {
    // Ending ones first: when one of each kind has come, the process ends.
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
      SIGXFSZ,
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
    forEachStopping(visit);
  }

  template <typename Visit> static void forEachStopping(Visit visit) {
    for (const int sig : {SIGTSTP, SIGTTIN, SIGTTOU}) {
      visit(sig);
    }
  }

  void arm(int sig) {
    struct sigaction handler {};
    handler.sa_handler = &ClosingSignals::doNothing;
    // No SA_RESTART: a terminal call that a signal interrupts must return,
    // so that the loop sees the signal.
    handler.sa_flags = SA_RESETHAND;
    sigfillset(&handler.sa_mask);
    sigaction(sig, &handler, nullptr);
  }

  sigset_t original_;
  sigset_t caught_;
};

// POSIX shells have no "pause", and handing it to /bin/sh would only print an
// error. Instead the same prompt and single-key wait, done here; off a
// terminal nobody can press a key, so piped and scripted runs end at once.
void pauseBeforeExit() {
  termios saved{};
  if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved) != 0) {
    return;
  }
  termios oneKey = saved;
  // No line editing and no echo, so one key press ends the wait at once; no
  // signal keys and no flow control, so Ctrl-C, Ctrl-Z and Ctrl-S count as
  // keys like any other and the settings are always put back.
  oneKey.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
  oneKey.c_iflag &= ~static_cast<tcflag_t>(IXON);
  oneKey.c_cc[VMIN] = 1;
  oneKey.c_cc[VTIME] = 0;

  ClosingSignals signals;
  bool oneKeyMode = false;
  // Flushing on the way out discards the rest of a multi-byte key (an arrow
  // key, say), which would otherwise land in the shell.
  const auto restore = [&] {
    if (oneKeyMode) {
      tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
      oneKeyMode = false;
      std::cout << std::endl;
    }
  };
  for (;;) {
    if (const int sig = signals.arrived()) {
      restore();
      // Ends the process, or stops it until SIGCONT, when the loop enters
      // one-key mode again and asks once more.
      signals.actOn(sig);
      if (!ClosingSignals::stops(sig)) {
        return;
      }
      continue;
    }
    if (!oneKeyMode) {
      // TCSAFLUSH drops keys typed before the prompt appears, so only a key
      // pressed after it ends the wait.
      if (signals.withJobControl([&] {
            return tcsetattr(STDIN_FILENO, TCSAFLUSH, &oneKey);
          }) != 0) {
        if (errno == EINTR) {
          continue;
        }
        return;
      }
      oneKeyMode = true;
      std::cout << "Press any key to continue . . . " << std::flush;
      // A job-control signal let in around tcsetattr() has already met the
      // handler, so it must be seen here and not waited for.
      continue;
    }
    fd_set keyboard;
    FD_ZERO(&keyboard);
    FD_SET(STDIN_FILENO, &keyboard);
    if (pselect(STDIN_FILENO + 1, &keyboard, nullptr, nullptr, nullptr,
                &signals.waitMask()) < 0) {
      if (errno == EINTR) {
        continue;
      }
      break;
    }
    unsigned char key = 0;
    const ssize_t got =
        signals.withJobControl([&] { return read(STDIN_FILENO, &key, 1); });
    // Interrupted, or a non-blocking terminal whose key someone else took:
    // the wait goes on. A key, the end of input or an error ends it.
    if (got >= 0 ||
        (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
      break;
    }
  }
  restore();
}

void runOnStandardStreams() {
  // A reader that goes away (cmpflags | head) must not end the run with
  // SIGPIPE: a failed write goes unnoticed and the exit status stays 0.
  std::signal(SIGPIPE, SIG_IGN);
  DescriptorOutput output(STDOUT_FILENO);
  std::streambuf *const standard = std::cout.rdbuf(&output);
  runComparisons();
  pauseBeforeExit();
  // Back to the library's own buffer before this one goes out of scope; exit
  // still flushes std::cout.
  std::cout.rdbuf(standard);
}

#endif

} // namespace

int main() {
  // The program touches the standard streams only through iostreams (the
  // closing reads the terminal itself), so they need not stay in step with C
  // stdio; unsynchronised, std::cin reads in blocks instead of a character
  // at a time through stdio.
  std::ios_base::sync_with_stdio(false);
  runOnStandardStreams();
  std::exit(0);
}
#endif
