// The program on a real (pseudo-)terminal: what the person at the keyboard
// sees before each wait, the single-key closing, and the terminal's settings
// afterwards.
#include "child_process.h"
#include "sanitizers.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr char program[] = CMPFLAGS_PROGRAM;

bool sameSettings(const termios &a, const termios &b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag &&
         a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
         cfgetispeed(&a) == cfgetispeed(&b) &&
         cfgetospeed(&a) == cfgetospeed(&b);
}

// How the child stands to the pseudo-terminal.
enum class Session {
  // Session leader with the terminal as its controlling terminal, as in a
  // terminal window. Its process group is orphaned, so the kernel discards
  // stop signals whose action is the default.
  controllingTerminal,
  // Its own process group inside the test's session, with the terminal as
  // its standard streams only: a stop signal really stops it.
  ownProcessGroup,
  // A job of a small job-control shell that the test forks: the shell leads
  // the session, the terminal is its controlling terminal, and it can stop
  // the job, take the terminal back, and continue the job in the background
  // or the foreground, as bash does for Ctrl-Z, bg and fg.
  jobOfAShell
};

struct Launch {
  const termios *initial = nullptr;
  Session session = Session::controllingTerminal;
  // A signal the parent leaves ignored across exec (nohup does SIGHUP).
  int ignored = 0;
  // Standard output a pipe that the test reads, instead of the terminal.
  bool outputToPipe = false;
};

// cmpflags on the slave side of a fresh pseudo-terminal. The parent keeps
// its own descriptor on the slave, so the terminal outlives the child and
// its settings can be read before and after. The parent repairs nothing.
// Every wait has a deadline kept here, in the parent: the program's own
// signals are what is under test.
class TerminalSession : public ::testing::Test {
protected:
  void start(const Launch &launch = Launch{}) {
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, launch.initial, nullptr), 0)
        << std::strerror(errno);
    ASSERT_EQ(tcgetattr(slave_, &before_), 0);
    screen_fd_ = master_;
    int output[2] = {-1, -1};
    if (launch.outputToPipe) {
      ASSERT_EQ(pipe2(output, O_CLOEXEC), 0);
      // A description of its own, so that the test's writes never wait and
      // the program's end stays as blocking as a shell leaves it.
      filler_ = open(("/proc/self/fd/" + std::to_string(output[1])).c_str(),
                     O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      ASSERT_GE(filler_, 0);
      screen_fd_ = output[0];
      pipe_read_ = output[0];
    } else {
      filler_ =
          open(ptsname(master_), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
      ASSERT_GE(filler_, 0);
    }
    const char *path = program;
    const int slave = slave_;
    const int out = launch.outputToPipe ? output[1] : slave_;
    const int ignored = launch.ignored;
    // Only async-signal-safe calls in the forked children.
    const auto execProgram = [path, slave, out, ignored] {
      dup2(slave, STDIN_FILENO);
      dup2(out, STDOUT_FILENO);
      dup2(slave, STDERR_FILENO);
      // SIGQUIT and its kind would leave core files behind.
      const rlimit noCore{0, 0};
      setrlimit(RLIMIT_CORE, &noCore);
      if (ignored != 0) {
        ::signal(ignored, SIG_IGN);
      }
      execl(path, path, static_cast<char *>(nullptr));
      _exit(127);
    };
    if (launch.session == Session::jobOfAShell) {
      startShell(execProgram);
    } else {
      pid_ = fork();
      ASSERT_GE(pid_, 0);
      if (pid_ == 0) {
        close(master_);
        if (launch.session == Session::controllingTerminal) {
          setsid();
          ioctl(slave_, TIOCSCTTY, 0);
        } else {
          setpgid(0, 0);
        }
        execProgram();
      }
    }
    if (output[1] >= 0) {
      close(output[1]);
    }
  }

  void TearDown() override {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      if (shell_ < 0) {
        waitpid(pid_, nullptr, 0);
      }
    }
    if (shell_ > 0) {
      close(commands_);
      close(replies_);
      kill(shell_, SIGKILL);
      waitpid(shell_, nullptr, 0);
    }
    for (const int fd : {master_, slave_, filler_, pipe_read_}) {
      if (fd >= 0) {
        close(fd);
      }
    }
  }

  // Reads the screen until it holds `text` after everything seen so far.
  ::testing::AssertionResult waitForScreen(const std::string &text) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      const std::size_t at = screen_.find(text, consumed_);
      if (at != std::string::npos) {
        consumed_ = at + text.size();
        return ::testing::AssertionSuccess();
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !readScreen(static_cast<int>(left.count()))) {
        return ::testing::AssertionFailure()
               << "never saw \"" << text << "\"; screen so far:\n"
               << screen_.substr(screen_.size() > 2000 ? screen_.size() - 2000
                                                       : 0);
      }
    }
  }

  // Reads whatever the program has written until it has written nothing
  // more for `ms` milliseconds.
  void drainScreen(int ms = 50) {
    while (readScreen(ms)) {
    }
  }

  // The program's state letter in /proc (R, S, T, Z, ...); 0 once gone.
  char processState() const {
    const std::string fields = statFields();
    return fields.empty() ? '\0' : fields[0];
  }

  // True when the program is still there, neither ended nor stopped, after
  // `ms` milliseconds and has written nothing more in that time: it is
  // waiting for the keyboard.
  bool waitsQuietly(int ms) {
    const std::size_t seen = screen_.size();
    readScreen(ms);
    const char state = processState();
    return screen_.size() == seen &&
           (state == 'S' || state == 'R' || state == 'D');
  }

  void type(const std::string &keys) {
    ASSERT_EQ(write(master_, keys.data(), keys.size()),
              static_cast<ssize_t>(keys.size()));
  }

  // Waits, at most `seconds`, for the program to end and returns its
  // status; kills it and fails when it does not end in time. Reads nothing
  // meanwhile, so that output nobody reads stays unread.
  int finish(int seconds = 10) {
    int status = -1;
    if (shell_ > 0) {
      status = shell('w', seconds);
    } else {
      status = awaitStatus(0, seconds);
    }
    if (status == -1 || (shell_ > 0 && WIFSTOPPED(status))) {
      ADD_FAILURE() << "the program did not end within " << seconds << " s";
      return -1;
    }
    exited_ = true;
    drainScreen();
    return status;
  }

  termios settingsNow() const {
    termios now{};
    tcgetattr(slave_, &now);
    return now;
  }

  // Waits until the closing has put the terminal into its one-key mode.
  ::testing::AssertionResult awaitOneKeyMode() {
    for (int i = 0; i < 500; ++i) {
      if (!sameSettings(settingsNow(), before_)) {
        return ::testing::AssertionSuccess();
      }
      usleep(10000);
    }
    return ::testing::AssertionFailure() << "the settings never changed";
  }

  // Bytes typed but never read by the program, still waiting on the slave.
  std::string unreadInput() {
    std::string left;
    const int flags = fcntl(slave_, F_GETFL);
    fcntl(slave_, F_SETFL, flags | O_NONBLOCK);
    char buffer[64];
    ssize_t got;
    while ((got = read(slave_, buffer, sizeof buffer)) > 0) {
      left.append(buffer, static_cast<std::size_t>(got));
    }
    fcntl(slave_, F_SETFL, flags);
    return left;
  }

  // Fills the program's standard output, terminal or pipe, until it takes
  // no more, as a reader that has stopped reading leaves it.
  ::testing::AssertionResult fillOutput() {
    const std::string chunk(512, 'f');
    std::size_t total = 0;
    // A terminal moves what it holds on to its reader's side in the
    // background, which makes room again once or twice.
    for (int round = 0; round < 5; ++round) {
      ssize_t written;
      while ((written = write(filler_, chunk.data(), chunk.size())) > 0) {
        total += static_cast<std::size_t>(written);
      }
      if (errno != EAGAIN) {
        return ::testing::AssertionFailure() << std::strerror(errno);
      }
      usleep(20000);
    }
    return total > 0 ? ::testing::AssertionSuccess()
                     : ::testing::AssertionFailure() << "nothing went in";
  }

  const std::string &screen() const { return screen_; }
  const termios &before() const { return before_; }
  int slave() const { return slave_; }
  std::string terminalPath() const { return ptsname(master_); }

  // Sends sig to the program and waits until it has stopped.
  ::testing::AssertionResult stopWith(int sig) {
    if (kill(pid_, sig) != 0) {
      return ::testing::AssertionFailure() << std::strerror(errno);
    }
    const int status = awaitStatus(WUNTRACED, 10);
    if (status == -1 || !WIFSTOPPED(status) || WSTOPSIG(status) != sig) {
      exited_ = status != -1 && !WIFSTOPPED(status);
      return ::testing::AssertionFailure() << "expected a stop by signal "
                                           << sig << ", got status " << status;
    }
    return ::testing::AssertionSuccess();
  }

  void signal(int sig) { ASSERT_EQ(kill(pid_, sig), 0); }

  // Closes the terminal's master side, as a terminal window does when it
  // goes: the program's side hangs up.
  void hangUp() {
    close(master_);
    if (screen_fd_ == master_) {
      screen_fd_ = -1;
    }
    master_ = -1;
  }

  // User plus system time the program has used, in clock ticks.
  long cpuTicks() const {
    std::istringstream fields(statFields());
    std::string field;
    long utime = 0;
    long stime = 0;
    for (int i = 3; i <= 13; ++i) {
      fields >> field;
    }
    fields >> utime >> stime;
    return utime + stime;
  }

  // The dialogue up to the closing's wait: one pass, answered n.
  void runToTheClosing(Launch launch = Launch{}) {
    start(launch);
    ASSERT_TRUE(waitForScreen("compare. "));
    type("3 5\n");
    ASSERT_TRUE(waitForScreen("Enter Y(y) or N(n)"));
    type("n\n");
    ASSERT_TRUE(waitForScreen("Press any key to continue . . . "));
  }

  void runToTheClosing(Session session) {
    Launch launch;
    launch.session = session;
    runToTheClosing(launch);
  }

  // Asks the shell of a jobOfAShell session to act on its job, and returns
  // its answer (a wait status for 's' and 'w'), or -1 when none came within
  // `seconds`:
  //   's'  SIGSTOP the job and wait until it has stopped
  //   't'  take the terminal back (the shell's process group in front)
  //   'b'  continue the job in the background
  //   'f'  give the job the terminal and continue it
  //   'w'  wait for the job's next stop or end
  int shell(char command, int seconds = 10) {
    if (write(commands_, &command, 1) != 1) {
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

private:
  // The program's /proc/PID/stat from its third field, the state, on; empty
  // once it is gone. The command name before it may hold spaces; the fields
  // after it do not.
  std::string statFields() const {
    std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t close = line.rfind(')');
    return close == std::string::npos || close + 2 >= line.size()
               ? std::string()
               : line.substr(close + 2);
  }

  template <typename Exec> void startShell(Exec execProgram) {
    int commands[2];
    int replies[2];
    ASSERT_EQ(pipe2(commands, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(replies, O_CLOEXEC), 0);
    shell_ = fork();
    ASSERT_GE(shell_, 0);
    if (shell_ == 0) {
      close(master_);
      setsid();
      ioctl(slave_, TIOCSCTTY, 0);
      // As every job-control shell does, so that it can take the terminal
      // back while it is not in front.
      ::signal(SIGTTOU, SIG_IGN);
      int go[2];
      if (pipe(go) != 0) {
        _exit(126);
      }
      const pid_t job = fork();
      if (job == 0) {
        setpgid(0, 0);
        char ready = 0;
        if (read(go[0], &ready, 1) != 1) {
          _exit(126);
        }
        ::signal(SIGTTOU, SIG_DFL);
        execProgram();
      }
      setpgid(job, job);
      tcsetpgrp(slave_, job);
      if (write(go[1], "g", 1) != 1 ||
          write(replies[1], &job, sizeof job) != sizeof job) {
        _exit(126);
      }
      char command = 0;
      while (read(commands[0], &command, 1) == 1) {
        int reply = 0;
        switch (command) {
        case 's':
          kill(job, SIGSTOP);
          waitpid(job, &reply, WUNTRACED);
          break;
        case 't':
          tcsetpgrp(slave_, getpgrp());
          break;
        case 'b':
          kill(job, SIGCONT);
          break;
        case 'f':
          tcsetpgrp(slave_, job);
          kill(job, SIGCONT);
          break;
        case 'w':
          waitpid(job, &reply, WUNTRACED);
          break;
        default:
          break;
        }
        if (write(replies[1], &reply, sizeof reply) != sizeof reply) {
          _exit(126);
        }
      }
      _exit(0);
    }
    close(commands[0]);
    close(replies[1]);
    commands_ = commands[1];
    replies_ = replies[0];
    pollfd started{replies_, POLLIN, 0};
    ASSERT_EQ(poll(&started, 1, 10000), 1);
    ASSERT_EQ(read(replies_, &pid_, sizeof pid_),
              static_cast<ssize_t>(sizeof pid_));
  }

  // waitpid with a deadline: the status, or -1 if nothing came in time.
  int awaitStatus(int options, int seconds) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
      int status = 0;
      const pid_t changed = waitpid(pid_, &status, options | WNOHANG);
      if (changed == pid_) {
        return status;
      }
      if ((changed < 0 && errno != EINTR) ||
          std::chrono::steady_clock::now() > deadline) {
        return -1;
      }
      usleep(2000);
    }
  }

  bool readScreen(int ms) {
    pollfd p{screen_fd_, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) {
      return false;
    }
    char buffer[4096];
    const ssize_t got = read(screen_fd_, buffer, sizeof buffer);
    if (got <= 0) {
      return false;
    }
    screen_.append(buffer, static_cast<std::size_t>(got));
    return true;
  }

  int master_ = -1;
  int slave_ = -1;
  int screen_fd_ = -1;
  int pipe_read_ = -1;
  int filler_ = -1;
  pid_t pid_ = -1;
  pid_t shell_ = -1;
  int commands_ = -1;
  int replies_ = -1;
  bool exited_ = false;
  termios before_{};
  std::string screen_;
  std::size_t consumed_ = 0;
};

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
  ASSERT_TRUE(waitForScreen("Press any key to continue . . . "));
  type("q");
  EXPECT_EQ(finish(), 0);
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
  const int status = finish();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "status " << status;
  const std::string tail = "Press any key to continue . . . \r\n";
  ASSERT_GE(screen().size(), tail.size());
  EXPECT_EQ(screen().substr(screen().size() - tail.size()), tail)
      << "the key is not echoed and the line is ended";
  EXPECT_TRUE(sameSettings(settingsNow(), before()));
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
  ASSERT_TRUE(waitForScreen("Press any key to continue . . . "));
  type("k");
  EXPECT_EQ(finish(), 0);
  EXPECT_TRUE(sameSettings(settingsNow(), before()));
}

// Keys typed ahead, before the closing prompt was on screen, are not the key
// the prompt asks for.
TEST_F(TerminalSession, KeysTypedBeforeTheClosingPromptDoNotEndTheWait) {
  start();
  ASSERT_TRUE(waitForScreen("compare. \r\n"));
  type("3 5\n");
  ASSERT_TRUE(waitForScreen("Enter Y(y) or N(n)\r\n"));
  type("n\nx"); // the answer and a stray key in one go
  ASSERT_TRUE(waitForScreen("Press any key to continue . . . "));
  EXPECT_TRUE(waitsQuietly(300)) << "the key typed ahead ended the wait";
  type("k");
  EXPECT_EQ(finish(), 0);
  EXPECT_TRUE(sameSettings(settingsNow(), before()));
}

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
// waits: the terminal gets its settings back and the parent learns the true
// cause. Sent as soon as the prompt shows, so it may well come before the
// wait has begun.
TEST_P(EndingSignal, RestoresTheTerminalAndEndsByThatSignal) {
  runToTheClosing();
  ASSERT_FALSE(sameSettings(settingsNow(), before()))
      << "the closing should be in one-key mode by now";
  signal(GetParam().sig);
  const int status = finish();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == GetParam().sig)
      << "status " << status;
  EXPECT_TRUE(sameSettings(settingsNow(), before()));
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignal,
                         ::testing::ValuesIn(endingSignals()), signalName);

class IgnoredSignal : public TerminalSession,
                      public ::testing::WithParamInterface<SignalCase> {};

// A signal the parent chose to ignore (nohup, a shell without job control
// for its background jobs) stays ignored: the wait goes on as if nothing had
// come, and a key ends it as always.
TEST_P(IgnoredSignal, LeavesTheWaitAlone) {
  Launch launch;
  launch.ignored = GetParam().sig;
  runToTheClosing(launch);
  signal(GetParam().sig);
  EXPECT_TRUE(waitsQuietly(300));
  EXPECT_FALSE(sameSettings(settingsNow(), before()))
      << "still in one-key mode";
  type("k");
  EXPECT_EQ(finish(), 0);
  EXPECT_TRUE(sameSettings(settingsNow(), before()));
}

INSTANTIATE_TEST_SUITE_P(Signals, IgnoredSignal,
                         ::testing::Values(SignalCase{"HUP", SIGHUP},
                                           SignalCase{"INT", SIGINT},
                                           SignalCase{"QUIT", SIGQUIT},
                                           SignalCase{"TSTP", SIGTSTP}),
                         signalName);

class HungUpTerminal : public TerminalSession,
                       public ::testing::WithParamInterface<Session> {};

// Under nohup the window is closed: the terminal hangs up while the closing
// waits. Nobody can press a key any more, so the wait ends, at once and
// without spinning, and the program exits with 0; whether the terminal was
// its controlling terminal or only its standard input.
TEST_P(HungUpTerminal, EndsTheWaitUnderNohup) {
  Launch launch;
  launch.ignored = SIGHUP;
  launch.session = GetParam();
  runToTheClosing(launch);
  hangUp();
  const int status = finish(5);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "status " << status;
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
  launch.outputToPipe = true;
  runToTheClosing(launch);
  EXPECT_TRUE(waitsQuietly(300)) << "the closing must wait for a key";
  type("k");
  EXPECT_EQ(finish(), 0);
  const std::string tail = "Press any key to continue . . . \n";
  ASSERT_GE(screen().size(), tail.size());
  EXPECT_EQ(screen().substr(screen().size() - tail.size()), tail);
  EXPECT_TRUE(sameSettings(settingsNow(), before()));
}

struct BlockedCase {
  std::string name;
  bool outputToPipe;
  int sig;
};

std::ostream &operator<<(std::ostream &os, const BlockedCase &c) {
  return os << c.name;
}

class BlockedOutput : public TerminalSession,
                      public ::testing::WithParamInterface<BlockedCase> {};

// Nobody reads the output, so the closing's prompt cannot be written: a
// signal must still act at once, with the terminal put back first, and
// never wait for a reader. After a stop and SIGCONT, once the output is
// read again, the closing asks and waits as before.
TEST_P(BlockedOutput, DoesNotMakeASignalWait) {
  const BlockedCase &c = GetParam();
  Launch launch;
  launch.outputToPipe = c.outputToPipe;
  launch.session = c.sig == SIGTERM ? Session::controllingTerminal
                                    : Session::ownProcessGroup;
  start(launch);
  ASSERT_TRUE(waitForScreen("compare. "));
  type("3 5\n");
  ASSERT_TRUE(waitForScreen("Enter Y(y) or N(n)"));
  drainScreen();
  ASSERT_TRUE(fillOutput());
  type("n\n");
  ASSERT_TRUE(awaitOneKeyMode());
  usleep(100000); // at the prompt's write by now
  if (c.sig == SIGTERM) {
    signal(SIGTERM);
    const int status = finish(5);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM)
        << "status " << status;
    EXPECT_TRUE(sameSettings(settingsNow(), before()));
    return;
  }
  ASSERT_TRUE(stopWith(c.sig));
  EXPECT_TRUE(sameSettings(settingsNow(), before()));
  drainScreen();
  signal(SIGCONT);
  ASSERT_TRUE(waitForScreen("Press any key to continue . . . "));
  EXPECT_TRUE(waitsQuietly(300));
  type("k");
  EXPECT_EQ(finish(), 0);
  EXPECT_TRUE(sameSettings(settingsNow(), before()));
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, BlockedOutput,
    ::testing::Values(BlockedCase{"pipe_TERM", true, SIGTERM},
                      BlockedCase{"terminal_TERM", false, SIGTERM},
                      BlockedCase{"pipe_TSTP", true, SIGTSTP},
                      BlockedCase{"terminal_TSTP", false, SIGTSTP}),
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
    // RAWMODE all.push_back({"own_raw_mode_" + std::to_string(round), true});
  }
  return all;
}

class CompetingReader : public TerminalSession,
                        public ::testing::WithParamInterface<CompetingCase> {
protected:
  // The other reader: its own non-blocking description of the terminal, so
  // that it never blocks in a read, and a deadline of its own. Exits with 0
  // once it has taken a key, with 1 when none came within a second.
  pid_t startReader() {
    const std::string path = terminalPath();
    const bool ownRawMode = GetParam().ownRawMode;
    const pid_t reader = fork();
    if (reader != 0) {
      return reader;
    }
    // Only async-signal-safe calls from here on.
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
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(1);
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd readable{fd, POLLIN, 0};
      if (left.count() <= 0 ||
          poll(&readable, 1, static_cast<int>(left.count())) == 0) {
        _exit(1);
      }
      unsigned char key = 0;
      if (read(fd, &key, 1) == 1) {
        _exit(0);
      }
    }
  }
};

// Another process reads the same terminal (cmpflags | less, a job of the
// shell) and may take the key that woke the wait. If the other reader took
// it, the key was not the closing's: the closing goes on waiting, and a
// signal still acts at once rather than wait for another key. Repeated,
// because which of the two readers wins is up to the scheduler; each round
// checks the outcome that its winner calls for.
TEST_P(CompetingReader, TheClosingWaitsOnAndASignalStillActsAtOnce) {
  runToTheClosing();
  const pid_t reader = startReader();
  ASSERT_GE(reader, 0);
  usleep(20000); // the other reader is set up and waiting
  type("k");
  // Whichever of the two ends first: the program, having taken the key, or
  // the other reader.
  int readerStatus = -1;
  bool programEnded = false;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (readerStatus == -1 && !programEnded) {
    readerStatus = awaitExit(reader, 2);
    programEnded = processState() == 'Z';
    if (std::chrono::steady_clock::now() > deadline) {
      kill(reader, SIGKILL);
      awaitExit(reader, 10000);
      FAIL() << "neither the program nor the other reader ended in 10 s";
    }
  }
  if (readerStatus == -1) {
    // The program ended first; the other reader must not have the key.
    readerStatus = awaitExit(reader, 2000);
    if (readerStatus == -1) {
      kill(reader, SIGKILL);
      awaitExit(reader, 10000);
    }
  }
  ASSERT_TRUE(readerStatus == -1 || WIFEXITED(readerStatus))
      << "the other reader: status " << readerStatus;
  ASSERT_NE(readerStatus == -1 ? 1 : WEXITSTATUS(readerStatus), 2)
      << "the other reader could not set itself up";
  const bool readerTookTheKey =
      readerStatus != -1 && WEXITSTATUS(readerStatus) == 0;
  if (readerTookTheKey) {
    EXPECT_TRUE(waitsQuietly(300))
        << "the closing ended although the other reader took the key";
    signal(SIGTERM);
    const int status = finish(5);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM)
        << "status " << status;
  } else {
    const int status = finish(5);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "status " << status;
  }
  EXPECT_TRUE(sameSettings(settingsNow(), before()));
}

INSTANTIATE_TEST_SUITE_P(
    Rounds, CompetingReader, ::testing::ValuesIn(competingRounds()),
    [](const ::testing::TestParamInfo<CompetingCase> &info) {
      return info.param.name;
    });

// The closing's terminal taken away behind its back, as a shell does with a
// job stopped by SIGSTOP (the one stop it cannot see): the shell takes the
// terminal back and puts its own settings in place. What the job does next
// depends on how the shell sends it on.
class TakenTerminal : public TerminalSession {
protected:
  void SetUp() override {
    runToTheClosing(Session::jobOfAShell);
    const int stopped = shell('s');
    ASSERT_TRUE(WIFSTOPPED(stopped) && WSTOPSIG(stopped) == SIGSTOP)
        << "status " << stopped;
    ASSERT_EQ(shell('t'), 0);
    shells_ = before();
    shells_.c_cc[VERASE] = shells_.c_cc[VERASE] == 0x7f ? 0x08 : 0x7f;
    shells_.c_lflag ^= ECHOCTL;
    ASSERT_EQ(tcsetattr(slave(), TCSANOW, &shells_), 0);
  }

  // Back in front, the closing asks again and waits for one key.
  void expectTheClosingBackInFront() {
    ASSERT_TRUE(waitForScreen("Press any key to continue . . . "));
    EXPECT_TRUE(waitsQuietly(300));
    EXPECT_FALSE(sameSettings(settingsNow(), shells_)) << "not in one-key mode";
    type("k");
    const int status = finish();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "status " << status;
    EXPECT_TRUE(sameSettings(settingsNow(), before()));
  }

  termios shells_{};
};

// bg: from the background the job must not touch the shell's settings nor
// throw away what the user types at the shell; it stops by SIGTTOU, as job
// control means for a background job that would change the settings. fg
// then brings the closing back.
TEST_F(TakenTerminal, InTheBackgroundStopsBySigttouAndLeavesTheShellAlone) {
  ASSERT_EQ(shell('b'), 0);
  type("echo ok\n");
  const int background = shell('w');
  EXPECT_TRUE(WIFSTOPPED(background) && WSTOPSIG(background) == SIGTTOU)
      << "status " << background;
  EXPECT_TRUE(sameSettings(settingsNow(), shells_));
  EXPECT_EQ(unreadInput(), "echo ok\n");
  ASSERT_EQ(shell('f'), 0);
  expectTheClosingBackInFront();
}

// kill %1 on a stopped job (bash sends SIGTERM, then SIGCONT): the job ends
// by SIGTERM, and the settings, now the shell's, are left to the shell.
TEST_F(TakenTerminal, EndedFromTheBackgroundLeavesTheShellAlone) {
  signal(SIGTERM);
  ASSERT_EQ(shell('b'), 0);
  type("echo ok\n");
  const int status = finish();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM)
      << "status " << status;
  EXPECT_TRUE(sameSettings(settingsNow(), shells_));
  EXPECT_EQ(unreadInput(), "echo ok\n");
}

// fg at once: the settings in front are the shell's, so the closing learns
// from the continue that it must ask again.
TEST_F(TakenTerminal, BroughtBackToTheForegroundAsksAgain) {
  ASSERT_EQ(shell('f'), 0);
  expectTheClosingBackInFront();
}

// A stop and a continue close behind it (a shell's Ctrl-Z and fg, a
// debugger): whatever the timing, the program is never left stopped when
// SIGCONT came last. The gap between the two sweeps from nothing to 0.6 ms,
// across the time the closing takes to act on the stop.
TEST_F(TerminalSession, AContinueCloseBehindAStopIsNeverLost) {
  runToTheClosing(Session::ownProcessGroup);
  for (int round = 0; round < 120; ++round) {
    signal(SIGTSTP);
    usleep(static_cast<useconds_t>(round * 5));
    signal(SIGCONT);
    usleep(3000);
    drainScreen(0);
    ASSERT_NE(processState(), 'T')
        << "stopped after round " << round << ", although SIGCONT came last";
  }
  drainScreen(200);
  EXPECT_TRUE(waitsQuietly(300));
  type("k");
  EXPECT_EQ(finish(), 0);
  EXPECT_TRUE(sameSettings(settingsNow(), before()));
}

class StoppingSignal : public TerminalSession,
                       public ::testing::WithParamInterface<SignalCase> {};

// A stop from outside: while stopped the terminal is the shell's again, and
// on SIGCONT the closing asks once more and takes a single key as before.
TEST_P(StoppingSignal, RestoresWhileStoppedAndWaitsForAKeyOnContinue) {
  runToTheClosing(Session::ownProcessGroup);
  ASSERT_TRUE(stopWith(GetParam().sig));
  EXPECT_TRUE(sameSettings(settingsNow(), before()));
  signal(SIGCONT);
  ASSERT_TRUE(waitForScreen("Press any key to continue . . . "));
  EXPECT_TRUE(waitsQuietly(300));
  EXPECT_FALSE(sameSettings(settingsNow(), before())) << "back in one-key mode";
  type("k");
  EXPECT_EQ(finish(), 0);
  const std::string tail = "Press any key to continue . . . \r\n";
  ASSERT_GE(screen().size(), tail.size());
  EXPECT_EQ(screen().substr(screen().size() - tail.size()), tail)
      << "the key is not echoed";
  EXPECT_TRUE(sameSettings(settingsNow(), before()));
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
  signal(SIGWINCH);
  signal(SIGCONT);
  EXPECT_TRUE(waitsQuietly(500));
  EXPECT_LE(cpuTicks() - ticksBefore, 5) << "the wait is spinning";
  EXPECT_FALSE(sameSettings(settingsNow(), before()));
  type("k");
  EXPECT_EQ(finish(), 0);
  EXPECT_TRUE(sameSettings(settingsNow(), before()));
}

} // namespace
