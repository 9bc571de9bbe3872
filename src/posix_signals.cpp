#include "posix_signals.h"

#include <sys/signalfd.h>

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

} // namespace

HeldSignals::HeldSignals() {
  sigemptyset(&held_);
  sigprocmask(SIG_SETMASK, nullptr, &parents_);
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
  fd_ = OwnDescriptor(signalfd(-1, &held_, SFD_NONBLOCK | SFD_CLOEXEC));
}

HeldSignals::~HeldSignals() { sigprocmask(SIG_SETMASK, &parents_, nullptr); }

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
    if (found == 0 && holds(sig) && sigismember(&pending, sig) == 1) {
      found = sig;
    }
  });
  return found;
}

void HeldSignals::dropContinue() const {
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, SIGCONT);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  sigprocmask(SIG_BLOCK, &only, nullptr);
}

} // namespace posixconsole
