// What the flags unit computes without the processor: the exact model of
// CMP that stands in where no instruction can give the flags and that the
// tests check against the processor wherever it can, and the word's
// rendering in binary. The processor's own paths are in flags.cpp.
#include "flags.h"

namespace {

constexpr std::uint16_t reservedBit1 = 1u << 1;
constexpr std::uint16_t interruptEnable = 1u << 9;

constexpr unsigned carryPos = 0;
constexpr unsigned parityPos = 2;
constexpr unsigned auxCarryPos = 4;
constexpr unsigned zeroPos = 6;
constexpr unsigned signPos = 7;
constexpr unsigned overflowPos = 11;

unsigned bit(std::uint32_t value, unsigned pos) { return (value >> pos) & 1u; }

// PF: the low byte of the difference holds an even number of 1 bits.
unsigned evenParity(std::uint32_t d) {
  unsigned ones = 0;
  for (unsigned i = 0; i < 8; ++i) {
    ones += bit(d, i);
  }
  return (ones & 1u) ^ 1u;
}

// AF: the subtraction borrows out of bit 3 into bit 4.
unsigned auxiliaryCarry(std::uint32_t ui1, std::uint32_t ui2, std::uint32_t d) {
  return bit(ui1 ^ ui2 ^ d, 4);
}

// The word of an ordinary user-mode process around the status bits.
std::uint16_t flagsWord(unsigned cf, unsigned pf, unsigned af, unsigned zf,
                        unsigned sf, unsigned of) {
  return static_cast<std::uint16_t>(
      reservedBit1 | interruptEnable | cf << carryPos | pf << parityPos |
      af << auxCarryPos | zf << zeroPos | sf << signPos | of << overflowPos);
}

// The operands' low `width` bits, as a CMP of that width sees them.
std::uint32_t lowBits(CompareWidth width, std::uint32_t value) {
  const unsigned bits = static_cast<unsigned>(width);
  return bits >= 32 ? value : value & ((1u << bits) - 1u);
}

} // namespace

namespace flagsmodel {

std::uint16_t captureFlagsAt(CompareWidth width, std::uint32_t ui1,
                             std::uint32_t ui2) {
  const std::uint32_t a = lowBits(width, ui1);
  const std::uint32_t b = lowBits(width, ui2);
  // Unsigned arithmetic wraps, which is exactly the difference CMP computes
  // and throws away, once cut to the comparison's width. Parity and the
  // auxiliary carry look at the low byte only, the same at every width; the
  // sign and the overflow at the width's top bit.
  const std::uint32_t d = lowBits(width, a - b);
  const unsigned top = static_cast<unsigned>(width) - 1;
  return flagsWord(unsigned{a < b}, evenParity(d), auxiliaryCarry(a, b, d),
                   unsigned{d == 0}, bit(d, top), bit((a ^ b) & (a ^ d), top));
}

std::uint16_t captureFlags(std::uint32_t ui1, std::uint32_t ui2) {
  return flagsmodel::captureFlagsAt(CompareWidth::doubleword, ui1, ui2);
}

CarryOutcome branchOnCarry(std::uint32_t ui1, std::uint32_t ui2) {
  return ui1 < ui2 ? CarryOutcome::carrySet : CarryOutcome::carryClear;
}

ZeroOutcome branchOnZero(std::uint32_t ui1, std::uint32_t ui2) {
  return ui1 == ui2 ? ZeroOutcome::zeroSet : ZeroOutcome::zeroClear;
}

std::uint8_t armFlags(std::uint32_t ui1, std::uint32_t ui2) {
  // The same difference as x86's: N is its top bit and V the same signed
  // overflow as OF; C is set where the subtraction does not borrow.
  const std::uint32_t d = ui1 - ui2;
  const unsigned n = bit(d, 31);
  const unsigned z = unsigned{d == 0};
  const unsigned c = unsigned{ui1 >= ui2};
  const unsigned v = bit((ui1 ^ ui2) & (ui1 ^ d), 31);
  return static_cast<std::uint8_t>(n << 3 | z << 2 | c << 1 | v);
}

bool armConditionHolds(ArmCondition condition, std::uint8_t nzcv) {
  const bool n = (nzcv & 8u) != 0;
  const bool z = (nzcv & 4u) != 0;
  const bool c = (nzcv & 2u) != 0;
  const bool v = (nzcv & 1u) != 0;
  switch (condition) {
  case ArmCondition::eq:
    return z;
  case ArmCondition::ne:
    return !z;
  case ArmCondition::hs:
    return c;
  case ArmCondition::lo:
    return !c;
  case ArmCondition::mi:
    return n;
  case ArmCondition::pl:
    return !n;
  case ArmCondition::vs:
    return v;
  case ArmCondition::vc:
    return !v;
  case ArmCondition::hi:
    return c && !z;
  case ArmCondition::ls:
    return !c || z;
  case ArmCondition::ge:
    return n == v;
  case ArmCondition::lt:
    return n != v;
  case ArmCondition::gt:
    return !z && n == v;
  case ArmCondition::le:
    return z || n != v;
  }
  return false;
}

bool armBranchTaken(ArmCondition condition, std::uint32_t ui1,
                    std::uint32_t ui2) {
  return armConditionHolds(condition, armFlags(ui1, ui2));
}

} // namespace flagsmodel

std::string formatFlagBits(const std::bitset<16> &flagBits) {
  return flagBits.to_string('0', '1');
}
