// The program on a real (pseudo-)terminal: what the person at the keyboard
// sees before each wait, the single-key closing, and the terminal's settings
// afterwards, whatever comes meanwhile: signals, stops, a shell that takes
// the terminal away, other readers, odd standard streams.
#include "child_process.h"
#include "sanitizers.h"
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

const std::string closingPrompt = "Press any key to continue . . . ";
// The prompt, its line ended, as a terminal with output processing shows it.
const std::string closedPrompt = closingPrompt + "\r\n";

// How often the closing's waits look again by themselves: without a signal
// descriptor at the pending set, and in the background where SIGTTOU
// cannot stop it at who is in front.
constexpr int pendingSetLooksPerSecond = 20;
constexpr int foregroundLooksPerSecond = 4;

::testing::AssertionResult endedBy(int status, int sig) {
  if (WIFSIGNALED(status) && WTERMSIG(status) == sig) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << "expected an end by signal " << sig << ", got status " << status;
}

::testing::AssertionResult exitedWithZero(int status) {
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "status " << status;
}

// Each wait is preceded by what it waits for: the prompt before the
// operands, the question before the answer.
TEST_F(TerminalSession, PromptAndQuestionAreOnScreenBeforeEachWait) {
  start();
  ASSERT_TRUE(waitForScreen(
      "Input two 8 - bit unsigned number operands to compare. \r\n"));
  EXPECT_TRUE(waitsQuietly(200));
  type("3 5\n");
  ASSERT_TRUE(waitForScreen("The fist operand 3 != the second operand 5\r\n"
                            "Would you like to continue the comparison? "
                            "(Y/N) Enter Y(y) or N(n)\r\n"));
  EXPECT_TRUE(waitsQuietly(200));
  type("y\n");
  ASSERT_TRUE(waitForScreen(
      "Input two 8 - bit unsigned number operands to compare. \r\n"));
  type("7\n");
  ASSERT_TRUE(waitForScreen("7\r\n")); // the terminal's echo
  EXPECT_TRUE(waitsQuietly(200)) << "the second operand is still to come";
  type("7\n");
  ASSERT_TRUE(waitForScreen("The zero bit is set (Z = 1)\r\n"));
  ASSERT_TRUE(waitForScreen("Enter Y(y) or N(n)\r\n"));
  type("n\n");
  ASSERT_TRUE(waitForScreen(closingPrompt));
  type("q");
  EXPECT_EQ(finish(), 0);
}

// A parent that leaves the terminal's description non-blocking: a read that
// finds nothing typed yet is not the end of the input. The dialogue waits
// for the keys as on any terminal, and the description keeps its flags.
TEST_F(TerminalSession, NonBlockingInputWaitsForTheKeys) {
  Launch launch;
  launch.nonBlockingInput = true;
  start(launch);
  ASSERT_TRUE(waitForScreen("compare. \r\n"));
  EXPECT_TRUE(waitsQuietly(300)) << "the operands are still to come";
  type("3");
  ASSERT_TRUE(waitForScreen("3")); // the terminal's echo
  EXPECT_TRUE(waitsQuietly(100));
  type(" 5\n");
  ASSERT_TRUE(waitForScreen("The fist operand 3 < the second operand 5\r\n"));
  ASSERT_TRUE(waitForScreen("Enter Y(y) or N(n)\r\n"));
  EXPECT_TRUE(waitsQuietly(300)) << "the answer is still to come";
  type("y\n7 7\n");
  ASSERT_TRUE(waitForScreen("The fist operand 7 = the second operand 7\r\n"));
  ASSERT_TRUE(waitForScreen("Enter Y(y) or N(n)\r\n"));
  type("n\n");
  ASSERT_TRUE(waitForScreen(closingPrompt));
  EXPECT_TRUE(waitsQuietly(300));
  type("k");
  EXPECT_TRUE(exitedWithZero(finish()));
  EXPECT_TRUE(settingsRestored());
  EXPECT_NE(sharedInputFlags() & O_NONBLOCK, 0)
      << "the shared description is no longer non-blocking";
}

struct KeyCase {
  const char *name;
  const char *keys;
};

std::ostream &operator<<(std::ostream &os, const KeyCase &c) {
  return os << c.name;
}

class ClosingKey : public TerminalSession,
                   public ::testing::WithParamInterface<KeyCase> {};

// One key, whatever it is, ends the wait; signal and flow-control keys are
// keys here, and what is left of a multi-byte key does not reach the shell.
TEST_P(ClosingKey, EndsTheWaitAndRestoresTheTerminal) {
  runToTheClosing();
  EXPECT_TRUE(waitsQuietly(300)) << "the closing must wait for a key";
  type(GetParam().keys);
  EXPECT_TRUE(exitedWithZero(finish()));
  EXPECT_TRUE(screenEndsWith(closedPrompt))
      << "the key is not echoed and the line is ended";
  EXPECT_TRUE(settingsRestored());
  EXPECT_EQ(unreadInput(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Keys, ClosingKey,
    ::testing::Values(KeyCase{"letter", "x"}, KeyCase{"space", " "},
                      KeyCase{"enter", "\r"}, KeyCase{"ctrl_c", "\x03"},
                      KeyCase{"ctrl_z", "\x1a"},
                      KeyCase{"ctrl_backslash", "\x1c"},
                      KeyCase{"ctrl_s", "\x13"}, KeyCase{"ctrl_d", "\x04"},
                      KeyCase{"up_arrow", "\x1b[A"}),
    [](const ::testing::TestParamInfo<KeyCase> &info) {
      return std::string(info.param.name);
    });

// Settings that differ from a terminal's defaults come back as they were,
// not as some idea of normal.
TEST_F(TerminalSession, UnusualSettingsAreRestoredExactly) {
  termios unusual{};
  cfmakeraw(&unusual);
  unusual.c_lflag |= ICANON | ISIG | ECHOE;
  unusual.c_oflag |= OPOST | ONLCR;
  unusual.c_iflag |= ICRNL;
  unusual.c_cc[VMIN] = 3;
  unusual.c_cc[VTIME] = 7;
  unusual.c_cc[VERASE] = 0x08;
  cfsetispeed(&unusual, B9600);
  cfsetospeed(&unusual, B9600);
  Launch launch;
  launch.initial = &unusual;
  start(launch);
  ASSERT_TRUE(waitForScreen("compare. \r\n"));
  type("1 2\n");
  ASSERT_TRUE(waitForScreen("Enter Y(y) or N(n)\r\n"));
  type("n\n");
  ASSERT_TRUE(waitForScreen(closingPrompt));
  type("k");
  EXPECT_EQ(finish(), 0);
  EXPECT_TRUE(settingsRestored());
}

// Keys typed ahead, before the closing prompt was on screen, are not the key
// the prompt asks for.
TEST_F(TerminalSession, KeysTypedBeforeTheClosingPromptDoNotEndTheWait) {
  start();
  ASSERT_TRUE(waitForScreen("compare. \r\n"));
  type("3 5\n");
  ASSERT_TRUE(waitForScreen("Enter Y(y) or N(n)\r\n"));
  type("n\nx"); // the answer and a stray key in one go
  ASSERT_TRUE(waitForScreen(closingPrompt));
  EXPECT_TRUE(waitsQuietly(300)) << "the key typed ahead ended the wait";
  type("k");
  EXPECT_EQ(finish(), 0);
  EXPECT_TRUE(settingsRestored());
}

// A terminal that takes a few bytes of each write, as one with little room
// left does: the rest of every line, the closing's prompt and its line end
// included, follows, and nothing is shown twice.
TEST_F(TerminalSession, PartialWritesLoseNothing) {
  Launch launch;
  launch.bytesPerWrite = 3;
  runToTheClosing(launch);
  EXPECT_TRUE(waitsQuietly(300));
  type("k");
  EXPECT_TRUE(exitedWithZero(finish()));
  EXPECT_TRUE(screenEndsWith("Enter Y(y) or N(n)\r\nn\r\n" + closedPrompt));
  EXPECT_TRUE(settingsRestored());
}

TEST_F(TerminalSession, PartialWritesOfThePromptEndItsLineOnASignal) {
  Launch launch;
  launch.bytesPerWrite = 3;
  runToTheClosing(launch);
  sendSignal(SIGTERM);
  EXPECT_TRUE(endedBy(finish(), SIGTERM));
  EXPECT_TRUE(screenEndsWith("n\r\n" + closedPrompt));
  EXPECT_TRUE(settingsRestored());
}

// Standard output that the closing cannot write to: its text is dropped, and
// one key still ends the wait, with the settings put back. Nothing of the
// dialogue shows, so the keys go in ahead.
class UnwritableOutput : public TerminalSession,
                         public ::testing::WithParamInterface<Output> {};

TEST_P(UnwritableOutput, StillEndsTheWaitOnAKey) {
  Launch launch;
  launch.output = GetParam();
  start(launch);
  type("3 5\nn\n");
  ASSERT_TRUE(awaitOneKeyMode());
  ASSERT_TRUE(waitForScreen("3 5\r\nn\r\n")); // the terminal's echo
  EXPECT_TRUE(waitsQuietly(300)) << "the closing must wait for a key";
  type("k");
  EXPECT_TRUE(exitedWithZero(finish()));
  EXPECT_TRUE(settingsRestored());
  EXPECT_EQ(screen().find(closingPrompt), std::string::npos)
      << "the prompt went to the terminal through a descriptor of its own";
}

INSTANTIATE_TEST_SUITE_P(Outputs, UnwritableOutput,
                         ::testing::Values(Output::closed,
                                           Output::readOnlyTerminal),
                         [](const ::testing::TestParamInfo<Output> &info) {
                           return info.param == Output::closed ? "closed"
                                                               : "read_only";
                         });

// With no descriptor left to open, the closing has no signal descriptor and
// no second description of the terminal: it still asks, waits for one key,
// and puts the settings back before a signal acts.
class NoDescriptorsLeft : public TerminalSession,
                          public ::testing::WithParamInterface<bool> {};

TEST_P(NoDescriptorsLeft, TheClosingStillAsksAndWaits) {
  const bool bySignal = GetParam();
  start();
  ASSERT_TRUE(waitForScreen("compare. "));
  ASSERT_TRUE(limitDescriptors(3));
  type("3 5\n");
  ASSERT_TRUE(waitForScreen("Enter Y(y) or N(n)"));
  type("n\n");
  ASSERT_TRUE(waitForScreen(closingPrompt));
  EXPECT_TRUE(waitsQuietly(600, pendingSetLooksPerSecond))
      << "the closing must wait for a key, looking at the pending set";
  EXPECT_FALSE(settingsRestored()) << "the closing should be in one-key mode";
  if (bySignal) {
    sendSignal(SIGTERM);
    EXPECT_TRUE(endedBy(finish(), SIGTERM));
  } else {
    type("k");
    EXPECT_TRUE(exitedWithZero(finish()));
  }
  EXPECT_TRUE(screenEndsWith(closedPrompt));
  EXPECT_TRUE(settingsRestored());
}

// Not under the sanitizers: their runtime needs descriptors of its own (a
// pipe, to probe memory before it reports), and without them it reports
// faults that are not there.
#if !defined(CMPFLAGS_UNDER_ASAN)
INSTANTIATE_TEST_SUITE_P(Endings, NoDescriptorsLeft, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) {
                           return info.param ? "by_SIGTERM" : "by_a_key";
                         });
#else
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(NoDescriptorsLeft);
#endif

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

// The closing asks for a key when a person can press one: standard input is
// what counts, wherever the output goes (cmpflags | tee log).
TEST_F(TerminalSession, WaitsWhenOnlyStandardInputIsATerminal) {
  Launch launch;
  launch.output = Output::capture;
  runToTheClosing(launch);
  EXPECT_TRUE(waitsQuietly(300)) << "the closing must wait for a key";
  type("k");
  EXPECT_EQ(finish(), 0);
  EXPECT_TRUE(screenEndsWith(closingPrompt + "\n"));
  EXPECT_TRUE(settingsRestored());
}

struct BlockedCase {
  std::string name;
  Output output;
  int sig;
};

std::ostream &operator<<(std::ostream &os, const BlockedCase &c) {
  return os << c.name;
}

// The dialogue up to the closing with its output full, as a reader that
// has stopped reading leaves it: the terminal in one-key mode, the program
// asleep at the prompt's write, which cannot go through.
class FullOutput : public TerminalSession {
protected:
  void runToAFullPrompt(const Launch &launch) {
    start(launch);
    ASSERT_TRUE(waitForScreen("compare. "));
    type("3 5\n");
    ASSERT_TRUE(
        waitForScreen(std::string("Enter Y(y) or N(n)") +
                      (launch.output == Output::capture ? "\n" : "\r\n")));
    ASSERT_TRUE(fillOutput());
    type("n\n");
    ASSERT_TRUE(awaitOneKeyMode());
    ASSERT_TRUE(awaitAsleepInPoll());
  }
};

class BlockedOutput : public FullOutput,
                      public ::testing::WithParamInterface<BlockedCase> {};

// Nobody reads the output, so the closing's prompt cannot be written: a
// signal must still act at once, with the terminal put back first, and
// never wait for a reader. After a stop and SIGCONT, once the output is
// read again, the closing asks and waits as before.
TEST_P(BlockedOutput, DoesNotMakeASignalWait) {
  const BlockedCase &c = GetParam();
  Launch launch;
  launch.output = c.output;
  launch.session = c.sig == SIGTERM ? Session::controllingTerminal
                                    : Session::ownProcessGroup;
  ASSERT_NO_FATAL_FAILURE(runToAFullPrompt(launch));
  if (c.sig == SIGTERM) {
    sendSignal(SIGTERM);
    EXPECT_TRUE(endedBy(finish(), SIGTERM));
    EXPECT_TRUE(settingsRestored());
    return;
  }
  ASSERT_TRUE(stopWith(c.sig));
  EXPECT_TRUE(settingsRestored());
  ASSERT_TRUE(catchUp()); // what was filled in, read at last
  sendSignal(SIGCONT);
  ASSERT_TRUE(waitForScreen(closingPrompt));
  EXPECT_TRUE(waitsQuietly(300));
  type("k");
  EXPECT_EQ(finish(), 0);
  EXPECT_TRUE(settingsRestored());
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, BlockedOutput,
    ::testing::Values(BlockedCase{"pipe_TERM", Output::capture, SIGTERM},
                      BlockedCase{"terminal_TERM", Output::terminal, SIGTERM},
                      BlockedCase{"pipe_TSTP", Output::capture, SIGTSTP},
                      BlockedCase{"terminal_TSTP", Output::terminal, SIGTSTP}),
    [](const ::testing::TestParamInfo<BlockedCase> &info) {
      return info.param.name;
    });

struct CompetingCase {
  std::string name;
  // The other reader puts the terminal in its own raw mode first (VMIN 1,
  // as a pager or an editor does), so that a read that finds nothing would
  // wait for the next key; otherwise it reads with the closing's settings.
  bool ownRawMode;
};

std::ostream &operator<<(std::ostream &os, const CompetingCase &c) {
  return os << c.name;
}

std::vector<CompetingCase> competingRounds() {
  std::vector<CompetingCase> all;
  for (int round = 0; round < 5; ++round) {
    all.push_back({"shared_settings_" + std::to_string(round), false});
    all.push_back({"own_raw_mode_" + std::to_string(round), true});
  }
  return all;
}

class CompetingReader : public TerminalSession,
                        public ::testing::WithParamInterface<CompetingCase> {
protected:
  // The other reader: its own non-blocking description of the terminal, so
  // that it never blocks in a read. It says when it is set up (its settings
  // in place) by closing the write end of `ready` after a byte, waits until
  // it has taken a key and exits with 0, or until the test kills it; it
  // exits with 2 when it could not set itself up.
  pid_t startReader(int &ready) {
    const std::string path = terminalPath();
    const bool ownRawMode = GetParam().ownRawMode;
    int handshake[2];
    if (pipe2(handshake, O_CLOEXEC) != 0) {
      return -1;
    }
    const pid_t reader = fork();
    if (reader != 0) {
      close(handshake[1]);
      ready = handshake[0];
      return reader;
    }
    // Only async-signal-safe calls from here on.
    close(handshake[0]);
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
      _exit(2);
    }
    if (ownRawMode) {
      termios raw{};
      if (tcgetattr(fd, &raw) != 0) {
        _exit(2);
      }
      cfmakeraw(&raw);
      raw.c_cc[VMIN] = 1;
      raw.c_cc[VTIME] = 0;
      if (tcsetattr(fd, TCSANOW, &raw) != 0) {
        _exit(2);
      }
    }
    if (write(handshake[1], "r", 1) != 1) {
      _exit(2);
    }
    close(handshake[1]);
    for (;;) {
      pollfd readable{fd, POLLIN, 0};
      unsigned char key = 0;
      if (poll(&readable, 1, -1) == 1 && read(fd, &key, 1) == 1) {
        _exit(0);
      }
    }
  }
};

// Another process reads the same terminal (cmpflags | less, a job of the
// shell) and may take the key that woke the wait. If the other reader took
// it, the key was not the closing's: the closing goes on waiting, and a
// signal still acts at once rather than wait for another key, whatever
// settings the other reader put in place. Repeated, because which of the two
// readers wins is up to the scheduler; each round checks the outcome that
// its winner calls for. The key is typed only once the other reader is set
// up, so that whatever it does to the settings comes before the key.
TEST_P(CompetingReader, TheClosingWaitsOnAndASignalStillActsAtOnce) {
  runToTheClosing();
  int ready = -1;
  const pid_t reader = startReader(ready);
  ASSERT_GE(reader, 0);
  pollfd setUp{ready, POLLIN, 0};
  char word = 0;
  const bool readerIsSetUp =
      poll(&setUp, 1, 10000) == 1 && read(ready, &word, 1) == 1;
  close(ready);
  if (!readerIsSetUp) {
    kill(reader, SIGKILL);
    FAIL() << "the other reader could not set itself up: status "
           << awaitExit(reader, 10000);
  }
  type("k");
  // Whichever of the two ends first: the program, having taken the key, or
  // the other reader, having taken it.
  const int first = firstToEnd({programPid(), reader}, 10000);
  if (first != 1) {
    // The program took the key, or nobody did; either way the other reader
    // has nothing more to do, and it never touches the settings again.
    kill(reader, SIGKILL);
  }
  const int readerStatus = awaitExit(reader, 10000);
  ASSERT_NE(first, -1) << "neither the program nor the other reader ended";
  if (first == 1) {
    ASSERT_TRUE(WIFEXITED(readerStatus) && WEXITSTATUS(readerStatus) == 0)
        << "the other reader: status " << readerStatus;
    EXPECT_TRUE(waitsQuietly(300))
        << "the closing ended although the other reader took the key";
    sendSignal(SIGTERM);
    EXPECT_TRUE(endedBy(finish(), SIGTERM));
  } else {
    EXPECT_TRUE(exitedWithZero(finish()));
  }
  EXPECT_TRUE(settingsRestored());
}

INSTANTIATE_TEST_SUITE_P(
    Rounds, CompetingReader, ::testing::ValuesIn(competingRounds()),
    [](const ::testing::TestParamInfo<CompetingCase> &info) {
      return info.param.name;
    });

// How the job is stopped and what the parent did with SIGTTOU, for the
// terminal taken away behind the closing's back.
struct TakenCase {
  std::string name;
  int stop;           // SIGSTOP (which the closing cannot see) or SIGTSTP
  int parentsTtou;    // 0: left to its default
  bool ttouIsBlocked; // the parent blocked SIGTTOU rather than ignore it
};

std::ostream &operator<<(std::ostream &os, const TakenCase &c) {
  return os << c.name;
}

// The closing's terminal taken away, as a shell does with a stopped job:
// the shell takes the terminal back and puts its own settings in place.
// What the job does next depends on how the shell sends it on.
class TakenTerminal : public TerminalSession,
                      public ::testing::WithParamInterface<TakenCase> {
protected:
  void SetUp() override {
    Launch launch;
    launch.session = Session::jobOfAShell;
    if (GetParam().ttouIsBlocked) {
      launch.blockedSignal = GetParam().parentsTtou;
    } else {
      launch.ignoredSignal = GetParam().parentsTtou;
    }
    runToTheClosing(launch);
    const int stopped = shell(ShellCommand::stopJob, 10, GetParam().stop);
    ASSERT_TRUE(WIFSTOPPED(stopped) && WSTOPSIG(stopped) == GetParam().stop)
        << "status " << stopped;
    ASSERT_EQ(shell(ShellCommand::takeTerminal), 0);
    shells_ = before();
    shells_.c_cc[VERASE] = shells_.c_cc[VERASE] == 0x7f ? 0x08 : 0x7f;
    shells_.c_lflag ^= ECHOCTL;
    ASSERT_EQ(tcsetattr(slave(), TCSANOW, &shells_), 0);
    ASSERT_TRUE(catchUp());
  }

  // Whether SIGTTOU can stop the job, as job control means it to.
  static bool ttouStops() { return GetParam().parentsTtou == 0; }

  // In the background: the job leaves the shell's settings and what the
  // user types at the shell alone. Where SIGTTOU can stop it, it is
  // stopped by it; otherwise it waits, using no CPU.
  void expectTheShellLeftAlone() {
    type("echo ok\n");
    ASSERT_TRUE(waitForScreen("echo ok\r\n")); // the terminal's echo
    if (ttouStops()) {
      const int background = shell(ShellCommand::awaitJob);
      EXPECT_TRUE(WIFSTOPPED(background) && WSTOPSIG(background) == SIGTTOU)
          << "status " << background;
    } else {
      const long ticksBefore = cpuTicks();
      EXPECT_TRUE(waitsQuietly(600, foregroundLooksPerSecond));
      EXPECT_LE(cpuTicks() - ticksBefore, 2) << "the wait is spinning";
    }
    EXPECT_TRUE(settingsAre(shells_));
    EXPECT_EQ(unreadInput(), "echo ok\n");
  }

  // Back in front, the closing asks again and waits for one key.
  void expectTheClosingBackInFront() {
    ASSERT_TRUE(waitForScreen(closingPrompt));
    EXPECT_TRUE(waitsQuietly(300));
    EXPECT_FALSE(sameSettings(settingsNow(), shells_)) << "not in one-key mode";
    type("k");
    EXPECT_TRUE(exitedWithZero(finish()));
    EXPECT_TRUE(settingsRestored());
  }

  termios shells_{};
};

// bg, then fg: from the background the job must not touch the shell's
// settings nor throw away what the user types at the shell; fg then brings
// the closing back.
TEST_P(TakenTerminal, InTheBackgroundLeavesTheShellAloneUntilFg) {
  ASSERT_EQ(shell(ShellCommand::continueInBackground), 0);
  expectTheShellLeftAlone();
  ASSERT_EQ(shell(ShellCommand::continueInForeground), 0);
  expectTheClosingBackInFront();
}

// bg, then kill %1 (SIGTERM and SIGCONT, as bash sends them): the job ends
// by SIGTERM at once, whether SIGTTOU stopped it or it waits for the
// foreground, and the settings, now the shell's, are left to the shell.
TEST_P(TakenTerminal, KilledInTheBackgroundEndsAtOnce) {
  ASSERT_EQ(shell(ShellCommand::continueInBackground), 0);
  expectTheShellLeftAlone();
  ASSERT_EQ(shell(ShellCommand::killJob), 0);
  EXPECT_TRUE(endedBy(finish(), SIGTERM));
  EXPECT_TRUE(settingsAre(shells_));
  EXPECT_EQ(unreadInput(), "");
  // Nothing written onto the shell's screen, not even a line end.
  EXPECT_TRUE(screenEndsWith("echo ok\r\n"));
}

// kill on the stopped job, then bg: the job ends by SIGTERM, and the
// settings, now the shell's, are left to the shell.
TEST_P(TakenTerminal, EndedWhileStoppedLeavesTheShellAlone) {
  sendSignal(SIGTERM);
  ASSERT_EQ(shell(ShellCommand::continueInBackground), 0);
  type("echo ok\n");
  // The echo comes from the kernel, not from the program, so no mark the
  // program's end is awaited by orders it: it is waited for itself.
  ASSERT_TRUE(waitForScreen("echo ok\r\n"));
  EXPECT_TRUE(endedBy(finish(), SIGTERM));
  EXPECT_TRUE(settingsAre(shells_));
  EXPECT_EQ(unreadInput(), "echo ok\n");
  EXPECT_TRUE(screenEndsWith("echo ok\r\n"));
}

// fg at once: the settings in front are the shell's, so the closing learns
// from the continue that it must ask again.
TEST_P(TakenTerminal, BroughtBackToTheForegroundAsksAgain) {
  ASSERT_EQ(shell(ShellCommand::continueInForeground), 0);
  expectTheClosingBackInFront();
}

// Where SIGTTOU cannot stop the job (the parent ignored or blocked it), the
// shell may hand the terminal back with tcsetpgrp alone, without a SIGCONT:
// the closing, looking a few times a second, finds itself in front again
// and asks. Where SIGTTOU stops the job, only a SIGCONT lets it go on, so
// the case does not arise there.
class TakenTerminalWithoutTtouStops : public TakenTerminal {};

TEST_P(TakenTerminalWithoutTtouStops, HandedBackWithoutAContinueAsksAgain) {
  ASSERT_FALSE(ttouStops());
  ASSERT_EQ(shell(ShellCommand::continueInBackground), 0);
  expectTheShellLeftAlone();
  ASSERT_EQ(shell(ShellCommand::giveTerminal), 0);
  expectTheClosingBackInFront();
}

std::string takenCaseName(const ::testing::TestParamInfo<TakenCase> &info) {
  return info.param.name;
}

const TakenCase ttouStopsTheJob[] = {
    {"SIGSTOP", SIGSTOP, 0, false},
    {"SIGTSTP", SIGTSTP, 0, false},
};
const TakenCase ttouCannotStopTheJob[] = {
    {"SIGSTOP_ttou_ignored", SIGSTOP, SIGTTOU, false},
    {"SIGSTOP_ttou_blocked", SIGSTOP, SIGTTOU, true},
    {"SIGTSTP_ttou_ignored", SIGTSTP, SIGTTOU, false},
};

INSTANTIATE_TEST_SUITE_P(TtouStops, TakenTerminal,
                         ::testing::ValuesIn(ttouStopsTheJob), takenCaseName);
INSTANTIATE_TEST_SUITE_P(TtouCannotStop, TakenTerminal,
                         ::testing::ValuesIn(ttouCannotStopTheJob),
                         takenCaseName);
INSTANTIATE_TEST_SUITE_P(TtouCannotStop, TakenTerminalWithoutTtouStops,
                         ::testing::ValuesIn(ttouCannotStopTheJob),
                         takenCaseName);

// The terminal taken away without a stop (a shell or a debugger hands it to
// another process group while the job runs): the closing learns it when a
// line typed at the shell wakes its wait, leaves that line and the shell's
// settings alone, and from then on is a background job: SIGTTOU stops it,
// and kill %1 ends it at once.
TEST_F(TerminalSession, TerminalTakenWithoutAStopIsLeftToTheShell) {
  runToTheClosing(Session::jobOfAShell);
  ASSERT_EQ(shell(ShellCommand::takeTerminal), 0);
  termios shells = before();
  shells.c_lflag ^= ECHOCTL;
  ASSERT_EQ(tcsetattr(slave(), TCSANOW, &shells), 0);
  type("echo ok\n");
  const int background = shell(ShellCommand::awaitJob);
  EXPECT_TRUE(WIFSTOPPED(background) && WSTOPSIG(background) == SIGTTOU)
      << "status " << background;
  EXPECT_TRUE(settingsAre(shells));
  EXPECT_EQ(unreadInput(), "echo ok\n");
  ASSERT_EQ(shell(ShellCommand::killJob), 0);
  EXPECT_TRUE(endedBy(finish(), SIGTERM));
  EXPECT_TRUE(settingsAre(shells));
}

// A stop and a continue close behind it (a shell's Ctrl-Z and fg, a
// debugger): whatever the timing, the program is never left stopped when
// SIGCONT came last. The gap between the two sweeps from nothing to 0.6 ms,
// across the time the closing takes to act on the stop.
TEST_F(TerminalSession, AContinueCloseBehindAStopIsNeverLost) {
  runToTheClosing(Session::ownProcessGroup);
  for (int round = 0; round < 120; ++round) {
    sendSignal(SIGTSTP);
    // The gap being swept, and then a pause that paces the rounds: once
    // kill(2) has sent SIGCONT, no stop sent before it can stop the
    // program, so the check below may come at any time.
    usleep(static_cast<useconds_t>(round * 5));
    sendSignal(SIGCONT);
    usleep(3000);
    drainScreen(0);
    ASSERT_NE(processState(), 'T')
        << "stopped after round " << round << ", although SIGCONT came last";
  }
  // Asleep in its wait again only once it has acted on every signal sent.
  ASSERT_TRUE(awaitAsleepInPoll());
  ASSERT_TRUE(catchUp());
  EXPECT_TRUE(waitsQuietly(300));
  type("k");
  EXPECT_EQ(finish(), 0);
  EXPECT_TRUE(settingsRestored());
}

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

// Signals that end nothing leave the wait as it is, without spinning.
TEST_F(TerminalSession, WindowChangeAndContinueLeaveTheWaitAlone) {
  runToTheClosing(Session::ownProcessGroup);
  const long ticksBefore = cpuTicks();
  sendSignal(SIGWINCH);
  sendSignal(SIGCONT);
  EXPECT_TRUE(waitsQuietly(500));
  EXPECT_LE(cpuTicks() - ticksBefore, 5) << "the wait is spinning";
  EXPECT_FALSE(settingsRestored());
  type("k");
  EXPECT_EQ(finish(), 0);
  EXPECT_TRUE(settingsRestored());
}

// A stop that cannot be held (SIGSTOP) between the closing's foreground
// check and the terminal call it guards, the shell taking the terminal
// meanwhile and the user typing at it, then bg: the call, made from the
// background, must not flush what was typed at the shell nor put the
// closing's settings over the shell's, whatever the parent did with
// SIGTTOU, which would let the call through. The paused tcflush holds the
// program in that gap, which is too short to hit by timing.
struct GapCase {
  std::string name;
  // Which tcflush the stop comes before: the one that enters one-key mode,
  // or the one that puts the settings back after the key.
  bool afterTheKey;
  int parentsTtou;    // 0: left to its default
  bool ttouIsBlocked; // the parent blocked SIGTTOU rather than ignore it
};

std::ostream &operator<<(std::ostream &os, const GapCase &c) {
  return os << c.name;
}

// Where the shell's terminal must be left as the shell made it: its
// settings, the line typed at it unread, nothing after its echo.
class ShellsTerminal : public TerminalSession {
protected:
  // Stops the job with SIGSTOP, takes the terminal, puts the shell's own
  // settings in place and types a line at the shell.
  void takeTheTerminal() {
    const int stopped = shell(ShellCommand::stopJob, 10, SIGSTOP);
    ASSERT_TRUE(WIFSTOPPED(stopped)) << "status " << stopped;
    ASSERT_EQ(shell(ShellCommand::takeTerminal), 0);
    shells_ = before();
    shells_.c_lflag ^= ECHOCTL;
    shells_.c_cc[VEOF] = 0x02;
    ASSERT_EQ(tcsetattr(slave(), TCSANOW, &shells_), 0);
    type("echo ok\n");
    ASSERT_TRUE(waitForScreen("echo ok\r\n")); // the terminal's echo
  }

  void takeTheTerminalThenBg() {
    ASSERT_NO_FATAL_FAILURE(takeTheTerminal());
    ASSERT_EQ(shell(ShellCommand::continueInBackground), 0);
  }

  ::testing::AssertionResult leftAsTheShellMadeIt() {
    if (!sameSettings(settingsNow(), shells_)) {
      return ::testing::AssertionFailure() << "the shell's settings changed";
    }
    const std::string unread = unreadInput();
    if (unread != "echo ok\n") {
      return ::testing::AssertionFailure()
             << "the shell's typed line is now \"" << unread << "\"";
    }
    return screenEndsWith("echo ok\r\n");
  }

  termios shells_{};
};

class StopInTheGap : public ShellsTerminal,
                     public ::testing::WithParamInterface<GapCase> {};

TEST_P(StopInTheGap, LeavesTheShellsTerminalAlone) {
  Launch launch;
  launch.session = Session::jobOfAShell;
  launch.pausedCall = PausedCall::tcflush;
  (GetParam().ttouIsBlocked ? launch.blockedSignal : launch.ignoredSignal) =
      GetParam().parentsTtou;
  ASSERT_NO_FATAL_FAILURE(runToTheAnswer(launch));
  ASSERT_TRUE(awaitPausedCall());
  if (GetParam().afterTheKey) {
    resumePausedCall();
    ASSERT_TRUE(waitForScreen(closingPrompt));
    type("k");
    ASSERT_TRUE(awaitPausedCall());
  }
  ASSERT_NO_FATAL_FAILURE(takeTheTerminalThenBg());
  resumePausedCall();
  if (GetParam().afterTheKey) {
    // The key was taken: the run ends, the settings left to the shell.
    EXPECT_TRUE(exitedWithZero(finish()));
  } else if (GetParam().parentsTtou == 0) {
    // A background job that touches the terminal is stopped by SIGTTOU.
    const int after = shell(ShellCommand::awaitJob);
    EXPECT_TRUE(WIFSTOPPED(after) && WSTOPSIG(after) == SIGTTOU)
        << "status " << after;
  } else {
    EXPECT_TRUE(waitsQuietly(600, foregroundLooksPerSecond));
  }
  EXPECT_TRUE(leftAsTheShellMadeIt());
  if (!GetParam().afterTheKey) {
    ASSERT_EQ(shell(ShellCommand::continueInForeground), 0);
    // Any later tcflush goes on at once.
    resumePausedCall();
    ASSERT_TRUE(awaitPausedCall());
    resumePausedCall();
    ASSERT_TRUE(waitForScreen(closingPrompt));
    resumePausedCall();
    type("k");
    EXPECT_TRUE(exitedWithZero(finish()));
    EXPECT_TRUE(settingsRestored());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Gaps, StopInTheGap,
    ::testing::Values(
        GapCase{"before_one_key_mode", false, 0, false},
        GapCase{"before_the_restore", true, 0, false},
        GapCase{"before_one_key_mode_ttou_ignored", false, SIGTTOU, false},
        GapCase{"before_one_key_mode_ttou_blocked", false, SIGTTOU, true},
        GapCase{"before_the_restore_ttou_ignored", true, SIGTTOU, false},
        GapCase{"before_the_restore_ttou_blocked", true, SIGTTOU, true}),
    [](const ::testing::TestParamInfo<GapCase> &info) {
      return info.param.name;
    });

// kill -TTOU while the closing waits: it puts the settings back before the
// stop acts. A SIGSTOP inside that restore's call, the shell taking the
// terminal, then the job sent on. The continue discards the SIGTTOU, as it
// discards any pending stop. After bg, the SIGTTOU already pending must not
// let the call through from the background; there the job is stopped as
// any job that touches the terminal, and fg brings the closing back. After
// fg, the restore is made in front and the closing asks again at once.
class PendingTtou : public ShellsTerminal,
                    public ::testing::WithParamInterface<bool> {};

TEST_P(PendingTtou, TheStopInsideItsRestoreIsDiscardedByTheContinue) {
  const bool inTheBackground = GetParam();
  Launch launch;
  launch.session = Session::jobOfAShell;
  launch.pausedCall = PausedCall::tcflush;
  ASSERT_NO_FATAL_FAILURE(runToTheAnswer(launch));
  ASSERT_TRUE(awaitPausedCall());
  resumePausedCall();
  ASSERT_TRUE(waitForScreen(closingPrompt));
  sendSignal(SIGTTOU);
  ASSERT_TRUE(awaitPausedCall()); // the restore, the SIGTTOU pending
  ASSERT_NO_FATAL_FAILURE(takeTheTerminal());
  if (inTheBackground) {
    ASSERT_EQ(shell(ShellCommand::continueInBackground), 0);
    resumePausedCall();
    const int after = shell(ShellCommand::awaitJob);
    EXPECT_TRUE(WIFSTOPPED(after) && WSTOPSIG(after) == SIGTTOU)
        << "status " << after;
    EXPECT_TRUE(leftAsTheShellMadeIt());
  }
  ASSERT_EQ(shell(ShellCommand::continueInForeground), 0);
  if (!inTheBackground) {
    resumePausedCall(); // the restore, now in front
    ASSERT_TRUE(awaitPausedCall());
  }
  resumePausedCall(); // asking again
  ASSERT_TRUE(waitForScreen(closingPrompt));
  EXPECT_TRUE(waitsQuietly(300)) << "stopped by the discarded SIGTTOU";
  resumePausedCall();
  type("k");
  EXPECT_TRUE(exitedWithZero(finish()));
  EXPECT_TRUE(settingsRestored());
}

INSTANTIATE_TEST_SUITE_P(Continues, PendingTtou, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) {
                           return info.param ? "bg" : "fg";
                         });

// A SIGSTOP just after the foreground check that comes before the restore,
// after the key: the check said "in front", the shell took the terminal,
// then bg. The restore is then refused from the background, and so the
// prompt's line is the shell's: no line end is written on its screen. The
// paused tcgetpgrp holds the program once the check has its answer; the
// check of the wait for a key comes first, and any check after the one
// that is held goes on at once.
TEST_F(ShellsTerminal, AStopInsideTheForegroundCheckWritesNothingFromBehind) {
  Launch launch;
  launch.session = Session::jobOfAShell;
  launch.pausedCall = PausedCall::tcgetpgrp;
  ASSERT_NO_FATAL_FAILURE(runToTheAnswer(launch));
  ASSERT_TRUE(awaitPausedCall()); // before it asks
  resumePausedCall();
  ASSERT_TRUE(waitForScreen(closingPrompt));
  type("k");
  ASSERT_TRUE(awaitPausedCall()); // the wait for a key woken
  resumePausedCall();
  ASSERT_TRUE(awaitPausedCall()); // before the restore
  ASSERT_NO_FATAL_FAILURE(takeTheTerminalThenBg());
  for (int check = 0; check < 4; ++check) {
    resumePausedCall();
  }
  EXPECT_TRUE(exitedWithZero(finish()));
  EXPECT_TRUE(leftAsTheShellMadeIt());
}

// The first process of a pid namespace (unshare -p -f cmpflags), where the
// terminal and getpgrp answer 0 for every process group and SIGTTOU cannot
// stop the process: stopped, the terminal taken, bg. The closing must learn
// from the kernel that it is in the background and wait there without
// spinning or touching the shell's terminal; its looks stop the job as
// SIGTTOU stops any job that touches the terminal, and fg brings it back.
TEST_F(ShellsTerminal,
       FirstOfAPidNamespaceWaitsInTheBackgroundWithoutSpinning) {
  if (!pidNamespacesWork()) {
    GTEST_SKIP() << "no pid namespace can be made here";
  }
  Launch launch;
  launch.session = Session::jobOfAShell;
  launch.inPidNamespace = true;
  runToTheClosing(launch);
  ASSERT_NO_FATAL_FAILURE(takeTheTerminalThenBg());
  const long ticksBefore = cpuTicks();
  EXPECT_TRUE(waitsQuietly(600, foregroundLooksPerSecond));
  EXPECT_LE(cpuTicks() - ticksBefore, 2) << "the wait is spinning";
  EXPECT_TRUE(leftAsTheShellMadeIt());
  ASSERT_EQ(shell(ShellCommand::continueInForeground), 0);
  ASSERT_TRUE(waitForScreen(closingPrompt)) << "the closing did not ask again";
  EXPECT_TRUE(waitsQuietly(300));
  type("k");
  EXPECT_TRUE(exitedWithZero(finish()));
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

// A standard output that takes nothing (its reader stopped) when the
// closing asks: the prompt waits for room, but the keyboard is not locked
// meanwhile: a key, Ctrl-C among them, ends the wait, with the settings put
// back, without waiting for a reader.
class KeyWhileBlocked : public FullOutput,
                        public ::testing::WithParamInterface<Output> {};

TEST_P(KeyWhileBlocked, EndsTheWait) {
  Launch launch;
  launch.output = GetParam();
  ASSERT_NO_FATAL_FAILURE(runToAFullPrompt(launch));
  type("\x03");
  EXPECT_TRUE(exitedWithZero(finish()));
  EXPECT_TRUE(settingsRestored());
}

INSTANTIATE_TEST_SUITE_P(Outputs, KeyWhileBlocked,
                         ::testing::Values(Output::terminal, Output::capture),
                         [](const ::testing::TestParamInfo<Output> &info) {
                           return info.param == Output::capture ? "pipe"
                                                                : "terminal";
                         });

// A terminal with only a few bytes of room left for the prompt: the part
// that fits is written, and the rest waits without blocking the closing,
// so that a signal still acts at once, and a key still ends the wait, the
// prompt's line ended where room comes for it.
class LittleRoom : public TerminalSession {
protected:
  // Less than the prompt, and a prime: no piece the prompt may be cut into
  // fits it exactly.
  static constexpr unsigned room = 13;

  void runToTheUsedUpRoom() {
    Launch launch;
    launch.roomForThePrompt = room;
    ASSERT_NO_FATAL_FAILURE(runToTheAnswer(launch));
    ASSERT_TRUE(awaitRoomUsedUp());
    ASSERT_TRUE(waitForScreen(closingPrompt.substr(0, room)));
    // Room freed from now on is not taken before the test says why.
    ASSERT_TRUE(awaitAsleepInPoll());
  }
};

TEST_F(LittleRoom, DoesNotMakeASignalWait) {
  ASSERT_NO_FATAL_FAILURE(runToTheUsedUpRoom());
  sendSignal(SIGTERM);
  EXPECT_TRUE(endedBy(finish(), SIGTERM));
  EXPECT_TRUE(settingsRestored());
}

TEST_F(LittleRoom, AKeyEndsTheWaitAndThePromptsLine) {
  ASSERT_NO_FATAL_FAILURE(runToTheUsedUpRoom());
  freeRoom(1); // for the line end, once the key is taken
  type("k");
  EXPECT_TRUE(exitedWithZero(finish()));
  EXPECT_TRUE(screenEndsWith(closingPrompt.substr(0, room) + "\r\n"));
  EXPECT_TRUE(settingsRestored());
}

// A parent that ignored or blocked SIGCONT: the closing still learns that it
// was continued after a stop, and that the shell put its own settings back
// meanwhile: it asks again, and one key ends the wait.
class HiddenContinue : public TerminalSession,
                       public ::testing::WithParamInterface<bool> {};

TEST_P(HiddenContinue, TheClosingAsksAgain) {
  Launch launch;
  launch.session = Session::ownProcessGroup;
  (GetParam() ? launch.blockedSignal : launch.ignoredSignal) = SIGCONT;
  runToTheClosing(launch);
  ASSERT_TRUE(stopWith(SIGSTOP));
  ASSERT_EQ(tcsetattr(slave(), TCSANOW, &before()), 0);
  sendSignal(SIGCONT);
  ASSERT_TRUE(waitForScreen(closingPrompt)) << "the closing did not ask again";
  EXPECT_TRUE(waitsQuietly(300));
  type("k");
  EXPECT_TRUE(exitedWithZero(finish()));
  EXPECT_TRUE(settingsRestored());
}

INSTANTIATE_TEST_SUITE_P(Parents, HiddenContinue, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) {
                           return info.param ? "blocked" : "ignored";
                         });

// A shell that puts back only part of its settings during a stop: the
// local modes (c_lflag), the input modes (stty ixon), or VMIN alone. The
// closing must see that the terminal is no longer in its one-key mode.
struct PartialSettingsCase {
  const char *name;
  void (*putBack)(termios &now, const termios &shells);
};

std::ostream &operator<<(std::ostream &os, const PartialSettingsCase &c) {
  return os << c.name;
}

class ShellChangesPartOfTheSettings
    : public TerminalSession,
      public ::testing::WithParamInterface<PartialSettingsCase> {};

TEST_P(ShellChangesPartOfTheSettings, IsSeenAndTheClosingAsksAgain) {
  runToTheClosing(Session::ownProcessGroup);
  ASSERT_TRUE(stopWith(SIGSTOP));
  termios shells = settingsNow();
  GetParam().putBack(shells, before());
  ASSERT_FALSE(sameSettings(shells, settingsNow())) << "nothing changed";
  ASSERT_EQ(tcsetattr(slave(), TCSANOW, &shells), 0);
  sendSignal(SIGCONT);
  ASSERT_TRUE(waitForScreen(closingPrompt)) << "the closing did not ask again";
  type("k");
  EXPECT_TRUE(exitedWithZero(finish()));
  EXPECT_TRUE(settingsRestored());
}

INSTANTIATE_TEST_SUITE_P(
    Parts, ShellChangesPartOfTheSettings,
    ::testing::Values(PartialSettingsCase{"local_modes",
                                          [](termios &now,
                                             const termios &shells) {
                                            now.c_lflag = shells.c_lflag;
                                          }},
                      PartialSettingsCase{"input_modes",
                                          [](termios &now, const termios &) {
                                            now.c_iflag |= IXON;
                                          }},
                      PartialSettingsCase{"vmin",
                                          [](termios &now, const termios &) {
                                            now.c_cc[VMIN] =
                                                now.c_cc[VMIN] == 1 ? 2 : 1;
                                          }}),
    [](const ::testing::TestParamInfo<PartialSettingsCase> &info) {
      return std::string(info.param.name);
    });

// A signal before any of the prompt is on screen: there is no line to end,
// so nothing is written after the dialogue.
TEST_F(TerminalSession, ASignalBeforeThePromptWritesNoLineEnd) {
  Launch launch;
  launch.session = Session::ownProcessGroup;
  launch.pausedCall = PausedCall::tcflush;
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

// Not its process group's leader (sh -c 'cmpflags; echo done' forks it):
// the closing still asks and one key ends it, and the shell goes on.
TEST_F(TerminalSession, NotItsGroupsLeaderTheClosingStillAsks) {
  Launch launch;
  launch.underAShell = true;
  runToTheClosing(launch);
  type("k");
  ASSERT_TRUE(waitForScreen("done"));
  EXPECT_TRUE(exitedWithZero(finish()));
  EXPECT_TRUE(settingsRestored());
}

} // namespace
