#include "posix_signals.h"

#include <cerrno>
#include <ctime>

#include <sys/signalfd.h>
#include <unistd.h>

namespace posixconsole {

namespace {

// Every signal the closing may hold, in the order it acts on them when
// several are pending: those whose default action ends the process, then
// the stops, then SIGCONT. SIGXFSZ is not among them: the console ignores
// it for the whole run.
template <typename Visit> void forEachHoldable(Visit visit) {
  const int inOrder[] = {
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
  for (const int sig : inOrder) {
    visit(sig);
  }
#if defined(SIGRTMIN) && defined(SIGRTMAX)
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) {
    visit(sig);
  }
#endif
  for (const int sig : {SIGTSTP, SIGTTIN, SIGTTOU, SIGCONT}) {
    visit(sig);
  }
}

// For the one terminal call during which SIGTTOU is let in: the kernel's
// SIGTTOU to a background process then interrupts the call instead of
// stopping the process. It does nothing, so it needs nothing to remember.
void interruptTheCall(int) {}

} // namespace

HeldSignals::HeldSignals() : namespaceInit_(getpid() == 1) {
  sigemptyset(&held_);
  sigprocmask(SIG_SETMASK, nullptr, &parents_);
  // Ignoring SIGCONT and leaving it to its default do the same: the process
  // is continued either way, and nothing else happens. Its default lets the
  // closing learn of a continue the parent would have hidden from it.
  struct sigaction continued {};
  sigaction(SIGCONT, nullptr, &continued);
  parentIgnoredContinue_ =
      (continued.sa_flags & SA_SIGINFO) == 0 && continued.sa_handler == SIG_IGN;
  if (parentIgnoredContinue_) {
    std::signal(SIGCONT, SIG_DFL);
  }
  forEachHoldable([this](int sig) {
    struct sigaction now {};
    if (sigismember(&parents_, sig) == 0 &&
        sigaction(sig, nullptr, &now) == 0 &&
        (now.sa_flags & SA_SIGINFO) == 0 && now.sa_handler == SIG_DFL) {
      sigaddset(&held_, sig);
    }
  });
  outside_ = parents_;
  if (holds(SIGCONT)) {
    sigaddset(&outside_, SIGCONT);
  }
  sigprocmask(SIG_SETMASK, &outside_, nullptr);
  // A SIGCONT the parent blocked is never let in, but it is pending when
  // the process was continued, and the waits learn of it as of a held one.
  sigset_t watched = held_;
  continueWatched_ = holds(SIGCONT) || sigismember(&parents_, SIGCONT) == 1;
  if (continueWatched_) {
    sigaddset(&watched, SIGCONT);
  }
  fd_ = OwnDescriptor(signalfd(-1, &watched, SFD_NONBLOCK | SFD_CLOEXEC));
}

HeldSignals::~HeldSignals() {
  sigprocmask(SIG_SETMASK, &parents_, nullptr);
  if (parentIgnoredContinue_) {
    std::signal(SIGCONT, SIG_IGN);
  }
}

void HeldSignals::holdAll() const { sigprocmask(SIG_BLOCK, &held_, nullptr); }

void HeldSignals::letInAllButContinue() const {
  sigprocmask(SIG_SETMASK, &outside_, nullptr);
}

int HeldSignals::next() const {
  sigset_t pending;
  sigemptyset(&pending);
  sigpending(&pending);
  int found = 0;
  forEachHoldable([&](int sig) {
    const bool watched = holds(sig) || (sig == SIGCONT && continueWatched_);
    if (found == 0 && watched && sigismember(&pending, sig) == 1) {
      found = sig;
    }
  });
  return found;
}

void HeldSignals::dropContinue() const {
  // Taken, not let in: the parent's mask stays as it is.
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, SIGCONT);
  const timespec now{0, 0};
  while (sigtimedwait(&only, nullptr, &now) < 0 && errno == EINTR) {
  }
}

bool HeldSignals::callInFront(const std::function<bool()> &call) const {
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, SIGTTOU);
  sigset_t pending;
  sigemptyset(&pending);
  sigpending(&pending);
  const bool continuedBefore = sigismember(&pending, SIGCONT) == 1;
  // Let in while pending, it would go to the handler at once, and the
  // kernel's own would still be needed to interrupt the call.
  const timespec now{0, 0};
  bool ttouTaken = false;
  if (sigismember(&pending, SIGTTOU) == 1) {
    int taken = -1;
    while ((taken = sigtimedwait(&only, nullptr, &now)) < 0 && errno == EINTR) {
    }
    ttouTaken = taken == SIGTTOU;
  }
  struct sigaction interrupting {};
  interrupting.sa_handler = interruptTheCall;
  sigemptyset(&interrupting.sa_mask);
  interrupting.sa_flags = 0; // no SA_RESTART: the call fails with EINTR
  struct sigaction before {};
  sigaction(SIGTTOU, &interrupting, &before);
  sigset_t mask;
  sigprocmask(SIG_UNBLOCK, &only, &mask);
  errno = 0;
  const bool done = call();
  const bool interrupted = !done && errno == EINTR;
  sigprocmask(SIG_SETMASK, &mask, nullptr);
  sigaction(SIGTTOU, &before, nullptr);
  if (ttouTaken) {
    sigpending(&pending);
    if (continuedBefore || sigismember(&pending, SIGCONT) == 0) {
      raise(SIGTTOU);
    }
  }
  return !interrupted;
}

} // namespace posixconsole
