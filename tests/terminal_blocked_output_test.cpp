// The program on a real (pseudo-)terminal whose output takes little or
// nothing: partial writes lose nothing, and a full or nearly full output
// never makes a signal or a key wait for a reader.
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

} // namespace
