// Preloaded into a program under test (LD_PRELOAD): every write(2) it makes
// takes at most CMPFLAGS_BYTES_PER_WRITE bytes, as a terminal with only a
// little room left takes part of a write. That is rare and hard to time on
// a real terminal; this makes it happen on every write, so that a program
// which drops the rest of a partial write shows it.
#include <cstdlib>

#include <sys/syscall.h>
#include <unistd.h>

extern "C" ssize_t write(int fd, const void *buffer, size_t count) {
  if (const char *limit = std::getenv("CMPFLAGS_BYTES_PER_WRITE")) {
    const unsigned long most = std::strtoul(limit, nullptr, 10);
    if (most > 0 && count > most) {
      count = most;
    }
  }
  return syscall(SYS_write, fd, buffer, count);
}
