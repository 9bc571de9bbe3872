// Runs each listing the page shows, assembled as it stands, on this
// processor, and records every instruction of it that runs: each
// instruction's first byte is made an int3 before the run, and the trap
// that it raises notes the instruction, puts its byte back and runs it. The
// handler's return restores FLAGS as the trap found them, so the listing's
// CMP, jumps and pushfw see exactly what they would without it; and no
// trap flag is ever set, which pushfw would have pushed. Prints one line a
// listing: dx, eax and ebx after it, the stack pointer before and after,
// and the offsets of the instructions that ran, in order.
//
// listings.h, written by the test, declares each listing's function, the
// address of its first instruction and the offsets of all its instructions.
#define _GNU_SOURCE
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

// What the wrapper around a listing stores through its one argument.
struct result {
  uintptr_t spBefore;
  uintptr_t spAfter;
  uint32_t eax;
  uint32_t ebx;
  uint16_t dx;
};

struct listing {
  void (*run)(struct result *);
  unsigned char *begin;
  const unsigned *starts;
  unsigned count;
};

#include "listings.h"

enum { mostSteps = 256 };
static unsigned char *current;
static unsigned char original[mostSteps];
static const unsigned *starts;
static unsigned count;
static unsigned trace[mostSteps];
static volatile unsigned steps;

static void onTrap(int signal, siginfo_t *info, void *context) {
  (void)signal;
  (void)info;
  ucontext_t *uc = context;
#if defined(__x86_64__)
  greg_t *ip = &uc->uc_mcontext.gregs[REG_RIP];
#else
  greg_t *ip = &uc->uc_mcontext.gregs[REG_EIP];
#endif
  unsigned char *at = (unsigned char *)*ip - 1;
  unsigned offset = (unsigned)(at - current);
  for (unsigned i = 0; i < count; ++i) {
    if (starts[i] == offset) {
      *at = original[i];
      break;
    }
  }
  if (steps < mostSteps) {
    trace[steps] = offset;
  }
  ++steps;
  *ip = (greg_t)at;
}

int main(void) {
  struct sigaction trap;
  memset(&trap, 0, sizeof trap);
  trap.sa_sigaction = onTrap;
  trap.sa_flags = SA_SIGINFO;
  sigemptyset(&trap.sa_mask);
  if (sigaction(SIGTRAP, &trap, NULL) != 0) {
    perror("sigaction");
    return 1;
  }
  const uintptr_t page = (uintptr_t)sysconf(_SC_PAGESIZE);
  for (unsigned l = 0; l < sizeof listings / sizeof listings[0]; ++l) {
    const struct listing *listing = &listings[l];
    if (listing->count > mostSteps) {
      fprintf(stderr, "listing %u has too many instructions\n", l);
      return 1;
    }
    uintptr_t from = (uintptr_t)listing->begin & ~(page - 1);
    uintptr_t to = (uintptr_t)listing->begin + listing->starts[listing->count - 1] + 16;
    if (mprotect((void *)from, to - from, PROT_READ | PROT_WRITE | PROT_EXEC) != 0) {
      perror("mprotect");
      return 1;
    }
    current = listing->begin;
    starts = listing->starts;
    count = listing->count;
    for (unsigned i = 0; i < count; ++i) {
      original[i] = current[starts[i]];
      current[starts[i]] = 0xCC;
    }
    steps = 0;
    struct result result;
    memset(&result, 0, sizeof result);
    listing->run(&result);
    // What did not run gets its bytes back too.
    for (unsigned i = 0; i < count; ++i) {
      current[starts[i]] = original[i];
    }
    printf("%u dx=%u eax=%u ebx=%u sp=%ld trace=", l, (unsigned)result.dx, (unsigned)result.eax,
           (unsigned)result.ebx, (long)(result.spAfter - result.spBefore));
    for (unsigned i = 0; i < steps && i < mostSteps; ++i) {
      printf("%s%u", i == 0 ? "" : ",", trace[i]);
    }
    printf("\n");
  }
  return 0;
}
