/* The same dialogue in plain C stdio, with the same I/O as cmpflags: the
 * prompt goes out with the flush before the operand read (what the tie of
 * std::cin to std::cout does), and every other line is flushed as it ends,
 * so ten writes per pass. The flags come from arithmetic, which costs
 * nothing next to a write. This is the floor cmpflags is measured against. */
#include <errno.h>
#include <limits.h>
#include <stdio.h>

/* The standard extraction of an unsigned int, as far as the benchmark's
 * inputs go: an operand too large for 32 bits fails the read and leaves
 * the largest value, and every later read fails too. */
static int readOperand(unsigned *operand) {
  unsigned long value = 0;
  errno = 0;
  if (scanf("%lu", &value) != 1)
    return 0;
  if (errno == ERANGE || value > UINT_MAX) {
    *operand = UINT_MAX;
    return 0;
  }
  *operand = (unsigned)value;
  return 1;
}

static void line(const char *text) {
  fputs(text, stdout);
  fputc('\n', stdout);
  fflush(stdout);
}

int main(void) {
  unsigned ui1 = 0, ui2 = 0;
  char ch = 0, again = 'Y';
  int ok = 1;
  while (again == 'Y' || again == 'y') {
    unsigned d, word, i, ones = 0;
    char bits[17];
    fputs("Input two 8 - bit unsigned number operands to compare. \n", stdout);
    fflush(stdout);
    if (ok && !readOperand(&ui1))
      ok = 0;
    if (ok && !readOperand(&ui2))
      ok = 0;
    d = ui1 - ui2;
    for (i = 0; i < 8; ++i)
      ones += (d >> i) & 1u;
    word = 0x0202u | (ui1 < ui2) | (((ones & 1u) ^ 1u) << 2) |
           (((ui1 ^ ui2 ^ d) >> 4 & 1u) << 4) | ((d == 0) << 6) |
           ((d >> 31) << 7) | ((((ui1 ^ ui2) & (ui1 ^ d)) >> 31) << 11);
    for (i = 0; i < 16; ++i)
      bits[i] = (char)('0' + ((word >> (15 - i)) & 1u));
    bits[16] = '\0';
    line("Exam carry bit (position 0) and zero bit (position 6)");
    line("Compare with conditional jumps of JC (JNC) and JZ (JNZ)");
    printf("The bits of FLAGS register are %s\n", bits);
    fflush(stdout);
    line("------------------------------------");
    if (ui1 < ui2) {
      line("The carry bit is set (C = 1)");
      printf("The fist operand %u < the second operand %u\n", ui1, ui2);
    } else {
      line("The carry bit is clear (C = 0)");
      printf("The fist operand %u >= the second operand %u\n", ui1, ui2);
    }
    fflush(stdout);
    if (ui1 == ui2) {
      line("The zero bit is set (Z = 1)");
      printf("The fist operand %u = the second operand %u\n", ui1, ui2);
    } else {
      line("The zero bit is clear (Z = 0)");
      printf("The fist operand %u != the second operand %u\n", ui1, ui2);
    }
    fflush(stdout);
    line("Would you like to continue the comparison? (Y/N) Enter Y(y) or N(n)");
    if (ok && scanf(" %c", &ch) == 1)
      again = ch;
    else
      again = 'N';
  }
  return 0;
}
