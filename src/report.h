// The block of lines shown for one pair of operands.
#ifndef CMPFLAGS_REPORT_H
#define CMPFLAGS_REPORT_H

#include <cstdint>

// Writes the eight-line examination of ui1 compared with ui2 to std::cout.
void printExamination(std::uint32_t ui1, std::uint32_t ui2);

#endif
