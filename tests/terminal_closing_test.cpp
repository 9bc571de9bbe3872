// The program on a real (pseudo-)terminal: what the person at the keyboard
// sees before each wait, and the single-key closing: one key, whatever it
// is, keys typed ahead not counting, with only standard input a terminal,
// with standard output closed or read-only, with no descriptor left, with
// another reader of the same terminal; the settings afterwards as they
// were.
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
  // The closing's own descriptors stand above the standard streams' numbers:
  // a closed standard output stays closed, and its number free for nothing
  // of the closing's to land on.
  const std::string fds = "/proc/" + std::to_string(programPid()) + "/fd/";
  EXPECT_EQ(access((fds + "1").c_str(), F_OK) == 0,
            GetParam() == Output::readOnlyTerminal)
      << "descriptor 1 is not as the parent left it";
  char target[256] = {};
  EXPECT_GT(readlink((fds + "3").c_str(), target, sizeof target - 1), 0)
      << "no descriptor of the closing's own above the standard streams";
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
class WithoutDescriptors : public TerminalSession {
protected:
  // One dialogue, the descriptor limit at 3 once the program has started,
  // then the closing's prompt.
  ::testing::AssertionResult reachTheClosing() {
    start();
    if (auto prompted = waitForScreen("compare. "); !prompted) {
      return prompted;
    }
    if (auto limited = limitDescriptors(3); !limited) {
      return limited;
    }
    type("3 5\n");
    if (auto asked = waitForScreen("Enter Y(y) or N(n)"); !asked) {
      return asked;
    }
    type("n\n");
    return waitForScreen(closingPrompt);
  }
};

class NoDescriptorsLeft : public WithoutDescriptors,
                          public ::testing::WithParamInterface<bool> {};

TEST_P(NoDescriptorsLeft, TheClosingStillAsksAndWaits) {
  const bool bySignal = GetParam();
  ASSERT_TRUE(reachTheClosing());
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

// Without descriptors of its own, another process puts the terminal back
// into line mode and a line is typed: the closing, which reads standard
// input only in its own one-key mode, must not wake again and again for
// that line. It asks again, in one-key mode, and one key ends the wait.
TEST_F(WithoutDescriptors, ALinePendingInLineModeIsWaitedOut) {
  ASSERT_TRUE(reachTheClosing());
  ASSERT_TRUE(awaitAsleepInPoll());
  ASSERT_EQ(tcsetattr(slave(), TCSANOW, &before()), 0);
  type("abc\n");
  ASSERT_TRUE(waitForScreen("abc\r\n" + closingPrompt))
      << "the closing did not ask again";
  EXPECT_TRUE(waitsQuietly(600, pendingSetLooksPerSecond))
      << "the closing spins";
  type("k");
  EXPECT_TRUE(exitedWithZero(finish()));
  EXPECT_TRUE(settingsRestored());
}
#else
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(NoDescriptorsLeft);
#endif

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

} // namespace
