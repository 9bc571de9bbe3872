// The program on a real (pseudo-)terminal: what the person at the keyboard
// sees before each wait, the single-key closing, and the terminal's settings
// afterwards.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>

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
  ownProcessGroup
};

// cmpflags on the slave side of a fresh pseudo-terminal. The parent keeps
// its own descriptor on the slave, so the terminal outlives the child and
// its settings can be read before and after. The parent repairs nothing.
class TerminalSession : public ::testing::Test {
protected:
  void start(const termios *initial = nullptr,
             Session session = Session::controllingTerminal) {
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, initial, nullptr), 0)
        << std::strerror(errno);
    ASSERT_EQ(tcgetattr(slave_, &before_), 0);
    pid_ = fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      close(master_);
      if (session == Session::controllingTerminal) {
        setsid();
        ioctl(slave_, TIOCSCTTY, 0);
      } else {
        setpgid(0, 0);
      }
      dup2(slave_, STDIN_FILENO);
      dup2(slave_, STDOUT_FILENO);
      dup2(slave_, STDERR_FILENO);
      if (slave_ > STDERR_FILENO) {
        close(slave_);
      }
      // SIGQUIT and its kind would leave core files behind.
      const rlimit noCore{0, 0};
      setrlimit(RLIMIT_CORE, &noCore);
      alarm(30); // a hang ends as SIGALRM, not as a stuck test
      execl(program, program, static_cast<char *>(nullptr));
      _exit(127);
    }
  }

  void TearDown() override {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) {
      close(master_);
    }
    if (slave_ >= 0) {
      close(slave_);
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
               << screen_;
      }
    }
  }

  // True when the program is still running after `ms` milliseconds and has
  // written nothing more in that time: it is waiting for the keyboard.
  bool waitsQuietly(int ms) {
    const std::size_t seen = screen_.size();
    readScreen(ms);
    int status = 0;
    return screen_.size() == seen && waitpid(pid_, &status, WNOHANG) == 0;
  }

  void type(const std::string &keys) {
    ASSERT_EQ(write(master_, keys.data(), keys.size()),
              static_cast<ssize_t>(keys.size()));
  }

  // Waits for the program to end and returns its status.
  int finish() {
    int status = -1;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    exited_ = true;
    while (readScreen(50)) {
    }
    return status;
  }

  termios settingsNow() const {
    termios now{};
    tcgetattr(slave_, &now);
    return now;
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

  const std::string &screen() const { return screen_; }
  const termios &before() const { return before_; }

  // Sends sig to the program and waits until it has stopped.
  ::testing::AssertionResult stopWith(int sig) {
    if (kill(pid_, sig) != 0) {
      return ::testing::AssertionFailure() << std::strerror(errno);
    }
    int status = 0;
    while (waitpid(pid_, &status, WUNTRACED) < 0 && errno == EINTR) {
    }
    if (!WIFSTOPPED(status) || WSTOPSIG(status) != sig) {
      exited_ = !WIFSTOPPED(status);
      return ::testing::AssertionFailure() << "expected a stop by signal "
                                           << sig << ", got status " << status;
    }
    return ::testing::AssertionSuccess();
  }

  void signal(int sig) { ASSERT_EQ(kill(pid_, sig), 0); }

  // User plus system time the program has used, in clock ticks.
  long cpuTicks() const {
    std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The command name may hold spaces; the fields after it do not.
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    long utime = 0;
    long stime = 0;
    for (int i = 3; i <= 13; ++i) {
      fields >> field;
    }
    fields >> utime >> stime;
    return utime + stime;
  }

  void runToTheClosing(Session session = Session::controllingTerminal) {
    start(nullptr, session);
    ASSERT_TRUE(waitForScreen(
        "Input two 8 - bit unsigned number operands to compare. \r\n"));
    type("3 5\n");
    ASSERT_TRUE(waitForScreen("Enter Y(y) or N(n)\r\n"));
    type("n\n");
    ASSERT_TRUE(waitForScreen("Press any key to continue . . . "));
  }

private:
  bool readScreen(int ms) {
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) {
      return false;
    }
    char buffer[4096];
    const ssize_t got = read(master_, buffer, sizeof buffer);
    if (got <= 0) {
      return false;
    }
    screen_.append(buffer, static_cast<std::size_t>(got));
    return true;
  }

  int master_ = -1;
  int slave_ = -1;
  pid_t pid_ = -1;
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

class ClosingKey : public TerminalSession,
                   public ::testing::WithParamInterface<const char *> {};

// One key, whatever it is, ends the wait; signal and flow-control keys are
// keys here, and what is left of a multi-byte key does not reach the shell.
TEST_P(ClosingKey, EndsTheWaitAndRestoresTheTerminal) {
  runToTheClosing();
  EXPECT_TRUE(waitsQuietly(300)) << "the closing must wait for a key";
  type(GetParam());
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

INSTANTIATE_TEST_SUITE_P(Keys, ClosingKey,
                         ::testing::Values("x", " ", "\r", "\x03" /* ^C */,
                                           "\x1a" /* ^Z */, "\x1c" /* ^\ */,
                                           "\x13" /* ^S */, "\x04" /* ^D */,
                                           "\x1b[A" /* up arrow */));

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
  start(&unusual);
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
  const char *name;
  int sig;
};

std::ostream &operator<<(std::ostream &os, const SignalCase &c) {
  return os << "SIG" << c.name;
}

std::string signalName(const ::testing::TestParamInfo<SignalCase> &info) {
  return info.param.name;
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

INSTANTIATE_TEST_SUITE_P(
    Signals, EndingSignal,
    ::testing::Values(SignalCase{"TERM", SIGTERM}, SignalCase{"HUP", SIGHUP},
                      SignalCase{"QUIT", SIGQUIT}, SignalCase{"INT", SIGINT},
                      SignalCase{"USR1", SIGUSR1}, SignalCase{"USR2", SIGUSR2},
                      SignalCase{"ALRM", SIGALRM},
                      SignalCase{"RTMIN", SIGRTMIN}),
    signalName);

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
