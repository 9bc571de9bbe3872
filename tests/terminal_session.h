// cmpflags on the slave side of a fresh pseudo-terminal, for the tests of
// what the person at the keyboard sees and of the closing's single-key
// wait. The parent keeps its own descriptor on the slave, so the terminal
// outlives the child and its settings can be read before and after; it
// repairs nothing. Every wait has a deadline kept here, in the parent: the
// program's own signals are what is under test.
#ifndef CMPFLAGS_TESTS_TERMINAL_SESSION_H
#define CMPFLAGS_TESTS_TERMINAL_SESSION_H

#include "child_process.h"
#include "job_shell.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include <sys/types.h>
#include <termios.h>

// How the child stands to the pseudo-terminal.
enum class Session {
  // Session leader with the terminal as its controlling terminal, as in a
  // terminal window. Its process group is orphaned, so the kernel discards
  // stop signals whose action is the default.
  controllingTerminal,
  // Its own process group inside the test's session, with the terminal as
  // its standard streams only: a stop signal really stops it.
  ownProcessGroup,
  // A job of a small job-control shell (support/job_shell.cpp) that the
  // test starts: the shell leads the session, the terminal is its
  // controlling terminal, and it can stop the job, take the terminal back,
  // and continue the job in the background or the foreground, as bash does
  // for Ctrl-Z, bg and fg.
  jobOfAShell
};

// The terminal function whose every call waits for the test: each
// tcsetattr that changes the settings, each tcgetpgrp.
enum class PausedCall { none, tcsetattr, tcgetpgrp };

struct Launch {
  const termios *initial = nullptr;
  Session session = Session::controllingTerminal;
  // terminal, capture (a pipe that the test reads, cmpflags | tee log),
  // closed or readOnlyTerminal.
  Output output = Output::terminal;
  // A signal the parent leaves ignored across exec (nohup does SIGHUP).
  int ignoredSignal = 0;
  // A signal the parent leaves blocked across exec.
  int blockedSignal = 0;
  // Standard input a description of the terminal that the test shares,
  // made non-blocking, as some runtimes leave a terminal.
  bool nonBlockingInput = false;
  // Each write(2) of the program takes at most this many bytes, as a
  // nearly full terminal takes part of a write; 0 leaves writes alone.
  unsigned bytesPerWrite = 0;
  // Each call of this terminal function by the program waits for the test
  // (awaitPausedCall, resumePausedCall).
  PausedCall pausedCall = PausedCall::none;
  // Once the dialogue's last question is written, the terminal has this
  // many bytes of room left, and no reader (awaitRoomUsedUp, freeRoom); 0
  // leaves the room as it is.
  unsigned roomForThePrompt = 0;
  // Started by sh -c 'cmpflags; echo done', so that it is not the leader
  // of its process group; the process the test sees is the shell.
  bool underAShell = false;
  // Started by unshare --pid --fork, so that it is the first process of a
  // pid namespace that sees neither its own process group nor the
  // terminal's. The job and the process signalled are unshare's;
  // programPid(), the waits and the measures are the program's.
  bool inPidNamespace = false;
  // A real shell's command line in its place, the program as its "$0"
  // ({"/bin/dash", "-c", "\"$0\"; read -r line"}; an interactive one, -i,
  // types it when told), with these environment changes (PS1=$ ). The
  // process the test sees is the shell; awaitFirstChild(programPid()) is
  // the program once the shell has started it.
  std::vector<std::string> shellCommand;
  std::vector<std::string> shellEnvironment;
};

class TerminalSession : public ::testing::Test {
protected:
  void start(const Launch &launch = Launch{});
  void TearDown() override;

  // The dialogue of one pass, 3 5, up to the answer n typed: the closing is
  // about to begin.
  void runToTheAnswer(const Launch &launch);
  // The dialogue up to the closing's wait: one pass, answered n.
  void runToTheClosing(const Launch &launch = Launch{});
  void runToTheClosing(Session session);

  // Reads the screen until it holds `text` after everything seen so far.
  ::testing::AssertionResult waitForScreen(const std::string &text);
  // Reads everything the program has written so far, which waitForScreen
  // then looks past: a mark written after it, through the same terminal or
  // pipe, comes out after it. Only while
  // the program writes nothing meanwhile (it has ended, is stopped, or
  // waits); the terminal's echo of typed keys takes another path, and is
  // waited for with waitForScreen.
  ::testing::AssertionResult catchUp();
  // Reads whatever comes within `ms` milliseconds, so that output nobody
  // waits for does not fill the terminal.
  void drainScreen(int ms);
  const std::string &screen() const { return screen_; }
  // Whether what the screen shows so far ends with `tail`.
  ::testing::AssertionResult screenEndsWith(const std::string &tail) const;

  void type(const std::string &keys);

  // True when the program is still there, neither ended nor stopped, after
  // `ms` milliseconds, has written nothing more in that time, and was
  // asleep for most of it: it is waiting, not spinning. Asleep is measured
  // as the time the program was running or ready to run (schedstat), which
  // a spinning wait fills whether or not other work shares the CPUs, and
  // as the waits it entered (its voluntary context switches, which a
  // loaded scheduler's preemptions do not add to): about `looksPerSecond`
  // a second where a timer makes it look (the closing without a signal
  // descriptor, or in the background where SIGTTOU cannot stop it), else
  // hardly any.
  ::testing::AssertionResult waitsQuietly(int ms, int looksPerSecond = 0);
  // Waits until the program sleeps in poll(2), at most 10 s.
  ::testing::AssertionResult awaitAsleepInPoll();
  // The program's state letter in /proc (R, S, T, Z, ...); 0 once gone.
  char processState() const;
  // User plus system time the program has used, in clock ticks.
  long cpuTicks() const;

  // Waits, at most `seconds`, for the program to end and returns its
  // status; kills it and fails when it does not end in time. Reads nothing
  // meanwhile, so that output nobody reads stays unread.
  int finish(int seconds = 20);

  void sendSignal(int sig);
  // Sends sig to the program and waits until it has stopped by it.
  ::testing::AssertionResult stopWith(int sig);

  termios settingsNow() const;
  const termios &before() const { return before_; }
  // Whether the terminal's settings are `expected` (by default those it
  // had before the program started), every field of them.
  ::testing::AssertionResult settingsAre(const termios &expected) const;
  ::testing::AssertionResult settingsRestored() const {
    return settingsAre(before_);
  }
  // Waits until the closing has put the terminal into its one-key mode.
  ::testing::AssertionResult awaitOneKeyMode();

  // Bytes typed but never read by the program, still waiting on the slave.
  std::string unreadInput();
  // Fills the program's standard output, terminal or pipe, until it takes
  // no more, as a reader that has stopped reading leaves it. A terminal may
  // still make a little room once, when it frees a buffer it has just
  // emptied into its reader's side; tests that fill it hold either way.
  ::testing::AssertionResult fillOutput();
  // Closes the terminal's master side, as a terminal window does when it
  // goes: the program's side hangs up.
  void hangUp();
  // Lowers the running program's limit on open descriptors (prlimit), so
  // that with 3 it can open none beyond its standard streams. Set once the
  // program runs: its loader needs descriptors to start.
  ::testing::AssertionResult limitDescriptors(unsigned limit);

  int slave() const { return slave_; }
  pid_t programPid() const { return program_; }
  std::string terminalPath() const;
  // The file status flags of the description the program has as its
  // standard input, when Launch::nonBlockingInput made it a shared one.
  int sharedInputFlags() const;

  // Asks the shell of a jobOfAShell session to act on its job, and returns
  // its answer (a wait status for stopJob and awaitJob), or -1 when none
  // came within `seconds`. `sig` is the stop that stopJob sends.
  int shell(ShellCommand command, int seconds = 10, int sig = 0);

  // With Launch::pausedCall: waits until the program is about to call
  // the paused function, and lets it go on.
  ::testing::AssertionResult awaitPausedCall();
  void resumePausedCall();

  // With Launch::roomForThePrompt: waits until the program has used up the
  // terminal's room; and frees that many more bytes of it.
  ::testing::AssertionResult awaitRoomUsedUp();
  void freeRoom(unsigned bytes);

private:
  template <typename Prepare>
  void startShell(Prepare setUpProgram, const std::vector<std::string> &argv,
                  const std::vector<std::string> &changes);
  bool readScreen(int ms);
  // Reads the screen until it holds `text` at or after `from`: where it
  // starts, or npos when the deadline came first.
  std::size_t awaitOnScreen(const std::string &text, std::size_t from,
                            std::chrono::steady_clock::time_point deadline);

  int master_ = -1;
  int slave_ = -1;
  int screen_fd_ = -1;
  int pipe_read_ = -1;
  int filler_ = -1;
  int shared_input_ = -1;
  std::unique_ptr<ExecPlan> plan_;
  pid_t pid_ = -1;
  // The program itself, where pid_ is the unshare that started it.
  pid_t program_ = -1;
  pid_t shell_ = -1;
  int commands_ = -1;
  int replies_ = -1;
  int pauses_ = -1;
  int resumes_ = -1;
  int room_used_up_ = -1;
  int more_room_ = -1;
  bool exited_ = false;
  termios before_{};
  std::string screen_;
  std::size_t consumed_ = 0;
  unsigned marks_ = 0;
};

// Whether a pid namespace can be made here (util-linux's unshare, and the
// right to use it).
bool pidNamespacesWork();

// Two settings of a terminal equal in every field that tcsetattr sets.
bool sameSettings(const termios &a, const termios &b);

// A process's state letter in /proc (R, S, T, Z, ...); 0 once gone.
char stateOf(pid_t pid);
std::string statFieldsOf(pid_t pid);

// The first child `pid` has started, waited for up to 10 s; 0 if none came.
pid_t awaitFirstChild(pid_t pid);

// Waits until `pid` sleeps in one of the system calls `calls` (their
// numbers), at most 10 s: a state awaited until it holds.
::testing::AssertionResult awaitAsleepIn(pid_t pid,
                                         std::initializer_list<long> calls);

#endif
