/*
 * Checks the text and the flushing of the report that printExamination writes for a pair of
 * operands. A table pairs operands with the expected lines, and one parameterized test runs per
 * row. Each run redirects the standard streams, makes the call, then compares the recorded chunks
 * with the row.
 */
#include "report.h"

#include "stream_capture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace {

struct ReportCase {
  std::uint32_t ui1;
  std::uint32_t ui2;
  // Expected lines in output order, without their line ends; the test adds those.
  std::vector<std::string> lines;
};

// GoogleTest finds this by argument-dependent lookup and prints "3 vs 5" for a failing row instead
// of raw bytes.
std::ostream &operator<<(std::ostream &os, const ReportCase &c) {
  return os << c.ui1 << " vs " << c.ui2;
}

const char heading1[] = "Exam carry bit (position 0) and zero bit (position 6)";
const char heading2[] =
    "Compare with conditional jumps of JC (JNC) and JZ (JNZ)";
const char separator[] = "------------------------------------";

// FLAGS digits run from bit 15 down to bit 0, so carry is the last digit and zero the seventh from
// the right. 3 - 5 wraps to 0xFFFFFFFE: carry 1, zero 0. The 4294967295 rows would swap their
// carry outcomes under a signed comparison.
const ReportCase reportCases[] = {
    {3,
     5,
     {heading1, heading2, "The bits of FLAGS register are 0000001010010011",
      separator, "The carry bit is set (C = 1)",
      "The fist operand 3 < the second operand 5",
      "The zero bit is clear (Z = 0)",
      "The fist operand 3 != the second operand 5"}},
    {7,
     7,
     {heading1, heading2, "The bits of FLAGS register are 0000001001000110",
      separator, "The carry bit is clear (C = 0)",
      "The fist operand 7 >= the second operand 7",
      "The zero bit is set (Z = 1)",
      "The fist operand 7 = the second operand 7"}},
    {5,
     3,
     {heading1, heading2, "The bits of FLAGS register are 0000001000000010",
      separator, "The carry bit is clear (C = 0)",
      "The fist operand 5 >= the second operand 3",
      "The zero bit is clear (Z = 0)",
      "The fist operand 5 != the second operand 3"}},
    {4294967295u,
     0,
     {heading1, heading2, "The bits of FLAGS register are 0000001010000110",
      separator, "The carry bit is clear (C = 0)",
      "The fist operand 4294967295 >= the second operand 0",
      "The zero bit is clear (Z = 0)",
      "The fist operand 4294967295 != the second operand 0"}},
    {0,
     4294967295u,
     {heading1, heading2, "The bits of FLAGS register are 0000001000010011",
      separator, "The carry bit is set (C = 1)",
      "The fist operand 0 < the second operand 4294967295",
      "The zero bit is clear (Z = 0)",
      "The fist operand 0 != the second operand 4294967295"}},
};

class PrintExamination : public ::testing::TestWithParam<ReportCase> {};

// Each of the eight lines is flushed on its own as soon as it ends, so the
// recorder's chunks are exactly the lines, in order, and nothing else.
TEST_P(PrintExamination, WritesTheEightLinesEachFlushed) {
  const ReportCase &c = GetParam();
  // Must exist before the call, or the report escapes the recorder.
  StandardStreams streams;
  printExamination(c.ui1, c.ui2);

  std::vector<std::string> expected;
  for (const std::string &line : c.lines) {
    expected.push_back(line + "\n");
  }
  // Comparing chunks rather than joined text also fails when two lines share one flush.
  EXPECT_EQ(streams.output().chunks(), expected);
}

INSTANTIATE_TEST_SUITE_P(Pairs, PrintExamination,
                         ::testing::ValuesIn(reportCases),
                         [](const ::testing::TestParamInfo<ReportCase> &info) {
                           // Test names allow only letters, digits and underscores and must be
                           // unique, so a repeated pair would clash.
                           return std::to_string(info.param.ui1) + "_vs_" +
                                  std::to_string(info.param.ui2);
                         });

} // namespace
