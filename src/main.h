// The dialogue: prompt, two operands, their examination, the question.
#ifndef CMPFLAGS_MAIN_H
#define CMPFLAGS_MAIN_H

// Runs passes over std::cin / std::cout while the answer is Y or y. Returns
// when the answer is anything else or cannot be read.
void runComparisons();

#endif
