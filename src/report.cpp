#include "report.h"

#include "flags.h"

#include <bitset>
#include <iostream>

void printExamination(std::uint32_t ui1, std::uint32_t ui2) {
  // Captured before anything is written, so that no output code runs between
  // the operands arriving and the comparison whose flags are shown.
  const std::bitset<16> flagBits(captureFlags(ui1, ui2));

  // std::endl on every line: each line must reach the console as soon as it
  // is complete, whatever the stream's buffering.
  std::cout << "Exam carry bit (position 0) and zero bit (position 6)"
            << std::endl;
  std::cout << "Compare with conditional jumps of JC (JNC) and JZ (JNZ)"
            << std::endl;
  std::cout << "The bits of FLAGS register are " << formatFlagBits(flagBits)
            << std::endl;
  std::cout << "------------------------------------" << std::endl;

  switch (branchOnCarry(ui1, ui2)) {
  case CarryOutcome::carrySet:
    std::cout << "The carry bit is set (C = 1)" << std::endl;
    std::cout << "The fist operand " << ui1 << " < the second operand " << ui2
              << std::endl;
    break;
  case CarryOutcome::carryClear:
    std::cout << "The carry bit is clear (C = 0)" << std::endl;
    std::cout << "The fist operand " << ui1 << " >= the second operand " << ui2
              << std::endl;
    break;
  }

  switch (branchOnZero(ui1, ui2)) {
  case ZeroOutcome::zeroSet:
    std::cout << "The zero bit is set (Z = 1)" << std::endl;
    std::cout << "The fist operand " << ui1 << " = the second operand " << ui2
              << std::endl;
    break;
  case ZeroOutcome::zeroClear:
    std::cout << "The zero bit is clear (Z = 0)" << std::endl;
    std::cout << "The fist operand " << ui1 << " != the second operand " << ui2
              << std::endl;
    break;
  }
}
