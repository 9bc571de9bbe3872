// The signals that could end or stop the process while the terminal is in
// the closing's one-key mode. Linux: the wait on them is a signalfd.
#ifndef CMPFLAGS_POSIX_SIGNALS_H
#define CMPFLAGS_POSIX_SIGNALS_H

#include "posix_own_descriptors.h"

#include <csignal>
#include <functional>

namespace posixconsole {

// While the terminal is in one-key mode, every signal that could end or stop
// the process is held (blocked), its default action left in place, so that
// none of them acts before the settings are back. No handler runs for them
// and nothing takes a held signal out of the pending set: the signalfd over the
// held set becomes readable as soon as one is pending, every step that could
// block (a write, the wait for a key) waits on that descriptor as well, and
// acting on the signal means putting the settings back and then letting it
// in, when its default action happens as if it had never been held. For a
// stop that is what keeps a SIGCONT from being lost: POSIX discards a
// pending stop when SIGCONT is generated, so a stop followed by a continue,
// however close behind, never leaves the process stopped. Taking the stop
// out (a handler, sigwait) and raising it again after the restore would
// leave a window in which the continue comes first and is lost.
//
// Outside one-key mode (before it, after a stop, in the background, on the
// way out) there is nothing to put back, so nothing is held but SIGCONT: a
// signal that ends or stops the process acts at once, including while the
// kernel keeps a background job stopped for touching the terminal (bash's
// kill %1 sends SIGTERM and then SIGCONT). SIGCONT is held throughout, only
// so that the wait learns that the process was continued after a stop it
// could not see (SIGSTOP); the continuing itself happens whether it is held
// or not. A signal that the parent left ignored or blocked is never held,
// and the parent's mask is never loosened, so nohup and the parent's mask
// keep their meaning; only SIGCONT, for which ignoring it and its default
// are the same, is watched whatever the parent did with it.
//
// A terminal call that must not be made from the background is made with
// SIGTTOU let in and caught, so that the kernel's own background check and
// the call are one step (callInFront). That is the one place where the
// parent's choice for a signal is set aside, for the call's duration only:
// a SIGTTOU the parent ignored or blocked would let the call through from
// the background.
class HeldSignals {
public:
  HeldSignals();
  // The parent's mask again: a SIGCONT still pending is simply gone.
  ~HeldSignals();
  HeldSignals(const HeldSignals &) = delete;
  HeldSignals &operator=(const HeldSignals &) = delete;

  // Holds every signal that could end or stop the process: from just
  // before the terminal goes into one-key mode.
  void holdAll() const;

  // Lets in everything but SIGCONT again, once the settings are back or
  // are not ours. A held signal pending now takes its default action here:
  // an ending one ends the process, a stop stops it until SIGCONT (or does
  // nothing when a SIGCONT has come since and discarded it).
  void letInAllButContinue() const;

  // Readable while a held signal is pending; -1 if there is no such
  // descriptor (none left to be had), when the closing looks at the pending
  // set at short intervals instead.
  int descriptor() const { return fd_.get(); }

  // The held signal to act on next: an ending one before a stop, a stop
  // before SIGCONT; 0 when none is pending.
  int next() const;

  // Takes a pending SIGCONT out of the pending set; its continuing is long
  // done.
  void dropContinue() const;

  // Makes `call`, a terminal call that returns false with errno set when it
  // fails, with SIGTTOU let in and a handler that does nothing, whatever
  // the parent chose for it: from the background the kernel's SIGTTOU then
  // interrupts the call before it changes anything (false) instead of
  // letting it through, as it would with SIGTTOU blocked or ignored, or
  // stopping the process with every other signal held. A SIGTTOU already
  // pending (the closing may be acting on it) is taken out for the call and
  // made pending again after it, unless a SIGCONT came meanwhile, which
  // would have discarded it. True when the call was made in front (whether
  // or not it worked). What is left: a SIGTTOU sent from outside during the
  // call, itself too quick to wait, is taken for the kernel's and lost; and
  // where a SIGCONT was already pending, a second one during the call is
  // not told from it, so the stop is kept.
  bool callInFront(const std::function<bool()> &call) const;

  // Whether sig, left to its default, stops or ends this process: not
  // where the parent ignored or blocked it, nor in the first process of a
  // pid namespace (unshare -p -f), which the kernel spares every signal but
  // SIGKILL and SIGSTOP that it has no handler for.
  bool actsOnThisProcess(int sig) const {
    return holds(sig) && !namespaceInit_;
  }

  // Whether sig waits in the held set rather than acting at once.
  bool holds(int sig) const { return sigismember(&held_, sig) == 1; }

private:
  sigset_t parents_;
  sigset_t outside_;
  sigset_t held_;
  // SIGCONT, held or left blocked by the parent, is looked for.
  bool continueWatched_ = false;
  bool parentIgnoredContinue_ = false;
  bool namespaceInit_ = false;
  OwnDescriptor fd_;
};

} // namespace posixconsole

#endif
