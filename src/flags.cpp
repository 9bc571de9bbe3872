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

#if defined(CMPFLAGS_FLAGS_SOURCE_gnuInlineAsm) ||                             \
    defined(CMPFLAGS_FLAGS_SOURCE_arm64InlineAsm)
// A decision taken by the processor's own conditional jumps: `compare`, a
// fresh CMP of the operands, then the jump on the condition (`onSet`) and
// the jump on its opposite (`onClear`), each to a C++ label (asm goto), so
// that the outcome is the path the processor took and not a value read
// back from the flags; exactly one of them jumps. Register inputs ("r")
// give the register-register CMP, whose text names them %0 and %1; "cc"
// because CMP rewrites the flags; no outputs, which asm goto takes on no
// older compiler. An asm goto is volatile by definition. Nothing is pushed,
// so x86-64's red zone is not at risk.
#define CMPFLAGS_BRANCH_ON(name, Outcome, compare, onSet, onClear, set, clear) \
  Outcome name(std::uint32_t ui1, std::uint32_t ui2) {                         \
    __asm__ goto(compare "\n\t" onSet " %l[setPath]\n\t" onClear               \
                         " %l[clearPath]"                                      \
                 :                                                             \
                 : "r"(ui1), "r"(ui2)                                          \
                 : "cc"                                                        \
                 : setPath, clearPath);                                        \
    __builtin_unreachable();                                                   \
  setPath:                                                                     \
    return Outcome::set;                                                       \
  clearPath:                                                                   \
    return Outcome::clear;                                                     \
  }
#endif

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

// JC / JNC and JZ / JNZ, each after a fresh CMP of the 32-bit registers
// (%k names them), ui1 - ui2 in AT&T order as in the capture above.
CMPFLAGS_BRANCH_ON(branchOnCarry, CarryOutcome, "cmpl %k1, %k0", "jc", "jnc",
                   carrySet, carryClear)
CMPFLAGS_BRANCH_ON(branchOnZero, ZeroOutcome, "cmpl %k1, %k0", "jz", "jnz",
                   zeroSet, zeroClear)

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

// The x86 word of a compare at `width` from NZCV after it: CF, ZF, SF and
// OF are the processor's, CF the inverse of ARM's C, which after a compare
// means "no borrow". ARM keeps no parity or auxiliary carry, so those two
// (and bit 1 and IF, as in any ordinary process) come from the model of
// the same compare, exactly as CMP on x86 would set them.
std::uint16_t wordFromNzcv(std::uint64_t nzcv, CompareWidth width,
                           std::uint32_t ui1, std::uint32_t ui2) {
  const auto nzcvBit = [nzcv](unsigned pos) {
    return static_cast<std::uint16_t>((nzcv >> pos) & 1u);
  };
  constexpr std::uint16_t carry = 1u << 0;
  constexpr std::uint16_t zero = 1u << 6;
  constexpr std::uint16_t sign = 1u << 7;
  constexpr std::uint16_t overflow = 1u << 11;
  const std::uint16_t modelled = flagsmodel::captureFlagsAt(width, ui1, ui2);
  return static_cast<std::uint16_t>(
      (modelled & ~(carry | zero | sign | overflow)) |
      (nzcvBit(29) ^ 1u) * carry | nzcvBit(30) * zero | nzcvBit(31) * sign |
      nzcvBit(28) * overflow);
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
  return wordFromNzcv(nzcvAfterCompare(ui1 << shift, ui2 << shift), width, ui1,
                      ui2);
}

// ARM's own conditional branches, as JC / JNC and JZ / JNZ are on x86,
// each after a fresh CMP of the 32-bit registers (%w names them): B.LO
// (C = 0, a borrow) is x86's carry set and B.HS its carry clear; B.EQ and
// B.NE test Z as JZ and JNZ do.
CMPFLAGS_BRANCH_ON(branchOnCarry, CarryOutcome, "cmp %w0, %w1", "b.lo", "b.hs",
                   carrySet, carryClear)
CMPFLAGS_BRANCH_ON(branchOnZero, ZeroOutcome, "cmp %w0, %w1", "b.eq", "b.ne",
                   zeroSet, zeroClear)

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

// The capture after `compare`, a CMP of EAX and EDX loaded with the
// operands, or of their low word or byte, into `flagsWord` (WORD is a
// keyword inside __asm, hence the longer name). An __asm block names C++
// variables directly and the compiler saves what the block uses (EAX,
// EDX), so there are no constraints to choose. The push and the pop are
// 16-bit and balance, and the pop goes to AX so nothing is addressed from
// the moved stack pointer. One line of __asm statements, as a macro must
// write them.
// clang-format off
#define CMPFLAGS_MS_CAPTURE_AFTER(...) \
  __asm mov eax, ui1                   \
  __asm mov edx, ui2                   \
  __asm __VA_ARGS__                    \
  __asm pushf                          \
  __asm pop ax                         \
  __asm mov flagsWord, ax
// clang-format on

std::uint16_t captureFlags(std::uint32_t ui1, std::uint32_t ui2) {
  std::uint16_t flagsWord;
  CMPFLAGS_MS_CAPTURE_AFTER(cmp eax, edx);
  return flagsWord;
}

std::uint16_t captureFlagsAt(CompareWidth width, std::uint32_t ui1,
                             std::uint32_t ui2) {
  std::uint16_t flagsWord;
  switch (width) {
  case CompareWidth::byte:
    CMPFLAGS_MS_CAPTURE_AFTER(cmp al, dl);
    return flagsWord;
  case CompareWidth::word:
    CMPFLAGS_MS_CAPTURE_AFTER(cmp ax, dx);
    return flagsWord;
  case CompareWidth::doubleword:
    break;
  }
  return captureFlags(ui1, ui2);
}

#undef CMPFLAGS_MS_CAPTURE_AFTER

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

#undef CMPFLAGS_BRANCH_ON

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
