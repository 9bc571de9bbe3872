// The program on a real (pseudo-)terminal as a job of a shell: the
// terminal taken away while the job is stopped, sent on with bg, fg or
// kill, handed back with or without a continue, stops inside the closing's
// own terminal calls, a continue the parent hid, a shell that puts back
// only part of its settings. The shell's terminal and screen are never
// touched from the background.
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

// A stop that cannot be held (SIGSTOP) between the closing's foreground
// check and the terminal call it guards, the shell taking the terminal
// meanwhile and the user typing at it, then bg: the call, made from the
// background, must not flush what was typed at the shell nor put the
// closing's settings over the shell's, whatever the parent did with
// SIGTTOU, which would let the call through. The paused tcsetattr holds the
// program in that gap, which is too short to hit by timing.
struct GapCase {
  std::string name;
  // Which tcsetattr the stop comes before: the one that enters one-key mode,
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
  launch.pausedCall = PausedCall::tcsetattr;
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
    // Any later tcsetattr goes on at once.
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
  launch.pausedCall = PausedCall::tcsetattr;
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

// The program as the first process of a pid namespace (unshare -p -f
// cmpflags), a job of the shell, run to the closing; where no namespace can
// be made, each test says so.
class FirstOfAPidNamespace : public ShellsTerminal {
protected:
  void SetUp() override {
    ShellsTerminal::SetUp();
    if (!pidNamespacesWork()) {
      GTEST_SKIP() << "no pid namespace can be made here";
    }
    Launch launch;
    launch.session = Session::jobOfAShell;
    launch.inPidNamespace = true;
    runToTheClosing(launch);
  }

  // In the background: asleep, the shell's line and settings left alone;
  // brought back with fg, the closing asks again.
  void waitsInTheBackgroundUntilFg() {
    const long ticksBefore = cpuTicks();
    EXPECT_TRUE(waitsQuietly(600, foregroundLooksPerSecond));
    EXPECT_LE(cpuTicks() - ticksBefore, 2) << "the wait is spinning";
    EXPECT_TRUE(leftAsTheShellMadeIt());
    ASSERT_EQ(shell(ShellCommand::continueInForeground), 0);
    ASSERT_TRUE(waitForScreen(closingPrompt))
        << "the closing did not ask again";
  }

  // Asked again in front, it waits quietly and one key ends it.
  void endsAtAKey() {
    EXPECT_TRUE(waitsQuietly(300));
    type("k");
    EXPECT_TRUE(exitedWithZero(finish()));
    EXPECT_TRUE(settingsRestored());
  }
};

// There the terminal and getpgrp answer 0 for every process group and
// SIGTTOU cannot stop the process: stopped, the terminal taken, bg. The closing
// must learn from the kernel that it is in the background and wait there
// without spinning or touching the shell's terminal; its looks stop the job as
// SIGTTOU stops any job that touches the terminal, and fg brings it back.
TEST_F(FirstOfAPidNamespace, WaitsInTheBackgroundWithoutSpinning) {
  ASSERT_NO_FATAL_FAILURE(takeTheTerminalThenBg());
  ASSERT_NO_FATAL_FAILURE(waitsInTheBackgroundUntilFg());
  endsAtAKey();
}

// Where who is in front cannot be known, the terminal
// taken from the running closing without a stop and a line typed at the
// shell: the closing's read of it is refused (EIO, its SIGTTIN held), which
// is the kernel's word that it is in the background. It must then wait,
// asleep, not read again and again, and leave the shell's line and
// settings alone; brought back with fg, it asks again before it touches
// the terminal.
TEST_F(FirstOfAPidNamespace, RefusedItsReadWaitsInTheBackground) {
  ASSERT_EQ(shell(ShellCommand::takeTerminal), 0);
  shells_ = before();
  shells_.c_lflag ^= ECHOCTL;
  ASSERT_EQ(tcsetattr(slave(), TCSANOW, &shells_), 0);
  type("echo ok\n");
  ASSERT_TRUE(waitForScreen("echo ok\r\n")); // the terminal's echo
  ASSERT_NO_FATAL_FAILURE(waitsInTheBackgroundUntilFg());
  EXPECT_FALSE(sameSettings(settingsNow(), shells_)) << "not in one-key mode";
  endsAtAKey();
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
