#include "flags.h"

// The one place where the processor and the compiler decide how the flags are
// obtained. A build may ask for a source by its FlagsSource name (CMake's
// CMPFLAGS_FLAGS_SOURCE defines CMPFLAGS_FLAGS_SOURCE_<name>):
//   model        the model even where x86 instructions could run
//   msInlineAsm  MSVC-style __asm blocks, for clang -fasm-blocks on i386 (how
//                the MSVC path is exercised without MSVC)
// Otherwise the processor and the compiler choose. Either way exactly one
// CMPFLAGS_FLAGS_SOURCE_<name> is defined from here on.
#if defined(CMPFLAGS_FLAGS_SOURCE_model)
#elif defined(CMPFLAGS_FLAGS_SOURCE_msInlineAsm)
#if !defined(__i386__) && !defined(_M_IX86)
#error "msInlineAsm: MSVC-style __asm blocks are for 32-bit x86 only"
#endif
#elif defined(_MSC_VER) && !defined(__clang__) && defined(_M_IX86)
#define CMPFLAGS_FLAGS_SOURCE_msInlineAsm 1
#elif defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define CMPFLAGS_FLAGS_SOURCE_gnuInlineAsm 1
#elif defined(__GNUC__) && defined(__aarch64__)
// GCC and Clang on 64-bit ARM, Apple's clang included.
#define CMPFLAGS_FLAGS_SOURCE_arm64InlineAsm 1
#else
// Another processor family, or MSVC for x64 / ARM64, which has no inline
// assembly at all.
#define CMPFLAGS_FLAGS_SOURCE_model 1
#endif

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

#if defined(CMPFLAGS_FLAGS_SOURCE_gnuInlineAsm)

FlagsSource flagsSource() { return FlagsSource::gnuInlineAsm; }

// The capture around a CMP whose text `compare` gives, of the operands
// ui1 and ui2 (%1 and %2) into `word`, in its 64-bit and its 32-bit form.
//
// On x86-64 the System V ABI lets the compiler keep locals in the 128 bytes
// below %rsp without moving it, and pushfw would overwrite them. LEA steps
// past that red zone without touching the flags, so it may stand before CMP
// (or after it) without spoiling the capture. The Windows x64 ABI has no red
// zone (its shadow space lies above %rsp), so there the step is only
// harmless; 32-bit x86 has none, so the push may use the stack as the
// compiler left it. The pop's target is a register ("=r"), never memory: a
// memory operand may be addressed from %rsp, which the LEA and the push have
// moved. Both inputs are registers so that CMP is the register-register
// form, and "q" ones: on 32-bit x86 only EAX, EBX, ECX and EDX have the byte
// names that %b selects (%w selects the word names, %k the 32-bit ones), and
// on x86-64 every "q" register has them. In AT&T order "cmp %2, %1"
// computes ui1 - ui2. The output may share a register with an input (no
// "&"): both inputs are read by CMP before the pop writes it. "cc" because
// CMP rewrites the status flags; no "memory", because the push touches only
// stack below everything the compiler owns. volatile so that the statement
// is neither merged with another nor moved away from its inputs.
#if defined(__x86_64__)
#define CMPFLAGS_CAPTURE_AFTER(compare)                                        \
  __asm__ __volatile__("leaq -128(%%rsp), %%rsp\n\t" compare "\n\t"            \
                       "pushfw\n\t"                                            \
                       "popw %w0\n\t"                                          \
                       "leaq 128(%%rsp), %%rsp"                                \
                       : "=r"(word)                                            \
                       : "q"(ui1), "q"(ui2)                                    \
                       : "cc")
#else
#define CMPFLAGS_CAPTURE_AFTER(compare)                                        \
  __asm__ __volatile__(compare "\n\t"                                          \
                               "pushfw\n\t"                                    \
                               "popw %w0"                                      \
                       : "=r"(word)                                            \
                       : "q"(ui1), "q"(ui2)                                    \
                       : "cc")
#endif

std::uint16_t captureFlags(std::uint32_t ui1, std::uint32_t ui2) {
  std::uint16_t word;
  CMPFLAGS_CAPTURE_AFTER("cmpl %k2, %k1");
  return word;
}

std::uint16_t captureFlagsAt(CompareWidth width, std::uint32_t ui1,
                             std::uint32_t ui2) {
  std::uint16_t word;
  switch (width) {
  case CompareWidth::byte:
    CMPFLAGS_CAPTURE_AFTER("cmpb %b2, %b1");
    return word;
  case CompareWidth::word:
    CMPFLAGS_CAPTURE_AFTER("cmpw %w2, %w1");
    return word;
  case CompareWidth::doubleword:
    break;
  }
  return captureFlags(ui1, ui2);
}

#undef CMPFLAGS_CAPTURE_AFTER

CarryOutcome branchOnCarry(std::uint32_t ui1, std::uint32_t ui2) {
  // asm goto lets the jumps land on C++ labels, so the outcome is the path the
  // processor took and not a value read back from the flags. Register inputs
  // give the register-register CMP of ui1 - ui2 (AT&T order, as in
  // the capture above); "cc" because CMP rewrites the flags. An asm goto is
  // volatile by definition. No push happens, so the red zone is not at risk.
  __asm__ goto("cmpl %k1, %k0\n\t"
               "jc %l[carrySet]\n\t"
               "jnc %l[carryClear]"
               : /* asm goto takes no outputs on older compilers */
               : "r"(ui1), "r"(ui2)
               : "cc"
               : carrySet, carryClear);
  __builtin_unreachable();
carrySet:
  return CarryOutcome::carrySet;
carryClear:
  return CarryOutcome::carryClear;
}

ZeroOutcome branchOnZero(std::uint32_t ui1, std::uint32_t ui2) {
  // Constraints as in branchOnCarry.
  __asm__ goto("cmpl %k1, %k0\n\t"
               "jz %l[zeroSet]\n\t"
               "jnz %l[zeroClear]"
               :
               : "r"(ui1), "r"(ui2)
               : "cc"
               : zeroSet, zeroClear);
  __builtin_unreachable();
zeroSet:
  return ZeroOutcome::zeroSet;
zeroClear:
  return ZeroOutcome::zeroClear;
}

#elif defined(CMPFLAGS_FLAGS_SOURCE_arm64InlineAsm)

FlagsSource flagsSource() { return FlagsSource::arm64InlineAsm; }

namespace {

// NZCV directly after CMP of two 32-bit registers.
std::uint64_t nzcvAfterCompare(std::uint32_t ui1, std::uint32_t ui2) {
  std::uint64_t nzcv;
  // CMP of the two 32-bit registers (%w names them), then MRS reads NZCV
  // with nothing in between that could set the flags. "=r": MRS can only
  // write a general register, and that register may be one of the inputs
  // (no "&"), which CMP has read before MRS writes. "cc" because CMP
  // rewrites NZCV; no "memory", because neither instruction touches it;
  // volatile so that the statement is neither merged with another nor moved
  // away from its inputs. ARM64 has no push of the flags to get wrong.
  __asm__ __volatile__("cmp %w1, %w2\n\t"
                       "mrs %0, nzcv"
                       : "=r"(nzcv)
                       : "r"(ui1), "r"(ui2)
                       : "cc");
  return nzcv;
}

// The x86 word from NZCV of a compare at `width`, and the low bits that
// compare saw. After a compare, ARM's C means "no borrow": x86's CF is its
// inverse. ARM keeps no parity or auxiliary carry, so those two come from
// the difference, exactly as CMP on x86 would set them.
std::uint16_t wordFromNzcv(std::uint64_t nzcv, CompareWidth width,
                           std::uint32_t a, std::uint32_t b) {
  const auto nzcvBit = [nzcv](unsigned pos) {
    return static_cast<unsigned>(nzcv >> pos) & 1u;
  };
  const std::uint32_t d = lowBits(width, a - b);
  return flagsWord(nzcvBit(29) ^ 1u, evenParity(d), auxiliaryCarry(a, b, d),
                   nzcvBit(30), nzcvBit(31), nzcvBit(28));
}

} // namespace

std::uint16_t captureFlags(std::uint32_t ui1, std::uint32_t ui2) {
  return wordFromNzcv(nzcvAfterCompare(ui1, ui2), CompareWidth::doubleword, ui1,
                      ui2);
}

std::uint16_t captureFlagsAt(CompareWidth width, std::uint32_t ui1,
                             std::uint32_t ui2) {
  // ARM compares whole registers only. Moved to the top of the register,
  // the low bits compare as a CMP of that width does: the same borrow, zero,
  // top bit and signed overflow.
  const unsigned shift = 32 - static_cast<unsigned>(width);
  const std::uint32_t a = lowBits(width, ui1);
  const std::uint32_t b = lowBits(width, ui2);
  return wordFromNzcv(nzcvAfterCompare(a << shift, b << shift), width, a, b);
}

CarryOutcome branchOnCarry(std::uint32_t ui1, std::uint32_t ui2) {
  // ARM's own conditional branches land on C++ labels, as JC / JNC do on
  // x86: B.LO (C = 0, a borrow) is x86's carry set, B.HS its carry clear.
  // Register inputs for the 32-bit register-register CMP of ui1 - ui2; "cc"
  // because CMP rewrites NZCV. An asm goto is volatile by definition.
  __asm__ goto("cmp %w0, %w1\n\t"
               "b.lo %l[carrySet]\n\t"
               "b.hs %l[carryClear]"
               :
               : "r"(ui1), "r"(ui2)
               : "cc"
               : carrySet, carryClear);
  __builtin_unreachable();
carrySet:
  return CarryOutcome::carrySet;
carryClear:
  return CarryOutcome::carryClear;
}

ZeroOutcome branchOnZero(std::uint32_t ui1, std::uint32_t ui2) {
  // Constraints as in branchOnCarry; B.EQ and B.NE test Z as JZ and JNZ do.
  __asm__ goto("cmp %w0, %w1\n\t"
               "b.eq %l[zeroSet]\n\t"
               "b.ne %l[zeroClear]"
               :
               : "r"(ui1), "r"(ui2)
               : "cc"
               : zeroSet, zeroClear);
  __builtin_unreachable();
zeroSet:
  return ZeroOutcome::zeroSet;
zeroClear:
  return ZeroOutcome::zeroClear;
}

std::uint8_t armFlags(std::uint32_t ui1, std::uint32_t ui2) {
  return static_cast<std::uint8_t>(nzcvAfterCompare(ui1, ui2) >> 28 & 0xFu);
}

namespace {

// One function per condition, since an asm goto's condition is part of its
// text: CMP of the two 32-bit registers, then B.<cond> to the label that
// returns true, and the fall-through returns false. Register inputs for
// the register-register CMP; "cc" because CMP rewrites NZCV. An asm goto
// is volatile by definition.
#define CMPFLAGS_ARM_BRANCH(cond)                                              \
  bool branches_##cond(std::uint32_t ui1, std::uint32_t ui2) {                 \
    __asm__ goto("cmp %w0, %w1\n\t"                                            \
                 "b." #cond " %l[taken]"                                       \
                 :                                                             \
                 : "r"(ui1), "r"(ui2)                                          \
                 : "cc"                                                        \
                 : taken);                                                     \
    return false;                                                              \
  taken:                                                                       \
    return true;                                                               \
  }
CMPFLAGS_ARM_CONDITIONS(CMPFLAGS_ARM_BRANCH)
#undef CMPFLAGS_ARM_BRANCH

} // namespace

bool armBranchTaken(ArmCondition condition, std::uint32_t ui1,
                    std::uint32_t ui2) {
  switch (condition) {
#define CMPFLAGS_ARM_CASE(cond)                                                \
  case ArmCondition::cond:                                                     \
    return branches_##cond(ui1, ui2);
    CMPFLAGS_ARM_CONDITIONS(CMPFLAGS_ARM_CASE)
#undef CMPFLAGS_ARM_CASE
  }
  return false;
}

#elif defined(CMPFLAGS_FLAGS_SOURCE_msInlineAsm)

FlagsSource flagsSource() { return FlagsSource::msInlineAsm; }

std::uint16_t captureFlags(std::uint32_t ui1, std::uint32_t ui2) {
  std::uint16_t flagsWord;
  // WORD is a keyword inside __asm, hence the longer name.
  // An __asm block names C++ variables directly and the compiler saves what
  // the block uses (EAX, EDX), so there are no constraints to choose. CMP
  // works on registers loaded from the operands; the push and pop are 16-bit
  // and balance, and the pop goes to AX so nothing is addressed from the
  // moved stack pointer.
  __asm {
    mov eax, ui1
    mov edx, ui2
    cmp eax, edx
    pushf
    pop ax
    mov flagsWord, ax
  }
  return flagsWord;
}

std::uint16_t captureFlagsAt(CompareWidth width, std::uint32_t ui1,
                             std::uint32_t ui2) {
  std::uint16_t flagsWord;
  // As in captureFlags, the compare on the registers' low byte or word.
  switch (width) {
  case CompareWidth::byte:
    __asm {
      mov eax, ui1
      mov edx, ui2
      cmp al, dl
      pushf
      pop ax
      mov flagsWord, ax
    }
    return flagsWord;
  case CompareWidth::word:
    __asm {
      mov eax, ui1
      mov edx, ui2
      cmp ax, dx
      pushf
      pop ax
      mov flagsWord, ax
    }
    return flagsWord;
  case CompareWidth::doubleword:
    break;
  }
  return captureFlags(ui1, ui2);
}

CarryOutcome branchOnCarry(std::uint32_t ui1, std::uint32_t ui2) {
  int carried;
  // Jumps from an __asm block cannot reach C++ labels under every compiler
  // that accepts the syntax, so the block's own labels record which
  // continuation the processor took.
  __asm {
    mov eax, ui1
    mov edx, ui2
    cmp eax, edx
    jc carrySetPath
    jnc carryClearPath
  carrySetPath:
    mov carried, 1
    jmp carryDone
  carryClearPath:
    mov carried, 0
  carryDone:
  }
  return carried ? CarryOutcome::carrySet : CarryOutcome::carryClear;
}

ZeroOutcome branchOnZero(std::uint32_t ui1, std::uint32_t ui2) {
  int equal;
  // As in branchOnCarry.
  __asm {
    mov eax, ui1
    mov edx, ui2
    cmp eax, edx
    jz zeroSetPath
    jnz zeroClearPath
  zeroSetPath:
    mov equal, 1
    jmp zeroDone
  zeroClearPath:
    mov equal, 0
  zeroDone:
  }
  return equal ? ZeroOutcome::zeroSet : ZeroOutcome::zeroClear;
}

#else

FlagsSource flagsSource() { return FlagsSource::model; }

std::uint16_t captureFlags(std::uint32_t ui1, std::uint32_t ui2) {
  return flagsmodel::captureFlags(ui1, ui2);
}

std::uint16_t captureFlagsAt(CompareWidth width, std::uint32_t ui1,
                             std::uint32_t ui2) {
  return flagsmodel::captureFlagsAt(width, ui1, ui2);
}

CarryOutcome branchOnCarry(std::uint32_t ui1, std::uint32_t ui2) {
  return flagsmodel::branchOnCarry(ui1, ui2);
}

ZeroOutcome branchOnZero(std::uint32_t ui1, std::uint32_t ui2) {
  return flagsmodel::branchOnZero(ui1, ui2);
}

#endif

#if !defined(CMPFLAGS_FLAGS_SOURCE_arm64InlineAsm)

// Only an ARM64 build runs ARM's instructions; elsewhere its model stands in.
std::uint8_t armFlags(std::uint32_t ui1, std::uint32_t ui2) {
  return flagsmodel::armFlags(ui1, ui2);
}

bool armBranchTaken(ArmCondition condition, std::uint32_t ui1,
                    std::uint32_t ui2) {
  return flagsmodel::armBranchTaken(condition, ui1, ui2);
}

#endif
