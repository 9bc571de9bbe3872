#include "main.h"

#include "report.h"

#include <cstdint>
#include <cstdlib>
#include <iostream>

void runComparisons() {
  // Zero rather than indeterminate: when the input ends or fails before the
  // first operand, the extraction stores nothing, and the first pass must
  // still compare defined values.
  std::uint32_t ui1 = 0;
  std::uint32_t ui2 = 0;
  char ch = '\0';
  char again = 'Y';

  while (again == 'Y' || again == 'y') {
    // No flush here: std::cin is tied to std::cout, so the prompt is flushed
    // by the read that waits for the operands.
    std::cout << "Input two 8 - bit unsigned number operands to compare. \n";
    // The stream is never cleared: after one failed read every later read
    // fails too, and the failed answer read below ends the loop.
    std::cin >> ui1 >> ui2;
    printExamination(ui1, ui2);
    std::cout << "Would you like to continue the comparison? (Y/N) Enter Y(y) "
                 "or N(n)\n"
              << std::flush;
    again = (std::cin >> ch) ? ch : 'N';
  }
}

// The tests drive runComparisons() inside their own process, which has its own
// main and must not end in the closing.
#if !defined(CMPFLAGS_NO_ENTRY_POINT)
#include "console.h"

int main() {
  {
    Console console;
    runComparisons();
    console.pause();
  }
  // The console is closed first, so that nothing of it is left for exit to
  // flush; exit then ends the process with status 0 on every path.
  std::exit(0);
}
#endif
