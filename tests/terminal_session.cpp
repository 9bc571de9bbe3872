#include "terminal_session.h"

#include "child_process.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr char program[] = CMPFLAGS_PROGRAM;
constexpr char shortWritesLibrary[] = CMPFLAGS_SHORT_WRITES_LIBRARY;

// What a terminal's reader side holds at most before it stops taking more:
// the line discipline's buffer (N_TTY_BUF_SIZE, 4096 bytes) less one.
constexpr int readerSideHolds = 4095;

constexpr char pausedCallLibrary[] = CMPFLAGS_PAUSED_CALL_LIBRARY;
constexpr char littleRoomLibrary[] = CMPFLAGS_LITTLE_ROOM_LIBRARY;
constexpr char unshareProgram[] = CMPFLAGS_UNSHARE;
constexpr char jobShellProgram[] = CMPFLAGS_JOB_SHELL;

// What the program's environment has that this process's has not: what
// Launch::bytesPerWrite, pausedCall and roomForThePrompt need. `pauses` and
// `room` are the program's ends of the pipes of a paused call and of the
// little room.
std::vector<std::string> environmentChanges(const Launch &launch,
                                            const int pauses[2],
                                            const int room[2]) {
  std::vector<std::string> changes;
  std::string preload;
  if (launch.bytesPerWrite != 0) {
    preload = shortWritesLibrary;
    changes.push_back("CMPFLAGS_BYTES_PER_WRITE=" +
                      std::to_string(launch.bytesPerWrite));
  }
  if (launch.pausedCall != PausedCall::none) {
    preload += (preload.empty() ? "" : ":") + std::string(pausedCallLibrary);
    changes.push_back(
        std::string("CMPFLAGS_PAUSED_CALL=") +
        (launch.pausedCall == PausedCall::tcsetattr ? "tcsetattr,"
                                                    : "tcgetpgrp,") +
        std::to_string(pauses[0]) + "," + std::to_string(pauses[1]));
  }
  if (launch.roomForThePrompt != 0) {
    preload += (preload.empty() ? "" : ":") + std::string(littleRoomLibrary);
    changes.push_back(
        "CMPFLAGS_LITTLE_ROOM=" + std::to_string(launch.roomForThePrompt) +
        "," + std::to_string(room[0]) + "," + std::to_string(room[1]));
  }
  if (preload.empty()) {
    return changes;
  }
  const char *asanOptions = std::getenv("ASAN_OPTIONS");
  changes.push_back("LD_PRELOAD=" + preload);
  // The sanitizers' runtime wants to come first among the libraries; the
  // preloaded ones come first here on purpose.
  changes.push_back(
      "ASAN_OPTIONS=" +
      (asanOptions != nullptr ? std::string(asanOptions) + ":" : "") +
      "verify_asan_link_order=0");
  return changes;
}

// What the fields of two settings that differ hold, for a failure message.
std::string describeDifference(const termios &a, const termios &b) {
  // The text stays empty when nothing differs, and sameSettings() decides by that: a field
  // compared here counts there too, and one left out, such as c_line, does not.
  std::ostringstream text;
  text << std::hex;
  if (a.c_iflag != b.c_iflag) {
    text << " iflag " << a.c_iflag << " vs " << b.c_iflag;
  }
  if (a.c_oflag != b.c_oflag) {
    text << " oflag " << a.c_oflag << " vs " << b.c_oflag;
  }
  if (a.c_cflag != b.c_cflag) {
    text << " cflag " << a.c_cflag << " vs " << b.c_cflag;
  }
  if (a.c_lflag != b.c_lflag) {
    text << " lflag " << a.c_lflag << " vs " << b.c_lflag;
  }
  for (std::size_t i = 0; i < sizeof a.c_cc; ++i) {
    if (a.c_cc[i] != b.c_cc[i]) {
      // The index is printed in decimal and the values in hexadecimal. A c_cc entry is a character
      // type, so without the conversion to unsigned it would print as a raw control character.
      text << " c_cc[" << std::dec << i << std::hex << "] "
           << unsigned{a.c_cc[i]} << " vs " << unsigned{b.c_cc[i]};
    }
  }
  if (cfgetispeed(&a) != cfgetispeed(&b) ||
      cfgetospeed(&a) != cfgetospeed(&b)) {
    text << " speeds differ";
  }
  return text.str();
}

// Whether `check` comes true within `seconds`, looked at every millisecond:
// a state awaited until it holds, not a guess at how long it takes. Only
// for states that no descriptor announces: the system call a process
// sleeps in, a terminal's settings.
template <typename Check> bool holdsWithin(int seconds, Check check) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  // The check comes before the clock, so it is made at least once, and a state reached during the
  // last sleep still counts.
  while (!check()) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    usleep(1000);
  }
  return true;
}

// How long the program has been running or ready to run, in nanoseconds
// (/proc/PID/schedstat), and how many times it chose to sleep: its
// voluntary context switches (/proc/PID/status), one for each wait it
// entered, whether a descriptor, a signal or a timer ends it. How often a
// busy scheduler took the CPU away from it in between counts apart, as
// involuntary switches, and is left out. -1 once it is gone.
struct Scheduled {
  long long runnableNanoseconds = -1;
  long long sleepsEntered = -1;
};

Scheduled scheduledOf(pid_t pid) {
  const std::string proc = "/proc/" + std::to_string(pid);
  std::ifstream schedstat(proc + "/schedstat");
  long long running = 0;
  long long ready = 0;
  if (!(schedstat >> running >> ready)) {
    return {};
  }
  std::ifstream status(proc + "/status");
  const std::string field = "voluntary_ctxt_switches:";
  for (std::string line; std::getline(status, line);) {
    if (line.compare(0, field.size(), field) == 0) {
      return {running + ready, std::stoll(line.substr(field.size()))};
    }
  }
  return {};
}

// The system call a process is blocked in (its number, from
// /proc/PID/syscall); -1 while it runs or once it is gone.
long syscallOf(pid_t pid) {
  std::ifstream syscall("/proc/" + std::to_string(pid) + "/syscall");
  long number = -1;
  // For a running process the file holds the word "running", which does not parse as a number. A
  // failed extraction stores 0, itself a valid system call number, so the result depends on the
  // stream and not on `number`.
  return syscall >> number ? number : -1;
}

} // namespace

// A process's /proc/PID/stat from its third field, the state, on; empty
// once it is gone. The command name before it may hold spaces; the fields
// after it do not.
std::string statFieldsOf(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  // The last parenthesis, since the command name may hold some itself: "42 (a) b) S 1" gives "S
  // 1". The 2 added below skips the parenthesis and the space after it.
  const std::size_t close = line.rfind(')');
  return close == std::string::npos || close + 2 >= line.size()
             ? std::string()
             : line.substr(close + 2);
}

char stateOf(pid_t pid) {
  const std::string fields = statFieldsOf(pid);
  return fields.empty() ? '\0' : fields[0];
}

bool pidNamespacesWork() {
  if (unshareProgram[0] == '\0') {
    return false;
  }
  const std::string probe =
      std::string(unshareProgram) + " --pid --fork true >/dev/null 2>&1";
  return std::system(probe.c_str()) == 0;
}

pid_t awaitFirstChild(pid_t pid) {
  const std::string children = "/proc/" + std::to_string(pid) + "/task/" +
                               std::to_string(pid) + "/children";
  pid_t child = 0;
  holdsWithin(
      10, [&] { return static_cast<bool>(std::ifstream(children) >> child); });
  return child;
}

::testing::AssertionResult awaitAsleepIn(pid_t pid,
                                         std::initializer_list<long> calls) {
  long call = -1;
  // State S alone would also fit a sleep in some other call, so the number must match too. `call`
  // lives outside the lambda so that the failure message can show the last one seen.
  const bool asleep = holdsWithin(10, [&] {
    call = syscallOf(pid);
    return stateOf(pid) == 'S' &&
           std::find(calls.begin(), calls.end(), call) != calls.end();
  });
  if (asleep) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << "process " << pid << " never slept in the system call (state "
         << stateOf(pid) << ", system call " << call << ")";
}

bool sameSettings(const termios &a, const termios &b) {
  return describeDifference(a, b).empty();
}

void TerminalSession::start(const Launch &launch) {
  ASSERT_EQ(openpty(&master_, &slave_, nullptr, launch.initial, nullptr), 0)
      << std::strerror(errno);
  ASSERT_EQ(tcgetattr(slave_, &before_), 0);
  const std::string path = terminalPath();
  screen_fd_ = master_;
  int output[2] = {-1, -1};
  if (launch.output == Output::capture) {
    ASSERT_EQ(pipe2(output, O_CLOEXEC), 0);
    // A description of its own, so that the test's writes never wait and
    // the program's end stays as blocking as a shell leaves it.
    filler_ = open(("/proc/self/fd/" + std::to_string(output[1])).c_str(),
                   O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(filler_, 0);
    screen_fd_ = output[0];
    pipe_read_ = output[0];
  } else {
    ASSERT_TRUE(launch.output == Output::terminal ||
                launch.output == Output::readOnlyTerminal ||
                launch.output == Output::closed);
    filler_ = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(filler_, 0);
  }
  int readOnly = -1;
  if (launch.output == Output::readOnlyTerminal) {
    readOnly = open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(readOnly, 0);
  }
  if (launch.nonBlockingInput) {
    shared_input_ =
        open(path.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(shared_input_, 0);
  }
  const int slave = slave_;
  const int in = shared_input_ >= 0 ? shared_input_ : slave_;
  const int out = launch.output == Output::capture            ? output[1]
                  : launch.output == Output::readOnlyTerminal ? readOnly
                  : launch.output == Output::closed           ? -1
                                                              : slave_;
  const int ignored = launch.ignoredSignal;
  const int blocked = launch.blockedSignal;
  // The pipes of a paused call: the program says on the first that it is
  // about to make the call, and waits on the second for the test to let it.
  int paused[2] = {-1, -1};
  int resumed[2] = {-1, -1};
  if (launch.pausedCall != PausedCall::none) {
    ASSERT_EQ(pipe(paused), 0);
    ASSERT_EQ(pipe(resumed), 0);
    fcntl(paused[0], F_SETFD, FD_CLOEXEC);
    fcntl(resumed[1], F_SETFD, FD_CLOEXEC);
    pauses_ = paused[0];
    resumes_ = resumed[1];
  }
  const int programsEnds[2] = {paused[1], resumed[0]};
  // The pipes of the little room: the program says on the first that its
  // room is used up, and the test frees more on the second, which the
  // program reads without waiting.
  int usedUp[2] = {-1, -1};
  int moreRoom[2] = {-1, -1};
  if (launch.roomForThePrompt != 0) {
    ASSERT_EQ(pipe(usedUp), 0);
    ASSERT_EQ(pipe(moreRoom), 0);
    fcntl(usedUp[0], F_SETFD, FD_CLOEXEC);
    fcntl(moreRoom[1], F_SETFD, FD_CLOEXEC);
    fcntl(moreRoom[0], F_SETFL, O_NONBLOCK);
    room_used_up_ = usedUp[0];
    more_room_ = moreRoom[1];
  }
  const int roomEnds[2] = {usedUp[1], moreRoom[0]};
  std::vector<std::string> argv{program};
  if (launch.underAShell) {
    // Not the last command, so sh forks it: not its group's leader.
    argv = {"/bin/sh", "-c", "\"$0\"; echo done", program};
  } else if (launch.inPidNamespace) {
    argv = {unshareProgram, "--pid", "--fork", "--kill-child", program};
  } else if (!launch.shellCommand.empty()) {
    argv = launch.shellCommand;
    argv.push_back(program);
  }
  std::vector<std::string> changes =
      environmentChanges(launch, programsEnds, roomEnds);
  changes.insert(changes.end(), launch.shellEnvironment.begin(),
                 launch.shellEnvironment.end());
  // In the forked child, before it becomes the program: only
  // async-signal-safe calls.
  const auto setUpProgram = [slave, in, out, ignored, blocked] {
    redirectStandardStreams(in, out, slave);
    // SIGQUIT and its kind would leave core files behind.
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    if (ignored != 0) {
      ::signal(ignored, SIG_IGN);
    }
    if (blocked != 0) {
      sigset_t only;
      sigemptyset(&only);
      sigaddset(&only, blocked);
      sigprocmask(SIG_BLOCK, &only, nullptr);
    }
  };
  if (launch.session == Session::jobOfAShell) {
    startShell(setUpProgram, argv, changes);
  } else {
    plan_ = std::make_unique<ExecPlan>(argv, changes);
    const int master = master_;
    const bool controlling = launch.session == Session::controllingTerminal;
    pid_ = startChild(*plan_, [&] {
      close(master);
      if (controlling) {
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
      } else {
        setpgid(0, 0);
      }
      setUpProgram();
    });
    ASSERT_GE(pid_, 0);
  }
  for (const int fd :
       {output[1], readOnly, paused[1], resumed[0], usedUp[1], moreRoom[0]}) {
    if (fd >= 0) {
      close(fd);
    }
  }
  program_ = pid_;
  if (launch.inPidNamespace) {
    program_ = awaitFirstChild(pid_);
    ASSERT_GT(program_, 0) << "unshare started no program";
  }
}

void TerminalSession::TearDown() {
  if (pid_ > 0 && !exited_) {
    kill(pid_, SIGKILL);
    if (shell_ < 0) {
      awaitExit(pid_, 10000);
    }
  }
  if (shell_ > 0) {
    close(commands_);
    close(replies_);
    kill(shell_, SIGKILL);
    waitpid(shell_, nullptr, 0);
  }
  for (const int fd : {master_, slave_, filler_, pipe_read_, shared_input_,
                       pauses_, resumes_, room_used_up_, more_room_}) {
    if (fd >= 0) {
      close(fd);
    }
  }
}

void TerminalSession::runToTheAnswer(const Launch &launch) {
  start(launch);
  ASSERT_TRUE(waitForScreen("compare. "));
  type("3 5\n");
  ASSERT_TRUE(waitForScreen("Enter Y(y) or N(n)"));
  type("n\n");
}

void TerminalSession::runToTheClosing(const Launch &launch) {
  ASSERT_NO_FATAL_FAILURE(runToTheAnswer(launch));
  ASSERT_TRUE(waitForScreen("Press any key to continue . . . "));
}

void TerminalSession::runToTheClosing(Session session) {
  Launch launch;
  launch.session = session;
  runToTheClosing(launch);
}

std::size_t
TerminalSession::awaitOnScreen(const std::string &text, std::size_t from,
                               std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    // Searched before reading, so text that has already arrived is found without a wait, and from
    // the same place every time, so text split between two reads is found too.
    const std::size_t at = screen_.find(text, from);
    if (at != std::string::npos) {
      return at;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !readScreen(static_cast<int>(left.count()))) {
      return std::string::npos;
    }
  }
}

::testing::AssertionResult
TerminalSession::waitForScreen(const std::string &text) {
  const std::size_t at = awaitOnScreen(text, consumed_,
                                       std::chrono::steady_clock::now() +
                                           std::chrono::seconds(10));
  if (at == std::string::npos) {
    return ::testing::AssertionFailure()
           << "never saw \"" << text << "\"; screen so far:\n"
           << screen_.substr(screen_.size() > 2000 ? screen_.size() - 2000 : 0);
  }
  // Moved only on success: after a failed wait the next one looks through the same text again.
  consumed_ = at + text.size();
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult TerminalSession::catchUp() {
  // The mark goes in behind what the program has already written, so once it comes out, all of
  // that is in screen_. The counter makes each mark different: the first is a 1 between two
  // control characters.
  const std::string mark = "\x1f" + std::to_string(++marks_) + "\x1f";
  const std::size_t from = screen_.size();
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Where nobody has read the output, reading makes room for the mark.
  for (std::size_t sent = 0; sent < mark.size();) {
    // A terminal may take only part of the mark, so the rest is sent in further rounds.
    const ssize_t written =
        write(filler_, mark.data() + sent, mark.size() - sent);
    if (written > 0) {
      sent += static_cast<std::size_t>(written);
    } else if (errno != EAGAIN || !readScreen(1000) ||
               std::chrono::steady_clock::now() > deadline) {
      return ::testing::AssertionFailure()
             << "the mark could not follow the program's output: "
             << std::strerror(errno);
    }
  }
  const std::size_t at = awaitOnScreen(mark, from, deadline);
  if (at == std::string::npos) {
    return ::testing::AssertionFailure()
           << "the program's output never caught up";
  }
  // Taken out again, so that checks of the screen see only what the program wrote.
  screen_.erase(at, mark.size());
  // Seen, all of it: what is waited for from now on comes after it.
  consumed_ = screen_.size();
  return ::testing::AssertionSuccess();
}

void TerminalSession::drainScreen(int ms) {
  // `ms` is the silence that ends the draining, not a limit on the whole: every piece of output
  // starts it afresh.
  while (readScreen(ms)) {
  }
}

::testing::AssertionResult
TerminalSession::screenEndsWith(const std::string &tail) const {
  // The size is compared first, as the subtraction would wrap round on a screen shorter than the
  // tail.
  if (screen_.size() >= tail.size() &&
      screen_.compare(screen_.size() - tail.size(), tail.size(), tail) == 0) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << "the screen does not end with \"" << tail << "\"; its end:\n\""
         << screen_.substr(screen_.size() > 200 ? screen_.size() - 200 : 0)
         << "\"";
}

void TerminalSession::type(const std::string &keys) {
  // What is written to the master arrives as typed keys, so the terminal's current settings decide
  // about echo, line editing and signal characters.
  ASSERT_EQ(write(master_, keys.data(), keys.size()),
            static_cast<ssize_t>(keys.size()));
}

::testing::AssertionResult TerminalSession::waitsQuietly(int ms,
                                                         int looksPerSecond) {
  const std::size_t seen = screen_.size();
  const Scheduled before = scheduledOf(program_);
  readScreen(ms);
  const Scheduled after = scheduledOf(program_);
  const long long runnable =
      after.runnableNanoseconds - before.runnableNanoseconds;
  const long long wokenUp = after.sleepsEntered - before.sleepsEntered;
  const char state = processState();
  if (screen_.size() != seen) {
    return ::testing::AssertionFailure()
           << "the program wrote \"" << screen_.substr(seen) << "\"";
  }
  if (state != 'S' && state != 'R' && state != 'D') {
    return ::testing::AssertionFailure() << "the program is not waiting (state "
                                         << (state ? state : '-') << ")";
  }
  // A wait that sleeps is runnable for a few wake-ups at most; one that
  // spins, for all of the time, ready to run when it is not running.
  if (before.sleepsEntered < 0 || after.sleepsEntered < 0 ||
      runnable * 2 > static_cast<long long>(ms) * 1000000) {
    return ::testing::AssertionFailure()
           << "the program was running or ready to run for "
           << runnable / 1000000 << " ms of " << ms;
  }
  // What a quiet wait costs: no wake-up at all where a descriptor wakes it,
  // else the looks of its timer. Twice as many, and a few more for the
  // stray signal, still pass on a busy machine; a wait that wakes every
  // millisecond does not. Where it must look, a quarter of its looks at
  // least: those let a signal act without a descriptor to wake it.
  const long long expected = static_cast<long long>(looksPerSecond) * ms / 1000;
  if (wokenUp > 3 + 2 * expected) {
    return ::testing::AssertionFailure()
           << "the program woke up " << wokenUp << " times in " << ms
           << " ms, where a quiet wait wakes up about " << expected;
  }
  if (wokenUp * 4 < expected) {
    return ::testing::AssertionFailure()
           << "the program woke up " << wokenUp << " times in " << ms
           << " ms: too seldom to look " << looksPerSecond << " times a second";
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult TerminalSession::awaitAsleepInPoll() {
  return awaitAsleepIn(program_, {
#if defined(SYS_poll)
    SYS_poll,
#endif
        SYS_ppoll,
#if defined(SYS_ppoll_time64)
        SYS_ppoll_time64
#endif
  });
}

char TerminalSession::processState() const { return stateOf(program_); }

long TerminalSession::cpuTicks() const {
  std::istringstream fields(statFieldsOf(program_));
  std::string field;
  long utime = 0;
  long stime = 0;
  for (int i = 3; i <= 13; ++i) {
    fields >> field;
  }
  fields >> utime >> stime;
  return utime + stime;
}

int TerminalSession::finish(int seconds) {
  int status = -1;
  if (shell_ > 0) {
    status = shell(ShellCommand::awaitJob, seconds);
  } else {
    status = awaitExit(pid_, seconds * 1000);
  }
  // The shell's wait also returns when the job stops, and a stop is not the end asked for here.
  if (status == -1 || (shell_ > 0 && WIFSTOPPED(status))) {
    ADD_FAILURE() << "the program did not end within " << seconds << " s";
    return -1;
  }
  exited_ = true;
  // After hangUp() on a terminal there is no screen left to catch up with; captured output still
  // has its pipe.
  if (screen_fd_ >= 0) {
    EXPECT_TRUE(catchUp());
  }
  return status;
}

void TerminalSession::sendSignal(int sig) { ASSERT_EQ(kill(pid_, sig), 0); }

::testing::AssertionResult TerminalSession::stopWith(int sig) {
  if (kill(pid_, sig) != 0) {
    return ::testing::AssertionFailure() << std::strerror(errno);
  }
  // Waits for the program directly, so this works only where it is the test's own child, not a job
  // of the shell.
  const int status = awaitStopOrExit(pid_, 10000);
  if (status == -1 || !WIFSTOPPED(status) || WSTOPSIG(status) != sig) {
    // If it ended instead of stopping, the wait has reaped it, and TearDown() must not signal that
    // number any more.
    exited_ = status != -1 && !WIFSTOPPED(status);
    return ::testing::AssertionFailure()
           << "expected a stop by signal " << sig << ", got status " << status;
  }
  return ::testing::AssertionSuccess();
}

termios TerminalSession::settingsNow() const {
  termios now{};
  tcgetattr(slave_, &now);
  return now;
}

::testing::AssertionResult
TerminalSession::settingsAre(const termios &expected) const {
  const termios now = settingsNow();
  if (sameSettings(now, expected)) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << "the terminal's settings (now vs expected):"
         << describeDifference(now, expected);
}

::testing::AssertionResult TerminalSession::awaitOneKeyMode() {
  if (holdsWithin(10,
                  [this] { return !sameSettings(settingsNow(), before_); })) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "the settings never changed";
}

std::string TerminalSession::unreadInput() {
  std::string left;
  // The program's input is usually this same open description, so it is non-blocking for the
  // program too until the flags are put back. The reading also takes the keys away from the
  // program.
  const int flags = fcntl(slave_, F_GETFL);
  fcntl(slave_, F_SETFL, flags | O_NONBLOCK);
  char buffer[64];
  ssize_t got;
  // In line mode the terminal hands over only finished lines, so keys typed without a newline are
  // missing from the result.
  while ((got = read(slave_, buffer, sizeof buffer)) > 0) {
    left.append(buffer, static_cast<std::size_t>(got));
  }
  fcntl(slave_, F_SETFL, flags);
  return left;
}

::testing::AssertionResult TerminalSession::fillOutput() {
  const std::string chunk(512, 'f');
  std::size_t total = 0;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    ssize_t written;
    // Written until refused. A pipe takes a chunk this small whole or not at all; a terminal may
    // take part of one, so what went in is added up from the results.
    while ((written = write(filler_, chunk.data(), chunk.size())) > 0) {
      total += static_cast<std::size_t>(written);
    }
    if (errno != EAGAIN) {
      return ::testing::AssertionFailure() << std::strerror(errno);
    }
    // A pipe is full once it refuses a write. A terminal moves what it
    // holds on to its reader's side in the background, making room again,
    // until the reader's side is full too: then no room comes back.
    int held = 0;
    if (pipe_read_ >= 0 ||
        (ioctl(screen_fd_, FIONREAD, &held) == 0 && held >= readerSideHolds)) {
      break;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      return ::testing::AssertionFailure()
             << "the terminal's reader side never filled: " << held << " bytes";
    }
    // Waits for room to come back instead of spinning, but only 10 ms at a time, so that the
    // reader's side and the deadline are looked at again.
    pollfd room{filler_, POLLOUT, 0};
    poll(&room, 1, 10);
  }
  return total > 0 ? ::testing::AssertionSuccess()
                   : ::testing::AssertionFailure() << "nothing went in";
}

void TerminalSession::hangUp() {
  // Closing the last descriptor of the master is what hangs the terminal up, which is why the
  // children close their copies right after the fork.
  close(master_);
  // The number may be given to another file later, so both names for it are cleared. A capture
  // pipe stays readable.
  if (screen_fd_ == master_) {
    screen_fd_ = -1;
  }
  master_ = -1;
}

::testing::AssertionResult TerminalSession::limitDescriptors(unsigned limit) {
  // Set from outside on the running program. Descriptors it already has stay open, even those
  // above the limit; only new ones are refused.
  const rlimit lowered{limit, limit};
  if (prlimit(pid_, RLIMIT_NOFILE, &lowered, nullptr) != 0) {
    return ::testing::AssertionFailure() << "prlimit: " << std::strerror(errno);
  }
  return ::testing::AssertionSuccess();
}

std::string TerminalSession::terminalPath() const {
  char name[128] = {};
  // The path is asked of the master, so it is empty once hangUp() has closed that.
  return ptsname_r(master_, name, sizeof name) == 0 ? name : "";
}

int TerminalSession::sharedInputFlags() const {
  return fcntl(shared_input_, F_GETFL);
}

namespace {

// One word from a preloaded library on its pipe, within 10 s; `never`
// says what did not happen otherwise.
::testing::AssertionResult awaitWord(int fd, const char *never) {
  pollfd said{fd, POLLIN, 0};
  char word = 0;
  if (poll(&said, 1, 10000) == 1 && read(fd, &word, 1) == 1) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "the program never " << never;
}

} // namespace

::testing::AssertionResult TerminalSession::awaitPausedCall() {
  return awaitWord(pauses_, "came to the paused call");
}

::testing::AssertionResult TerminalSession::awaitRoomUsedUp() {
  return awaitWord(room_used_up_, "used up the terminal's little room");
}

void TerminalSession::freeRoom(unsigned bytes) {
  const std::string room(bytes, 'r');
  ASSERT_EQ(write(more_room_, room.data(), room.size()),
            static_cast<ssize_t>(room.size()));
}

void TerminalSession::resumePausedCall() {
  ASSERT_EQ(write(resumes_, "g", 1), 1);
}

int TerminalSession::shell(ShellCommand command, int seconds, int sig) {
  // Two bytes go out, the command and a signal number that only stopJob uses, and one int comes
  // back: a wait status for stopJob and awaitJob, 0 for the others.
  const char words[2] = {static_cast<char>(command), static_cast<char>(sig)};
  if (write(commands_, words, sizeof words) != sizeof words) {
    return -1;
  }
  pollfd answer{replies_, POLLIN, 0};
  int reply = -1;
  if (poll(&answer, 1, seconds * 1000) != 1 ||
      read(replies_, &reply, sizeof reply) != sizeof reply) {
    return -1;
  }
  return reply;
}

template <typename Prepare>
void TerminalSession::startShell(Prepare setUpProgram,
                                 const std::vector<std::string> &argv,
                                 const std::vector<std::string> &changes) {
  int commands[2];
  int replies[2];
  ASSERT_EQ(pipe2(commands, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(replies, O_CLOEXEC), 0);
  std::vector<std::string> words{jobShellProgram, std::to_string(commands[0]),
                                 std::to_string(replies[1])};
  words.insert(words.end(), changes.begin(), changes.end());
  words.push_back("--");
  words.insert(words.end(), argv.begin(), argv.end());
  plan_ = std::make_unique<ExecPlan>(words);
  const int master = master_;
  const int slave = slave_;
  const int shellsEnds[2] = {commands[0], replies[1]};
  // The shell leads the session and has the streams and signals that the
  // program is to have; it passes them on to its job.
  shell_ = startChild(*plan_, [&] {
    close(master);
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    setUpProgram();
    for (const int fd : shellsEnds) {
      fcntl(fd, F_SETFD, 0);
    }
  });
  ASSERT_GE(shell_, 0);
  close(commands[0]);
  close(replies[1]);
  commands_ = commands[1];
  replies_ = replies[0];
  pollfd started{replies_, POLLIN, 0};
  ASSERT_EQ(poll(&started, 1, 10000), 1);
  ASSERT_EQ(read(replies_, &pid_, sizeof pid_),
            static_cast<ssize_t>(sizeof pid_));
}

bool TerminalSession::readScreen(int ms) {
  // After hangUp() the descriptor may be -1, which poll() skips: the call then just waits `ms` and
  // returns false.
  pollfd p{screen_fd_, POLLIN, 0};
  if (poll(&p, 1, ms) <= 0) {
    return false;
  }
  char buffer[4096];
  const ssize_t got = read(screen_fd_, buffer, sizeof buffer);
  // The end of a pipe reads as 0 and that of a terminal as an error. Both give false, the same as
  // a time-out, so callers cannot tell them apart.
  if (got <= 0) {
    return false;
  }
  screen_.append(buffer, static_cast<std::size_t>(got));
  return true;
}
