// What the terminal tests expect to see and how they judge a child's end,
// shared by the files that group them by behaviour.
#ifndef CMPFLAGS_TESTS_TERMINAL_CHECKS_H
#define CMPFLAGS_TESTS_TERMINAL_CHECKS_H

#include <gtest/gtest.h>

#include <string>

#include <sys/wait.h>

inline const std::string closingPrompt = "Press any key to continue . . . ";
// The prompt, its line ended, as a terminal with output processing shows it.
inline const std::string closedPrompt = closingPrompt + "\r\n";

// How often the closing's waits look again by themselves: without a signal
// descriptor at the pending set, and in the background where SIGTTOU
// cannot stop it at who is in front.
constexpr int pendingSetLooksPerSecond = 20;
constexpr int foregroundLooksPerSecond = 4;

inline ::testing::AssertionResult endedBy(int status, int sig) {
  if (WIFSIGNALED(status) && WTERMSIG(status) == sig) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << "expected an end by signal " << sig << ", got status " << status;
}

inline ::testing::AssertionResult exitedWithZero(int status) {
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "status " << status;
}

#endif
