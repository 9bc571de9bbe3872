// Runs the whole dialogue in-process on arbitrary bytes and checks what must
// hold for every input: the shape of every pass, the agreement of the
// operands, outcomes and FLAGS digits within it, and the number of passes the
// answers allow.
#include "flags.h"
#include "main.h"
#include "stream_capture.h"

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

[[noreturn]] void fail(const std::string &what, std::size_t pass,
                       const std::string &output) {
  std::fprintf(stderr, "oracle: pass %zu: %s\n---- output ----\n%s---- end\n",
               pass, what.c_str(), output.c_str());
  std::abort();
}

// A decimal written with the stream's default formatting: digits only, no
// leading zero, within 32 bits.
bool parseOperand(const std::string &text, std::uint32_t &value) {
  if (text.empty() || text.size() > 10 || (text.size() > 1 && text[0] == '0')) {
    return false;
  }
  std::uint64_t v = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') {
      return false;
    }
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  if (v > 0xFFFFFFFFull) {
    return false;
  }
  value = static_cast<std::uint32_t>(v);
  return true;
}

// "The fist operand A<relation>B" with the relation given; false when the
// line is not of that form.
bool parseOperandLine(const std::string &line, const std::string &relation,
                      std::uint32_t &a, std::uint32_t &b) {
  const std::string head = "The fist operand ";
  if (line.compare(0, head.size(), head) != 0) {
    return false;
  }
  const std::size_t at = line.find(relation, head.size());
  return at != std::string::npos &&
         parseOperand(line.substr(head.size(), at - head.size()), a) &&
         parseOperand(line.substr(at + relation.size()), b);
}

// The two lines one outcome writes: its flag line, then the operand line with
// its relation phrase.
struct OutcomeText {
  const char *flagLine;
  const char *relation;
};

// Which of the two outcomes the lines show (set is true for C = 1 / Z = 1)
// and the operands they name; false when they are neither.
bool parseOutcome(const std::string &flagLine, const std::string &operandLine,
                  const OutcomeText &ifSet, const OutcomeText &ifClear,
                  bool &set, std::uint32_t &a, std::uint32_t &b) {
  for (const bool candidate : {true, false}) {
    const OutcomeText &text = candidate ? ifSet : ifClear;
    if (flagLine == text.flagLine &&
        parseOperandLine(operandLine, text.relation, a, b)) {
      set = candidate;
      return true;
    }
  }
  return false;
}

void checkTranscript(const std::string &input, const std::string &output) {
  if (output.empty() || output.back() != '\n') {
    fail("output is empty or does not end with a line end", 0, output);
  }
  std::vector<std::string> lines;
  std::istringstream split(output);
  for (std::string line; std::getline(split, line);) {
    lines.push_back(line);
  }
  constexpr std::size_t linesPerPass = 10;
  if (lines.size() % linesPerPass != 0) {
    fail("not a whole number of passes", lines.size() / linesPerPass, output);
  }
  const std::size_t passes = lines.size() / linesPerPass;
  std::size_t answersThatContinue = 0;
  for (const char c : input) {
    answersThatContinue += c == 'Y' || c == 'y';
  }
  if (passes > 1 + answersThatContinue) {
    fail("more passes than the Y and y bytes allow", passes, output);
  }

  const std::string fixed[] = {
      "Input two 8 - bit unsigned number operands to compare. ",
      "Exam carry bit (position 0) and zero bit (position 6)",
      "Compare with conditional jumps of JC (JNC) and JZ (JNZ)"};
  const std::string flagsHead = "The bits of FLAGS register are ";
  for (std::size_t p = 0; p < passes; ++p) {
    const std::string *l = &lines[p * linesPerPass];
    for (std::size_t i = 0; i < 3; ++i) {
      if (l[i] != fixed[i]) {
        fail("line " + std::to_string(i) + " is \"" + l[i] + "\"", p, output);
      }
    }
    if (l[3].compare(0, flagsHead.size(), flagsHead) != 0 ||
        l[3].size() != flagsHead.size() + 16 ||
        l[3].find_first_not_of("01", flagsHead.size()) != std::string::npos) {
      fail("malformed FLAGS line", p, output);
    }
    const std::string digits = l[3].substr(flagsHead.size());
    if (l[4] != std::string(36, '-')) {
      fail("malformed separator", p, output);
    }

    std::uint32_t a = 0, b = 0, za = 0, zb = 0;
    bool carry = false;
    if (!parseOutcome(
            l[5], l[6],
            {"The carry bit is set (C = 1)", " < the second operand "},
            {"The carry bit is clear (C = 0)", " >= the second operand "},
            carry, a, b)) {
      fail("malformed carry outcome", p, output);
    }
    bool zero = false;
    if (!parseOutcome(
            l[7], l[8],
            {"The zero bit is set (Z = 1)", " = the second operand "},
            {"The zero bit is clear (Z = 0)", " != the second operand "}, zero,
            za, zb)) {
      fail("malformed zero outcome", p, output);
    }
    if (l[9] != "Would you like to continue the comparison? (Y/N) Enter Y(y) "
                "or N(n)") {
      fail("malformed question", p, output);
    }

    if (za != a || zb != b) {
      fail("carry and zero lines name different operands", p, output);
    }
    if (carry != (a < b) || zero != (a == b)) {
      fail("an outcome contradicts the operands", p, output);
    }
    if ((digits[15] == '1') != carry || (digits[9] == '1') != zero) {
      fail("an outcome contradicts the FLAGS digits", p, output);
    }
    if (std::bitset<16>(digits).to_ulong() != flagsmodel::captureFlags(a, b)) {
      fail("FLAGS digits are not those of comparing the operands", p, output);
    }
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data,
                                      std::size_t size) {
  const std::string input(reinterpret_cast<const char *>(data), size);
  std::string output;
  {
    const StandardStreams streams(input);
    runComparisons();
    output = streams.output().text();
  }
  checkTranscript(input, output);
  return 0;
}
