#include "flags.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace {

// One way of obtaining the flags: the build's own (the processor wherever it
// can run the instructions) or the model.
struct FlagsPath {
  const char *name;
  std::uint16_t (*capture)(std::uint32_t, std::uint32_t);
  CarryOutcome (*carry)(std::uint32_t, std::uint32_t);
  ZeroOutcome (*zero)(std::uint32_t, std::uint32_t);
};

std::ostream &operator<<(std::ostream &os, const FlagsPath &path) {
  return os << path.name;
}

const FlagsPath buildPath{"build", captureFlags, branchOnCarry, branchOnZero};
const FlagsPath modelPath{"model", flagsmodel::captureFlags,
                          flagsmodel::branchOnCarry, flagsmodel::branchOnZero};

struct EdgeCase {
  std::uint32_t ui1;
  std::uint32_t ui2;
  std::uint16_t word;
  const char *rendering;
  CarryOutcome carry;
  ZeroOutcome zero;
};

std::ostream &operator<<(std::ostream &os, const EdgeCase &c) {
  return os << c.ui1 << " vs " << c.ui2;
}

constexpr CarryOutcome c1 = CarryOutcome::carrySet;
constexpr CarryOutcome c0 = CarryOutcome::carryClear;
constexpr ZeroOutcome z1 = ZeroOutcome::zeroSet;
constexpr ZeroOutcome z0 = ZeroOutcome::zeroClear;

// Words of an ordinary user-mode process: bit 1 and IF set besides the
// status bits.
const EdgeCase edgeCases[] = {
    {5, 3, 0x0202, "0000001000000010", c0, z0},
    {3, 5, 0x0293, "0000001010010011", c1, z0},
    {7, 7, 0x0246, "0000001001000110", c0, z1},
    {0, 0, 0x0246, "0000001001000110", c0, z1},
    {0, 1, 0x0297, "0000001010010111", c1, z0},
    // The sign bit stays clear: the comparison is at 32 bits, not 8.
    {200, 1, 0x0202, "0000001000000010", c0, z0},
    {255, 0, 0x0206, "0000001000000110", c0, z0},
    // Signed overflow: OF set, SF clear.
    {2147483648u, 1, 0x0A16, "0000101000010110", c0, z0},
    {0, 4294967295u, 0x0213, "0000001000010011", c1, z0},
    // Equal low bytes, different values: a decision or a zero bit taken
    // from fewer than 32 bits would call these equal.
    {256, 0, 0x0206, "0000001000000110", c0, z0},
    {0, 256, 0x0287, "0000001010000111", c1, z0},
    {0x10000u, 0, 0x0206, "0000001000000110", c0, z0},
    {0x80000000u, 0, 0x0286, "0000001010000110", c0, z0},
};

class EdgeCaseTest
    : public ::testing::TestWithParam<std::tuple<FlagsPath, EdgeCase>> {};

TEST_P(EdgeCaseTest, WordRenderingAndOutcomes) {
  const FlagsPath &path = std::get<0>(GetParam());
  const EdgeCase &c = std::get<1>(GetParam());
  const std::uint16_t word = path.capture(c.ui1, c.ui2);
  EXPECT_EQ(word, c.word);
  EXPECT_EQ(formatFlagBits(std::bitset<16>(word)), c.rendering);
  EXPECT_EQ(path.carry(c.ui1, c.ui2), c.carry);
  EXPECT_EQ(path.zero(c.ui1, c.ui2), c.zero);
}

INSTANTIATE_TEST_SUITE_P(
    Table, EdgeCaseTest,
    ::testing::Combine(::testing::Values(buildPath, modelPath),
                       ::testing::ValuesIn(edgeCases)),
    [](const ::testing::TestParamInfo<EdgeCaseTest::ParamType> &info) {
      const EdgeCase &c = std::get<1>(info.param);
      return std::string(std::get<0>(info.param).name) + "_" +
             std::to_string(c.ui1) + "_vs_" + std::to_string(c.ui2);
    });

TEST(FormatFlagBits, PutsBitFifteenFirstAndKeepsLeadingZeros) {
  for (unsigned i = 0; i < 16; ++i) {
    std::string expected(16, '0');
    expected[15 - i] = '1';
    EXPECT_EQ(formatFlagBits(std::bitset<16>(1u << i)), expected)
        << "bit " << i;
  }
  EXPECT_EQ(formatFlagBits(std::bitset<16>()), "0000000000000000");
}

// The calling conventions of x86-64 and 64-bit ARM leave the upper half of
// a register that carries a 32-bit argument undefined. Operands truncated
// from 64-bit values reach the flags code in registers whose upper halves
// still hold the rest (the wrappers are not inlined, and the truncation
// costs them nothing), so a 64-bit compare there would see it.
struct WideCase {
  const char *name;
  std::uint64_t wide1;
  std::uint64_t wide2;
  std::uint16_t word;
  CarryOutcome carry;
  ZeroOutcome zero;
};

std::ostream &operator<<(std::ostream &os, const WideCase &c) {
  return os << std::hex << c.wide1 << " vs " << c.wide2;
}

const WideCase wideCases[] = {
    // 3 against 5 in the low halves; the whole first value is the larger.
    {"low_3_vs_5_whole_first_larger", 0x0000000100000003u, 5, 0x0293, c1, z0},
    // 7 against 7; the upper halves differ.
    {"low_7_vs_7_upper_halves_differ", 0xDEADBEEF00000007u, 0x0000000100000007u,
     0x0246, c0, z1},
    // 5 against 3; the whole second value is the larger.
    {"low_5_vs_3_whole_second_larger", 5, 0xFFFFFFFF00000003u, 0x0202, c0, z0},
};

__attribute__((noinline)) std::uint16_t captureWide(std::uint64_t a,
                                                    std::uint64_t b) {
  return captureFlags(static_cast<std::uint32_t>(a),
                      static_cast<std::uint32_t>(b));
}

__attribute__((noinline)) CarryOutcome carryWide(std::uint64_t a,
                                                 std::uint64_t b) {
  return branchOnCarry(static_cast<std::uint32_t>(a),
                       static_cast<std::uint32_t>(b));
}

__attribute__((noinline)) ZeroOutcome zeroWide(std::uint64_t a,
                                               std::uint64_t b) {
  return branchOnZero(static_cast<std::uint32_t>(a),
                      static_cast<std::uint32_t>(b));
}

class WideOperands : public ::testing::TestWithParam<WideCase> {};

TEST_P(WideOperands, OnlyTheThirtyTwoBitsOfEachOperandCount) {
  const WideCase &c = GetParam();
  EXPECT_EQ(captureWide(c.wide1, c.wide2), c.word);
  EXPECT_EQ(carryWide(c.wide1, c.wide2), c.carry);
  EXPECT_EQ(zeroWide(c.wide1, c.wide2), c.zero);
}

INSTANTIATE_TEST_SUITE_P(Table, WideOperands, ::testing::ValuesIn(wideCases),
                         [](const ::testing::TestParamInfo<WideCase> &info) {
                           return std::string(info.param.name);
                         });

#if defined(CMPFLAGS_EXPECT_FLAGS_SOURCE)
// A build that silently fell back to another path (the model on x86, GNU asm
// where MS asm blocks were asked for) would still pass every other test.
TEST(FlagsSourceSelection, IsTheOneThisBuildAskedFor) {
  EXPECT_EQ(flagsSource(), FlagsSource::CMPFLAGS_EXPECT_FLAGS_SOURCE);
}
#endif

// The narrower comparisons the web page's panel shows beside the word.
struct WidthCase {
  CompareWidth width;
  std::uint32_t ui1;
  std::uint32_t ui2;
  std::uint16_t word;
  const char *name;
};

std::ostream &operator<<(std::ostream &os, const WidthCase &c) {
  return os << c.name;
}

const WidthCase widthCases[] = {
    // 200 - 1 at 8 bits has its top bit set: SF, which 32 bits leave clear.
    {CompareWidth::byte, 200, 1, 0x0282, "byte_200_vs_1"},
    {CompareWidth::word, 200, 1, 0x0202, "word_200_vs_1"},
    {CompareWidth::doubleword, 200, 1, 0x0202, "doubleword_200_vs_1"},
    // -128 - 1 overflows a signed byte.
    {CompareWidth::byte, 0x80, 1, 0x0A12, "byte_128_vs_1"},
    {CompareWidth::word, 0x80, 1, 0x0212, "word_128_vs_1"},
    // Only the low bits count: 256 is 0 as a byte.
    {CompareWidth::byte, 0x100, 1, 0x0297, "byte_256_vs_1"},
    {CompareWidth::doubleword, 0x100, 1, 0x0216, "doubleword_256_vs_1"},
    {CompareWidth::word, 0x12345678u, 0x5678, 0x0246, "word_equal_low_halves"},
    {CompareWidth::word, 0x8000, 1, 0x0A16, "word_32768_vs_1"},
};

class WidthTable : public ::testing::TestWithParam<WidthCase> {};

TEST_P(WidthTable, TheNarrowerComparisonsWords) {
  const WidthCase &c = GetParam();
  EXPECT_EQ(flagsmodel::captureFlagsAt(c.width, c.ui1, c.ui2), c.word);
  EXPECT_EQ(captureFlagsAt(c.width, c.ui1, c.ui2), c.word);
}

INSTANTIATE_TEST_SUITE_P(Table, WidthTable, ::testing::ValuesIn(widthCases),
                         [](const ::testing::TestParamInfo<WidthCase> &info) {
                           return std::string(info.param.name);
                         });

// The model must be indistinguishable from the processor. Only meaningful
// where this build really runs the instructions. On 64-bit ARM the
// processor gives CF, ZF, SF, OF and both decisions; PF and AF, which ARM
// does not keep, come from the same arithmetic as the model's.
class ModelAgainstSilicon : public ::testing::TestWithParam<CompareWidth> {
protected:
  void SetUp() override {
    if (flagsSource() == FlagsSource::model) {
      GTEST_SKIP() << "this build computes the flags with the model";
    }
  }

  // At 32 bits the dialogue's own capture and both decisions; at every
  // width the capture of that width.
  static ::testing::AssertionResult agree(std::uint32_t ui1,
                                          std::uint32_t ui2) {
    const CompareWidth width = GetParam();
    const std::uint16_t silicon = width == CompareWidth::doubleword
                                      ? captureFlags(ui1, ui2)
                                      : captureFlagsAt(width, ui1, ui2);
    const std::uint16_t model = flagsmodel::captureFlagsAt(width, ui1, ui2);
    if (silicon != model) {
      return ::testing::AssertionFailure()
             << ui1 << " vs " << ui2 << " at " << static_cast<unsigned>(width)
             << " bits: processor word " << std::bitset<16>(silicon)
             << ", model word " << std::bitset<16>(model);
    }
    if (width != CompareWidth::doubleword) {
      return ::testing::AssertionSuccess();
    }
    if (captureFlagsAt(width, ui1, ui2) != silicon) {
      return ::testing::AssertionFailure()
             << ui1 << " vs " << ui2 << ": the 32-bit captures differ";
    }
    if (branchOnCarry(ui1, ui2) != flagsmodel::branchOnCarry(ui1, ui2)) {
      return ::testing::AssertionFailure()
             << ui1 << " vs " << ui2 << ": carry outcomes differ";
    }
    if (branchOnZero(ui1, ui2) != flagsmodel::branchOnZero(ui1, ui2)) {
      return ::testing::AssertionFailure()
             << ui1 << " vs " << ui2 << ": zero outcomes differ";
    }
    return ::testing::AssertionSuccess();
  }
};

TEST_P(ModelAgainstSilicon, EveryPairOfEightBitOperands) {
  for (std::uint32_t ui1 = 0; ui1 < 256; ++ui1) {
    for (std::uint32_t ui2 = 0; ui2 < 256; ++ui2) {
      ASSERT_TRUE(agree(ui1, ui2));
    }
  }
}

TEST_P(ModelAgainstSilicon, EveryPairOfBoundaryOperands) {
  std::vector<std::uint32_t> values;
  for (std::uint32_t edge :
       {0u, 1u, 0x7Fu, 0x80u, 0xFFu, 0x100u, 0x7FFFu, 0x8000u, 0xFFFFu,
        0x10000u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
    // Wrapping neighbours on purpose: 0 - 1 is 0xFFFFFFFF.
    values.insert(values.end(), {edge - 1, edge, edge + 1});
  }
  for (std::uint32_t ui1 : values) {
    for (std::uint32_t ui2 : values) {
      ASSERT_TRUE(agree(ui1, ui2));
    }
  }
}

TEST_P(ModelAgainstSilicon, AMillionSeededRandomPairs) {
  std::mt19937 random(20261218u);
  for (int i = 0; i < 1000000; ++i) {
    const std::uint32_t ui1 = static_cast<std::uint32_t>(random());
    const std::uint32_t ui2 = static_cast<std::uint32_t>(random());
    ASSERT_TRUE(agree(ui1, ui2));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Widths, ModelAgainstSilicon,
    ::testing::Values(CompareWidth::byte, CompareWidth::word,
                      CompareWidth::doubleword),
    [](const ::testing::TestParamInfo<CompareWidth> &info) {
      return std::to_string(static_cast<unsigned>(info.param)) + "_bits";
    });

} // namespace
