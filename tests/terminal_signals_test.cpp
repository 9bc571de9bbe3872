// The program on a real (pseudo-)terminal, signalled while the closing
// waits: every signal that ends a process, signals the parent ignored or
// blocked, a hang-up, stops and continues, each finding the terminal put
// back first.
#include "child_process.h"
#include "sanitizers.h"
#include "terminal_checks.h"
#include "terminal_session.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <ostream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

struct SignalCase {
  std::string name;
  int sig;
};

std::ostream &operator<<(std::ostream &os, const SignalCase &c) {
  return os << "SIG" << c.name;
}

std::string signalName(const ::testing::TestParamInfo<SignalCase> &info) {
  return info.param.name;
}

// Every signal whose default action ends a process, as signal(7) lists them
// for Linux, the real-time ones included: each must find the terminal put
// back first. SIGXFSZ is not among them; the program ignores it. Under
// AddressSanitizer, SIGSEGV, SIGBUS and SIGFPE have the sanitizer's own
// handlers, so they are not the program's to hold there.
std::vector<SignalCase> endingSignals() {
  std::vector<SignalCase> all = {
    {"HUP", SIGHUP},
    {"INT", SIGINT},
    {"QUIT", SIGQUIT},
    {"ILL", SIGILL},
    {"TRAP", SIGTRAP},
    {"ABRT", SIGABRT},
#if !defined(CMPFLAGS_UNDER_ASAN)
    {"BUS", SIGBUS},
    {"FPE", SIGFPE},
    {"SEGV", SIGSEGV},
#endif
    {"USR1", SIGUSR1},
    {"USR2", SIGUSR2},
    {"ALRM", SIGALRM},
    {"TERM", SIGTERM},
    {"XCPU", SIGXCPU},
    {"VTALRM", SIGVTALRM},
    {"PROF", SIGPROF},
    {"SYS", SIGSYS},
    {"POLL", SIGPOLL},
    {"PWR", SIGPWR},
#if defined(SIGSTKFLT)
    {"STKFLT", SIGSTKFLT},
#endif
  };
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) {
    all.push_back({"RTMIN" + std::to_string(sig - SIGRTMIN), sig});
  }
  return all;
}

class EndingSignal : public TerminalSession,
                     public ::testing::WithParamInterface<SignalCase> {};

// A signal from outside (kill, timeout, a closed window) while the closing
// waits: the terminal gets its settings back, the prompt's line is ended,
// and the parent learns the true cause. Sent as soon as the prompt shows,
// so it may well come before the wait has begun.
TEST_P(EndingSignal, RestoresTheTerminalAndEndsByThatSignal) {
  runToTheClosing();
  ASSERT_FALSE(settingsRestored())
      << "the closing should be in one-key mode by now";
  sendSignal(GetParam().sig);
  EXPECT_TRUE(endedBy(finish(), GetParam().sig));
  EXPECT_TRUE(settingsRestored());
  EXPECT_TRUE(screenEndsWith(closedPrompt));
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignal,
                         ::testing::ValuesIn(endingSignals()), signalName);

// What the parent did with a signal before it started the program.
struct ParentsCase {
  std::string name;
  int sig;
  bool blocked; // blocked in the parent's mask; otherwise ignored
};

std::ostream &operator<<(std::ostream &os, const ParentsCase &c) {
  return os << c.name;
}

class ParentsSignal : public TerminalSession,
                      public ::testing::WithParamInterface<ParentsCase> {};

// A signal the parent chose to ignore (nohup, a shell without job control
// for its background jobs) or to block stays so: the wait goes on as if
// nothing had come, and a key ends it as always, with exit status 0.
TEST_P(ParentsSignal, LeavesTheWaitAlone) {
  Launch launch;
  (GetParam().blocked ? launch.blockedSignal : launch.ignoredSignal) =
      GetParam().sig;
  runToTheClosing(launch);
  sendSignal(GetParam().sig);
  EXPECT_TRUE(waitsQuietly(300));
  EXPECT_FALSE(settingsRestored()) << "still in one-key mode";
  type("k");
  EXPECT_TRUE(exitedWithZero(finish()));
  EXPECT_TRUE(settingsRestored());
}

std::vector<ParentsCase> parentsSignals() {
  std::vector<ParentsCase> all;
  const SignalCase signals[] = {
      {"HUP", SIGHUP}, {"INT", SIGINT}, {"TERM", SIGTERM}, {"TSTP", SIGTSTP}};
  for (const bool blocked : {false, true}) {
    for (const SignalCase &s : signals) {
      all.push_back(
          {(blocked ? "blocked_" : "ignored_") + s.name, s.sig, blocked});
    }
  }
  return all;
}

INSTANTIATE_TEST_SUITE_P(Signals, ParentsSignal,
                         ::testing::ValuesIn(parentsSignals()),
                         [](const ::testing::TestParamInfo<ParentsCase> &info) {
                           return info.param.name;
                         });

class HungUpTerminal : public TerminalSession,
                       public ::testing::WithParamInterface<Session> {};

// Under nohup the window is closed: the terminal hangs up while the closing
// waits. Nobody can press a key any more, so the wait ends, at once, and the
// program exits with 0; whether the terminal was its controlling terminal or
// only its standard input. A hung-up terminal stays readable, reads as
// nothing and answers every other call with EIO, which the foreground check
// takes as no job control at all. So each case guards one path of its own:
// as standard input only, poll's report of the hang-up (a pseudo-terminal
// reports POLLHUP and POLLERR together, and either serves), without which
// the closing would go on reading nothing until the deadline here; as
// the controlling terminal, the SIGCONT that the kernel sends with the
// (ignored) SIGHUP, after which the terminal refuses the closing's settings.
TEST_P(HungUpTerminal, EndsTheWaitUnderNohup) {
  Launch launch;
  launch.ignoredSignal = SIGHUP;
  launch.session = GetParam();
  runToTheClosing(launch);
  hangUp();
  EXPECT_TRUE(exitedWithZero(finish()));
}

INSTANTIATE_TEST_SUITE_P(Sessions, HungUpTerminal,
                         ::testing::Values(Session::controllingTerminal,
                                           Session::ownProcessGroup),
                         [](const ::testing::TestParamInfo<Session> &info) {
                           return info.param == Session::controllingTerminal
                                      ? "controlling_terminal"
                                      : "standard_input_only";
                         });

class StoppingSignal : public TerminalSession,
                       public ::testing::WithParamInterface<SignalCase> {};

// A stop from outside: while stopped the terminal is the shell's again and
// the prompt's line is ended; on SIGCONT the closing asks once more on a
// line of its own and takes a single key as before. Twice, so that the stop
// is held again after the first.
TEST_P(StoppingSignal, RestoresWhileStoppedAndWaitsForAKeyOnContinue) {
  runToTheClosing(Session::ownProcessGroup);
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(stopWith(GetParam().sig)) << "round " << round;
    EXPECT_TRUE(settingsRestored()) << "round " << round;
    ASSERT_TRUE(catchUp());
    EXPECT_TRUE(screenEndsWith(closedPrompt)) << "round " << round;
    sendSignal(SIGCONT);
    ASSERT_TRUE(waitForScreen(closingPrompt));
    EXPECT_TRUE(waitsQuietly(300));
    EXPECT_TRUE(screenEndsWith(closedPrompt + closingPrompt))
        << "round " << round;
    EXPECT_FALSE(settingsRestored()) << "back in one-key mode";
  }
  type("k");
  EXPECT_EQ(finish(), 0);
  EXPECT_TRUE(screenEndsWith(closedPrompt + closedPrompt))
      << "the key is not echoed";
  EXPECT_TRUE(settingsRestored());
}

INSTANTIATE_TEST_SUITE_P(Signals, StoppingSignal,
                         ::testing::Values(SignalCase{"TSTP", SIGTSTP},
                                           SignalCase{"TTIN", SIGTTIN},
                                           SignalCase{"TTOU", SIGTTOU}),
                         signalName);

// Signals that end nothing leave the wait as it is, without spinning; a
// continue writes the prompt again where it stands, a carriage return
// before it, which leaves the screen as it was.
TEST_F(TerminalSession, WindowChangeAndContinueLeaveTheWaitAlone) {
  runToTheClosing(Session::ownProcessGroup);
  const long ticksBefore = cpuTicks();
  sendSignal(SIGWINCH);
  sendSignal(SIGCONT);
  ASSERT_TRUE(waitForScreen("\r" + std::string(closingPrompt)));
  EXPECT_TRUE(
      screenEndsWith(std::string(closingPrompt) + "\r" + closingPrompt));
  EXPECT_TRUE(waitsQuietly(500));
  EXPECT_LE(cpuTicks() - ticksBefore, 5) << "the wait is spinning";
  EXPECT_FALSE(settingsRestored());
  type("k");
  EXPECT_EQ(finish(), 0);
  EXPECT_TRUE(settingsRestored());
}

// SIGSTOP cannot be held, so while it stops the closing the terminal stays
// in one-key mode: a shell that reads it then (dash does not put its own
// settings back) must wait for a key, as with any terminal, rather than
// read nothing and take that for the end of its input.
TEST_F(TerminalSession, StoppedBySigstopTheTerminalStillWaitsForAKey) {
  runToTheClosing(Session::ownProcessGroup);
  ASSERT_TRUE(stopWith(SIGSTOP));
  const int slave = this->slave();
  const pid_t reader = fork();
  ASSERT_GE(reader, 0);
  if (reader == 0) {
    unsigned char key = 0;
    _exit(read(slave, &key, 1) == 1 ? 0 : 1);
  }
  ASSERT_TRUE(awaitAsleepIn(reader, {SYS_read}))
      << "a read of the terminal did not wait for a key";
  type("x");
  const int status = awaitExit(reader, 10000);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the reader: status " << status;
  // Continued, the closing waits on: the settings are still its own.
  sendSignal(SIGCONT);
  ASSERT_TRUE(awaitAsleepInPoll());
  type("k");
  EXPECT_TRUE(exitedWithZero(finish()));
  EXPECT_TRUE(settingsRestored());
}

// A signal before any of the prompt is on screen: there is no line to end,
// so nothing is written after the dialogue.
TEST_F(TerminalSession, ASignalBeforeThePromptWritesNoLineEnd) {
  Launch launch;
  launch.session = Session::ownProcessGroup;
  launch.pausedCall = PausedCall::tcsetattr;
  ASSERT_NO_FATAL_FAILURE(runToTheAnswer(launch));
  ASSERT_TRUE(waitForScreen("n\r\n")); // the terminal's echo
  ASSERT_TRUE(awaitPausedCall());
  sendSignal(SIGTERM); // held from before the change: it acts after it
  resumePausedCall();
  ASSERT_TRUE(awaitPausedCall()); // the settings put back
  resumePausedCall();
  EXPECT_TRUE(endedBy(finish(), SIGTERM));
  EXPECT_TRUE(settingsRestored());
  EXPECT_TRUE(screenEndsWith("Enter Y(y) or N(n)\r\nn\r\n"));
}

} // namespace
