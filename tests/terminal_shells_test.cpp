// The closing under real shells, bash, dash and zsh, each where it is
// installed: the closing takes one key as the terminal sends it (a byte, a
// UTF-8 character, an escape sequence whose rest comes in a write of its
// own), and the shell reads every byte after it; and after a SIGSTOP and
// fg, which the closing cannot see, the prompt stands on its own line
// again under the shell's messages, with no empty line after the key,
// whether the shell put its own settings back or the closing's.
#include "terminal_checks.h"
#include "terminal_session.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include <sys/syscall.h>
#include <unistd.h>

namespace {

struct ShellCase {
  const char *name;
  const char *path;
  // How it starts as an interactive shell with job control and no line
  // editor of its own, so that its screen is plain text.
  std::vector<std::string> interactive;
};

std::ostream &operator<<(std::ostream &os, const ShellCase &c) {
  return os << c.name;
}

const ShellCase shellCases[] = {
    {"bash",
     "/bin/bash",
     {"/bin/bash", "--norc", "--noprofile", "--noediting", "-i"}},
    {"dash", "/bin/dash", {"/bin/dash", "-i"}},
    {"zsh",
     "/usr/bin/zsh",
     {"/usr/bin/zsh", "-f", "+Z", "+o", "promptcr", "+o", "promptsp", "-i"}},
};

// A key as the terminal sends it, in writes: the first part, then the rest,
// written once the closing has taken the first part and waits for more.
struct KeyCase {
  const char *name;
  std::string first;
  std::string rest;
};

std::ostream &operator<<(std::ostream &os, const KeyCase &c) {
  return os << c.name;
}

const KeyCase keyCases[] = {
    {"arrow_split", "\x1b", "[A"},
    {"arrow_glued", "\x1b[A", ""},
    {"function_key_split", "\x1b[", "15~"},
    {"application_arrow_split", "\x1bO", "A"},
    {"utf8_split", "\xc3", "\xa9"},
    {"utf8_of_four_split", "\xf0\x9f", "\x98\x80"},
    {"alt_letter_split", "\x1b", "x"},
    {"letter", "k", ""},
};

// Whether `pid` sleeps in poll(2), at most 10 s.
::testing::AssertionResult asleepInPoll(pid_t pid) {
  return awaitAsleepIn(pid, {
#if defined(SYS_poll)
    SYS_poll,
#endif
        SYS_ppoll
  });
}

class ShellAfterTheClosing
    : public TerminalSession,
      public ::testing::WithParamInterface<std::tuple<ShellCase, KeyCase>> {
protected:
  void SetUp() override {
    if (access(std::get<0>(GetParam()).path, X_OK) != 0) {
      GTEST_SKIP() << std::get<0>(GetParam()).path << " is not installed";
    }
  }
};

// The key, then a command for the shell right behind it: the closing takes
// the key whole and the shell reads the command, nothing of the key's rest
// before it and nothing lost.
TEST_P(ShellAfterTheClosing, ReadsEveryByteAfterTheKey) {
  const auto &[shell, key] = GetParam();
  Launch launch;
  launch.shellCommand = {
      shell.path, "-c",
      "\"$0\"; IFS= read -r line; printf 'the shell read [%s]\\n' \"$line\""};
  runToTheClosing(launch);
  const pid_t program = awaitFirstChild(programPid());
  ASSERT_GT(program, 0);
  type(key.first);
  if (!key.rest.empty()) {
    // The closing has the key's first part and waits for its rest.
    ASSERT_TRUE(asleepInPoll(program));
  }
  type(key.rest + "echo hi\n");
  EXPECT_TRUE(waitForScreen("the shell read [echo hi]\r\n"));
  EXPECT_TRUE(exitedWithZero(finish()));
  EXPECT_TRUE(settingsRestored());
}

std::string
caseName(const ::testing::TestParamInfo<std::tuple<ShellCase, KeyCase>> &info) {
  return std::string(std::get<0>(info.param).name) + "_" +
         std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(Keys, ShellAfterTheClosing,
                         ::testing::Combine(::testing::ValuesIn(shellCases),
                                            ::testing::ValuesIn(keyCases)),
                         caseName);

class RealShell : public TerminalSession,
                  public ::testing::WithParamInterface<ShellCase> {
protected:
  void SetUp() override {
    if (access(GetParam().path, X_OK) != 0) {
      GTEST_SKIP() << GetParam().path << " is not installed";
    }
  }
};

// The job stopped by SIGSTOP at the closing, then fg: bash puts its own
// settings back meanwhile, dash leaves the closing's and zsh puts them
// back, and each writes its messages. Whichever, the prompt is asked again
// on a line of its own, and the key ends its line with no empty line
// after: the shell's next prompt follows at once.
// Escape alone: the closing waits a moment for a sequence, then takes it
// as the key; what comes after it is the shell's.
TEST_P(RealShell, EscapeAloneIsAKey) {
  const ShellCase &shell = GetParam();
  Launch launch;
  launch.shellCommand = {
      shell.path, "-c",
      "\"$0\"; IFS= read -r line; printf 'the shell read [%s]\\n' \"$line\""};
  runToTheClosing(launch);
  type("\x1b");
  ASSERT_TRUE(waitForScreen("\r\n")) << "Escape did not end the wait";
  type("echo hi\n");
  EXPECT_TRUE(waitForScreen("the shell read [echo hi]\r\n"));
  EXPECT_TRUE(exitedWithZero(finish()));
}

TEST_P(RealShell, StoppedBySigstopAndBroughtBackTheClosingAsksAgain) {
  Launch launch;
  launch.shellCommand = GetParam().interactive;
  launch.shellCommand.push_back("-s"); // the program's path is "$0" of nothing
  launch.shellEnvironment = {"PS1=$ ", "PROMPT=$ ", "HOME=/", "ENV="};
  start(launch);
  ASSERT_TRUE(waitForScreen("$ "));
  type(std::string(CMPFLAGS_PROGRAM) + "\n");
  ASSERT_TRUE(waitForScreen("compare. "));
  type("3 5\n");
  ASSERT_TRUE(waitForScreen("Enter Y(y) or N(n)"));
  type("n\n");
  ASSERT_TRUE(waitForScreen(closingPrompt));
  const pid_t program = awaitFirstChild(programPid());
  ASSERT_GT(program, 0);
  ASSERT_TRUE(asleepInPoll(program));
  ASSERT_EQ(kill(program, SIGSTOP), 0);
  ASSERT_TRUE(waitForScreen("$ "))
      << "the shell did not take the terminal back";
  type("fg\n");
  ASSERT_TRUE(waitForScreen(closingPrompt)) << "the closing did not ask again";
  ASSERT_TRUE(asleepInPoll(program));
  type("k");
  ASSERT_TRUE(waitForScreen("$ "));
  // From the shell's prompt at which fg was typed (echoed by bash; dash
  // and zsh leave the closing's settings, which echo nothing): its lines,
  // then the closing's prompt on a line of its own, then the line end and
  // the shell's next prompt, with no empty line anywhere.
  const std::string &all = screen();
  ASSERT_TRUE(screenEndsWith(closedPrompt + "$ "));
  const std::size_t fg = all.rfind("$ ", all.size() - 3);
  ASSERT_NE(fg, std::string::npos) << all;
  const std::string tail = all.substr(fg);
  EXPECT_EQ(tail.find("\r\n\r\n"), std::string::npos)
      << "an empty line: " << tail;
  const std::size_t asked = tail.rfind(closingPrompt);
  ASSERT_NE(asked, std::string::npos)
      << "the closing did not ask again: " << tail;
  EXPECT_TRUE(tail.compare(asked - 1, 1, "\n") == 0 ||
              tail.compare(asked - 2, 2, "\n\r") == 0)
      << "the prompt not on a line of its own: " << tail;
  type("exit\n");
  EXPECT_TRUE(exitedWithZero(finish()));
}

INSTANTIATE_TEST_SUITE_P(Shells, RealShell, ::testing::ValuesIn(shellCases),
                         [](const ::testing::TestParamInfo<ShellCase> &info) {
                           return std::string(info.param.name);
                         });

} // namespace
