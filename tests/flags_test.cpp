#include "flags.h"

#include <gtest/gtest.h>

#include <bitset>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

// GoogleTest finds this beside the enum (the global namespace), so a failed
// check on the source names it rather than printing a bare number.
void PrintTo(FlagsSource source, std::ostream *os) {
  switch (source) {
  case FlagsSource::gnuInlineAsm:
    *os << "gnuInlineAsm";
    return;
  case FlagsSource::msInlineAsm:
    *os << "msInlineAsm";
    return;
  case FlagsSource::arm64InlineAsm:
    *os << "arm64InlineAsm";
    return;
  case FlagsSource::model:
    *os << "model";
    return;
  }
  *os << "FlagsSource(" << static_cast<int>(source) << ")";
}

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

constexpr CarryOutcome c1 = CarryOutcome::carrySet;
constexpr CarryOutcome c0 = CarryOutcome::carryClear;
constexpr ZeroOutcome z1 = ZeroOutcome::zeroSet;
constexpr ZeroOutcome z0 = ZeroOutcome::zeroClear;

// One row of the table of words that the page's tests read too: the words
// bit 15 first, as the program prints them.
struct WordsRow {
  std::uint32_t ui1;
  std::uint32_t ui2;
  const char *at32;
  const char *at16;
  const char *at8;
  std::uint8_t nzcv;
};

std::ostream &operator<<(std::ostream &os, const WordsRow &row) {
  return os << row.ui1 << " vs " << row.ui2;
}

const WordsRow wordsTable[] = {
#include "flags_words.inc"
};

std::uint16_t wordOf(const char *digits) {
  return static_cast<std::uint16_t>(std::bitset<16>(digits).to_ulong());
}

std::string rowName(const WordsRow &row) {
  return std::to_string(row.ui1) + "_vs_" + std::to_string(row.ui2);
}

class WordsTable
    : public ::testing::TestWithParam<std::tuple<FlagsPath, WordsRow>> {};

// The outcomes by what JC and JZ mean: below as unsigned numbers, equal.
TEST_P(WordsTable, WordRenderingAndOutcomes) {
  const FlagsPath &path = std::get<0>(GetParam());
  const WordsRow &row = std::get<1>(GetParam());
  const std::uint16_t word = path.capture(row.ui1, row.ui2);
  EXPECT_EQ(word, wordOf(row.at32));
  EXPECT_EQ(formatFlagBits(std::bitset<16>(word)), row.at32);
  EXPECT_EQ(path.carry(row.ui1, row.ui2), row.ui1 < row.ui2 ? c1 : c0);
  EXPECT_EQ(path.zero(row.ui1, row.ui2), row.ui1 == row.ui2 ? z1 : z0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, WordsTable,
    ::testing::Combine(::testing::Values(buildPath, modelPath),
                       ::testing::ValuesIn(wordsTable)),
    [](const ::testing::TestParamInfo<WordsTable::ParamType> &info) {
      return std::string(std::get<0>(info.param).name) + "_" +
             rowName(std::get<1>(info.param));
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
#elif defined(CMPFLAGS_EXPECT_PROCESSOR_FLAGS)
// Built for the processor it runs on, x86 or ARM64: its own instructions
// give the flags, not the model.
TEST(FlagsSourceSelection, IsTheProcessorsOwn) {
  EXPECT_NE(flagsSource(), FlagsSource::model);
}
#endif

// The narrower comparisons the web page's panel shows beside the word, on
// the model and on the build's own path.
class WidthTable : public ::testing::TestWithParam<WordsRow> {};

TEST_P(WidthTable, TheSameOperandsAtEachWidth) {
  const WordsRow &row = GetParam();
  const std::pair<CompareWidth, const char *> widths[] = {
      {CompareWidth::byte, row.at8},
      {CompareWidth::word, row.at16},
      {CompareWidth::doubleword, row.at32}};
  for (const auto &[width, digits] : widths) {
    const unsigned bits = static_cast<unsigned>(width);
    EXPECT_EQ(flagsmodel::captureFlagsAt(width, row.ui1, row.ui2),
              wordOf(digits))
        << "model at " << bits << " bits";
    EXPECT_EQ(captureFlagsAt(width, row.ui1, row.ui2), wordOf(digits))
        << "build at " << bits << " bits";
  }
}

INSTANTIATE_TEST_SUITE_P(Table, WidthTable, ::testing::ValuesIn(wordsTable),
                         [](const ::testing::TestParamInfo<WordsRow> &info) {
                           return rowName(info.param);
                         });

// The edges of every width, each with its wrapping neighbours on purpose:
// 0 - 1 is 0xFFFFFFFF.
std::vector<std::uint32_t> boundaryOperands() {
  std::vector<std::uint32_t> values;
  for (std::uint32_t edge :
       {0u, 1u, 0x7Fu, 0x80u, 0xFFu, 0x100u, 0x7FFFu, 0x8000u, 0xFFFFu,
        0x10000u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
    values.insert(values.end(), {edge - 1, edge, edge + 1});
  }
  return values;
}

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
  const std::vector<std::uint32_t> values = boundaryOperands();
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

// ARM64's flags after the same compare, as cmp w and mrs nzcv show them
// under qemu-aarch64.
class NzcvTable : public ::testing::TestWithParam<WordsRow> {};

TEST_P(NzcvTable, TheFlagsArmLeaves) {
  const WordsRow &row = GetParam();
  EXPECT_EQ(flagsmodel::armFlags(row.ui1, row.ui2), row.nzcv);
  EXPECT_EQ(armFlags(row.ui1, row.ui2), row.nzcv);
}

INSTANTIATE_TEST_SUITE_P(Table, NzcvTable, ::testing::ValuesIn(wordsTable),
                         [](const ::testing::TestParamInfo<WordsRow> &info) {
                           return rowName(info.param);
                         });

#define CMPFLAGS_ARM_CONDITION(cond) ArmCondition::cond,
const ArmCondition allArmConditions[] = {
    CMPFLAGS_ARM_CONDITIONS(CMPFLAGS_ARM_CONDITION)};
#undef CMPFLAGS_ARM_CONDITION

// What each condition means, worked out from the operands themselves, not
// from the bits.
bool meaning(ArmCondition condition, std::uint32_t ui1, std::uint32_t ui2) {
  const std::int64_t s1 = static_cast<std::int32_t>(ui1);
  const std::int64_t s2 = static_cast<std::int32_t>(ui2);
  const std::int64_t exact = s1 - s2;
  const bool overflows = exact < INT32_MIN || exact > INT32_MAX;
  const bool negative = ((ui1 - ui2) >> 31) != 0;
  switch (condition) {
  case ArmCondition::eq:
    return ui1 == ui2;
  case ArmCondition::ne:
    return ui1 != ui2;
  case ArmCondition::hs:
    return ui1 >= ui2;
  case ArmCondition::lo:
    return ui1 < ui2;
  case ArmCondition::mi:
    return negative;
  case ArmCondition::pl:
    return !negative;
  case ArmCondition::vs:
    return overflows;
  case ArmCondition::vc:
    return !overflows;
  case ArmCondition::hi:
    return ui1 > ui2;
  case ArmCondition::ls:
    return ui1 <= ui2;
  case ArmCondition::ge:
    return s1 >= s2;
  case ArmCondition::lt:
    return s1 < s2;
  case ArmCondition::gt:
    return s1 > s2;
  case ArmCondition::le:
    return s1 <= s2;
  }
  return false;
}

TEST(ArmConditions, EachMeansWhatItsNameSaysForEveryBoundaryPair) {
  const std::vector<std::uint32_t> values = boundaryOperands();
  for (std::uint32_t ui1 : values) {
    for (std::uint32_t ui2 : values) {
      for (const ArmCondition condition : allArmConditions) {
        ASSERT_EQ(flagsmodel::armBranchTaken(condition, ui1, ui2),
                  meaning(condition, ui1, ui2))
            << ui1 << " vs " << ui2 << ", condition "
            << static_cast<int>(condition);
      }
    }
  }
}

// ARM's model against ARM's own cmp, mrs nzcv and b.cond, where this build
// runs them.
class ArmModelAgainstSilicon : public ::testing::Test {
protected:
  void SetUp() override {
    if (flagsSource() != FlagsSource::arm64InlineAsm) {
      GTEST_SKIP() << "this build does not run ARM64's instructions";
    }
  }

  static ::testing::AssertionResult agree(std::uint32_t ui1,
                                          std::uint32_t ui2) {
    const std::uint8_t model = flagsmodel::armFlags(ui1, ui2);
    if (armFlags(ui1, ui2) != model) {
      return ::testing::AssertionFailure()
             << ui1 << " vs " << ui2 << ": processor NZCV "
             << std::bitset<4>(armFlags(ui1, ui2)) << ", model "
             << std::bitset<4>(model);
    }
    for (const ArmCondition condition : allArmConditions) {
      if (armBranchTaken(condition, ui1, ui2) !=
          flagsmodel::armConditionHolds(condition, model)) {
        return ::testing::AssertionFailure()
               << ui1 << " vs " << ui2 << ": b.cond "
               << static_cast<int>(condition) << " differs from the model";
      }
    }
    return ::testing::AssertionSuccess();
  }
};

TEST_F(ArmModelAgainstSilicon, EveryPairOfBoundaryOperands) {
  const std::vector<std::uint32_t> values = boundaryOperands();
  for (std::uint32_t ui1 : values) {
    for (std::uint32_t ui2 : values) {
      ASSERT_TRUE(agree(ui1, ui2));
    }
  }
}

TEST_F(ArmModelAgainstSilicon, AMillionSeededRandomPairs) {
  std::mt19937 random(20261231u);
  for (int i = 0; i < 1000000; ++i) {
    const std::uint32_t ui1 = static_cast<std::uint32_t>(random());
    const std::uint32_t ui2 = static_cast<std::uint32_t>(random());
    ASSERT_TRUE(agree(ui1, ui2));
  }
}

} // namespace
