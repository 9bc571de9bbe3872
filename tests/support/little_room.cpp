// Preloaded into a program under test (LD_PRELOAD): once the dialogue's
// last question is on the terminal, the terminal has only ROOM bytes of
// room left and no reader, however the text after it is cut into writes.
// As the kernel's, a write through a non-blocking description takes what
// still fits and answers EAGAIN when nothing does, and one through a
// blocking description writes what fits and then waits for room for the
// rest (here for ever, as for a reader that never comes back); poll(2)
// reports the terminal writable while any room is left. When the room
// is used up the library says so with a byte on ROOM_USED_UP; every byte
// the test writes on MORE_ROOM frees one byte of room. Room that small is
// too hard to leave on a real terminal, whose room comes and goes in whole
// buffers.
//   CMPFLAGS_LITTLE_ROOM=ROOM,ROOM_USED_UP,MORE_ROOM
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr char lastQuestion[] = "Enter Y(y) or N(n)\n";

struct Room {
  bool set = false;
  int usedUp = -1;
  int more = -1;
  dev_t terminal = 0;
  bool engaged = false;
  bool saidUsedUp = false;
  unsigned long left = 0;
  std::string tail;
};

// A preloaded stand-in for the kernel keeps its own state: the program
// under test has none of this.
Room &room() {
  static Room state = [] {
    Room r;
    const char *setting = std::getenv("CMPFLAGS_LITTLE_ROOM");
    struct stat out {};
    r.set =
        setting != nullptr &&
        std::sscanf(setting, "%lu,%d,%d", &r.left, &r.usedUp, &r.more) == 3 &&
        fstat(STDOUT_FILENO, &out) == 0 && S_ISCHR(out.st_mode);
    r.terminal = out.st_rdev;
    return r;
  }();
  return state;
}

bool isTheTerminal(int fd) {
  struct stat s {};
  return fstat(fd, &s) == 0 && S_ISCHR(s.st_mode) &&
         s.st_rdev == room().terminal;
}

// Takes the room the test has freed since the last look.
void takeMoreRoom(Room &r) {
  char freed[64];
  for (;;) {
    const ssize_t got = syscall(SYS_read, r.more, freed, sizeof freed);
    if (got <= 0) {
      return;
    }
    r.left += static_cast<unsigned long>(got);
  }
}

bool full(Room &r) {
  takeMoreRoom(r);
  if (r.left == 0 && !r.saidUsedUp) {
    r.saidUsedUp = true;
    const char word = 'u';
    syscall(SYS_write, r.usedUp, &word, 1);
  }
  return r.left == 0;
}

// The kernel's own poll: ppoll, the one that every Linux has (ARM64 has no
// poll system call), with no signal mask to set.
int kernelPoll(pollfd *fds, nfds_t count, int timeout) {
  timespec limit{timeout / 1000, (timeout % 1000) * 1000000L};
  return static_cast<int>(syscall(SYS_ppoll, fds, count,
                                  timeout < 0 ? nullptr : &limit, nullptr, 0));
}

} // namespace

extern "C" ssize_t write(int fd, const void *buffer, size_t count) {
  Room &r = room();
  if (!r.set || !isTheTerminal(fd)) {
    return syscall(SYS_write, fd, buffer, count);
  }
  if (!r.engaged) {
    const ssize_t written = syscall(SYS_write, fd, buffer, count);
    if (written > 0) {
      r.tail.append(static_cast<const char *>(buffer),
                    static_cast<size_t>(written));
      r.engaged = r.tail.find(lastQuestion) != std::string::npos;
      if (r.tail.size() > 256) {
        r.tail.erase(0, r.tail.size() - 256);
      }
    }
    return written;
  }
  const bool blocking = (fcntl(fd, F_GETFL) & O_NONBLOCK) == 0;
  while (full(r)) {
    if (!blocking) {
      errno = EAGAIN;
      return -1;
    }
    pause();
  }
  const size_t fits = count < r.left ? count : r.left;
  const ssize_t written = syscall(SYS_write, fd, buffer, fits);
  if (written > 0) {
    r.left -= static_cast<unsigned long>(written);
    full(r);
  }
  while (blocking && written >= 0 && static_cast<size_t>(written) < count) {
    pause();
  }
  return written;
}

extern "C" int poll(struct pollfd *fds, nfds_t count, int timeout) {
  Room &r = room();
  bool hidden[16] = {};
  if (r.set && r.engaged && count <= 16 && full(r)) {
    for (nfds_t i = 0; i < count; ++i) {
      if (fds[i].fd >= 0 && (fds[i].events & POLLOUT) != 0 &&
          isTheTerminal(fds[i].fd)) {
        fds[i].events &= static_cast<short>(~POLLOUT);
        hidden[i] = true;
      }
    }
  }
  const int ready = kernelPoll(fds, count, timeout);
  for (nfds_t i = 0; i < count; ++i) {
    if (hidden[i]) {
      fds[i].events |= POLLOUT;
    }
  }
  return ready;
}
