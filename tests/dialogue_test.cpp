#include "main.h"

#include "stream_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const char prompt[] =
    "Input two 8 - bit unsigned number operands to compare. \n";
const char question[] =
    "Would you like to continue the comparison? (Y/N) Enter Y(y) or N(n)\n";

// Where the flushes fall is what a person at the console sees: the prompt
// only when the program is about to wait for the operands (the tie between
// std::cin and std::cout flushes it), each report line as soon as it ends,
// and the question before the answer is read.
TEST(RunComparisons, FlushesThePromptAtTheReadAndEveryLineAtItsEnd) {
  StandardStreams streams("3 5\nn\n");
  runComparisons();

  const std::vector<std::string> chunks = streams.output().chunks();
  ASSERT_EQ(chunks.size(), 10u);
  EXPECT_EQ(chunks.front(), prompt);
  for (std::size_t i = 1; i < 9; ++i) {
    EXPECT_EQ(chunks[i].find('\n'), chunks[i].size() - 1) << "chunk " << i;
  }
  EXPECT_EQ(chunks.back(), question);
}

// Only Y and y go on; the rest of a word stays in the input and is read as
// the next operand.
TEST(RunComparisons, CountsPassesByTheAnswers) {
  struct Case {
    const char *input;
    std::size_t passes;
  };
  const Case cases[] = {
      {"1 2\nn\n", 1},         {"1 2\nN\n", 1},         {"1 2\ny 3 4\nn\n", 2},
      {"1 2\nY\n3 4\nq\n", 2}, {"1 2\nyes\n", 2},       {"1 2\n", 1},
      {"1 2\ny\n3 4\ny\n", 3}, {"1 2 3\ny 5 6 n\n", 1},
  };
  for (const Case &c : cases) {
    StandardStreams streams(c.input);
    runComparisons();
    const std::string text = streams.output().text();
    std::size_t prompts = 0;
    for (std::size_t at = text.find(prompt); at != std::string::npos;
         at = text.find(prompt, at + 1)) {
      ++prompts;
    }
    EXPECT_EQ(prompts, c.passes) << "input: " << c.input;
  }
}

} // namespace
