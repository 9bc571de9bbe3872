#include "report.h"

#include "flags.h"

#include <bitset>
#include <iostream>

void printExamination(std::uint32_t ui1, std::uint32_t ui2) {
  // Captured before anything is written, so that no output code runs between
  // the operands arriving and the comparison whose flags are shown.
  const std::bitset<16> flagBits(captureFlags(ui1, ui2));

  // Every line is flushed as soon as it ends, whatever the stream's buffering,
  // so the console shows it at once. The newline travels inside the text
  // where it can: one insertion fewer per line, and the I/O stays the same.
  std::cout << "Exam carry bit (position 0) and zero bit (position 6)\n"
            << std::flush;
  std::cout << "Compare with conditional jumps of JC (JNC) and JZ (JNZ)\n"
            << std::flush;
  std::cout << "The bits of FLAGS register are " << formatFlagBits(flagBits)
            << std::endl;
  std::cout << "------------------------------------\n" << std::flush;

  switch (branchOnCarry(ui1, ui2)) {
  case CarryOutcome::carrySet:
    std::cout << "The carry bit is set (C = 1)\n" << std::flush;
    std::cout << "The fist operand " << ui1 << " < the second operand " << ui2
              << std::endl;
    break;
  case CarryOutcome::carryClear:
    std::cout << "The carry bit is clear (C = 0)\n" << std::flush;
    std::cout << "The fist operand " << ui1 << " >= the second operand " << ui2
              << std::endl;
    break;
  }

  switch (branchOnZero(ui1, ui2)) {
  case ZeroOutcome::zeroSet:
    std::cout << "The zero bit is set (Z = 1)\n" << std::flush;
    std::cout << "The fist operand " << ui1 << " = the second operand " << ui2
              << std::endl;
    break;
  case ZeroOutcome::zeroClear:
    std::cout << "The zero bit is clear (Z = 0)\n" << std::flush;
    std::cout << "The fist operand " << ui1 << " != the second operand " << ui2
              << std::endl;
    break;
  }
}
