// The comparison of two operands as the x86 processor performs it: the FLAGS
// word that CMP leaves, its rendering in binary, and the carry and zero
// decisions taken by real conditional jumps. Everything that depends on the
// processor or the compiler stays behind this header.
#ifndef CMPFLAGS_FLAGS_H
#define CMPFLAGS_FLAGS_H

#include <bitset>
#include <cstdint>
#include <string>

// Which continuation JC / JNC chose after comparing the first operand with the
// second.
enum class CarryOutcome {
  carrySet,  // C = 1: JC taken, the first operand is below the second
  carryClear // C = 0: JNC taken, the first operand is not below the second
};

// Which continuation JZ / JNZ chose after the same comparison.
enum class ZeroOutcome {
  zeroSet,  // Z = 1: JZ taken, the operands are equal
  zeroClear // Z = 0: JNZ taken, the operands differ
};

// Where this build gets its flags from; chosen once, when flags.cpp is
// compiled.
enum class FlagsSource {
  gnuInlineAsm,   // GCC / Clang extended asm on x86 or x86-64
  msInlineAsm,    // MSVC-style __asm blocks on 32-bit x86
  arm64InlineAsm, // GCC / Clang extended asm on 64-bit ARM: CMP, NZCV and
                  // ARM's own conditional branches
  model           // arithmetic model of CMP where no instruction can tell
};

// The low 16 bits of FLAGS directly after CMP first, second.
std::uint16_t captureFlags(std::uint32_t ui1, std::uint32_t ui2);

// How many of the operands' low bits a CMP compares: CMP on 8-, 16- or
// 32-bit registers. The dialogue compares all 32; the web page's panel shows
// what the narrower comparisons of the same operands would leave.
enum class CompareWidth : unsigned { byte = 8, word = 16, doubleword = 32 };

// The low 16 bits of FLAGS directly after CMP of the operands' low `width`
// bits.
std::uint16_t captureFlagsAt(CompareWidth width, std::uint32_t ui1,
                             std::uint32_t ui2);

// Sixteen characters, bit 15 first, each '0' or '1'.
std::string formatFlagBits(const std::bitset<16> &flagBits);

// A fresh CMP followed by JC / JNC.
CarryOutcome branchOnCarry(std::uint32_t ui1, std::uint32_t ui2);

// A fresh CMP followed by JZ / JNZ.
ZeroOutcome branchOnZero(std::uint32_t ui1, std::uint32_t ui2);

FlagsSource flagsSource();

// ARM64's view of the same comparison, for learners who meet both: the N,
// Z, C and V bits that `cmp w0, w1` leaves (NZCV's bits 31 to 28), here as
// bits 3 to 0. After a compare ARM's C means "no borrow", the inverse of
// x86's CF.
//
// ARM's conditions, each named once, as b.cond names them: the enum here,
// and in the flags unit one branch per condition.
// clang-format off
#define CMPFLAGS_ARM_CONDITIONS(X) \
  X(eq) X(ne) X(hs) X(lo) X(mi) X(pl) X(vs) \
  X(vc) X(hi) X(ls) X(ge) X(lt) X(gt) X(le)
// clang-format on
#define CMPFLAGS_ARM_ENUMERATOR(cond) cond,
enum class ArmCondition { CMPFLAGS_ARM_CONDITIONS(CMPFLAGS_ARM_ENUMERATOR) };
#undef CMPFLAGS_ARM_ENUMERATOR

// The processor's own NZCV where this build runs ARM64's instructions
// (flagsSource() == FlagsSource::arm64InlineAsm), the model's elsewhere.
std::uint8_t armFlags(std::uint32_t ui1, std::uint32_t ui2);

// Whether `b.cond` is taken after `cmp` of the two operands: a real
// conditional branch on ARM64 builds, the model's elsewhere.
bool armBranchTaken(ArmCondition condition, std::uint32_t ui1,
                    std::uint32_t ui2);

// The model is compiled into every build, not only where it stands in for the
// processor, so that it can be checked against the silicon.
namespace flagsmodel {

// The word CMP leaves in an ordinary user-mode process: status bits from the
// 32-bit difference, reserved bit 1 and IF set, everything else clear.
std::uint16_t captureFlags(std::uint32_t ui1, std::uint32_t ui2);
std::uint16_t captureFlagsAt(CompareWidth width, std::uint32_t ui1,
                             std::uint32_t ui2);
CarryOutcome branchOnCarry(std::uint32_t ui1, std::uint32_t ui2);
ZeroOutcome branchOnZero(std::uint32_t ui1, std::uint32_t ui2);

std::uint8_t armFlags(std::uint32_t ui1, std::uint32_t ui2);
// Whether `condition` holds for NZCV bits as armFlags gives them.
bool armConditionHolds(ArmCondition condition, std::uint8_t nzcv);
bool armBranchTaken(ArmCondition condition, std::uint32_t ui1,
                    std::uint32_t ui2);

} // namespace flagsmodel

#endif
