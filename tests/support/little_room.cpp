// Preloaded into a program under test (LD_PRELOAD): the closing's prompt
// meets a terminal with only CMPFLAGS_ROOM_FOR_THE_PROMPT bytes of room
// left, and no reader. The prompt's first write takes that many bytes;
// then, as the kernel would, a write through a blocking description waits
// for room (here for ever), and one through a non-blocking description
// answers EAGAIN for the rest. Room that small is too hard to leave on a
// real terminal, whose room comes and goes in whole buffers.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr char prompt[] = "Press any key to continue . . . ";

bool startsWith(const void *buffer, size_t count, const char *text,
                size_t size) {
  return count >= size && std::memcmp(buffer, text, size) == 0;
}

} // namespace

extern "C" ssize_t write(int fd, const void *buffer, size_t count) {
  const char *room = std::getenv("CMPFLAGS_ROOM_FOR_THE_PROMPT");
  const size_t left = room != nullptr ? std::strtoul(room, nullptr, 10) : 0;
  if (left == 0 || left >= sizeof prompt - 1) {
    return syscall(SYS_write, fd, buffer, count);
  }
  const bool blocking = (fcntl(fd, F_GETFL) & O_NONBLOCK) == 0;
  if (startsWith(buffer, count, prompt, sizeof prompt - 1)) {
    const ssize_t written = syscall(SYS_write, fd, buffer, left);
    while (blocking) {
      pause();
    }
    return written;
  }
  if (startsWith(buffer, count, prompt + left, sizeof prompt - 1 - left)) {
    while (blocking) {
      pause();
    }
    errno = EAGAIN;
    return -1;
  }
  return syscall(SYS_write, fd, buffer, count);
}
