#include "posix_streams.h"

#include <cerrno>

#include <poll.h>

namespace posixconsole {

bool waitUntilReady(int fd, short events) {
  pollfd descriptor{fd, events, 0};
  int ready = 0;
  do {
    ready = poll(&descriptor, 1, -1);
  } while (ready < 0 && errno == EINTR);
  return ready > 0 && (descriptor.revents & POLLNVAL) == 0;
}

bool DescriptorOutput::emitRest(const char *next, std::size_t size,
                                ssize_t written) const {
  const char *const end = next + size;
  for (;;) {
    if (written > 0) {
      next += written;
      if (next == end) {
        return true;
      }
    } else if (!(written < 0 && (errno == EINTR ||
                                 ((errno == EAGAIN || errno == EWOULDBLOCK) &&
                                  waitUntilReady(fd_, POLLOUT))))) {
      return false;
    }
    written = write(fd_, next, static_cast<std::size_t>(end - next));
  }
}

DescriptorInput::int_type DescriptorInput::underflow() {
  if (gptr() < egptr()) {
    return traits_type::to_int_type(*gptr());
  }
  for (;;) {
    const ssize_t got = read(fd_, buffer_, sizeof buffer_);
    if (got > 0) {
      setg(buffer_, buffer_, buffer_ + got);
      return traits_type::to_int_type(*gptr());
    }
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
        waitUntilReady(fd_, POLLIN)) {
      continue;
    }
    return traits_type::eof();
  }
}

} // namespace posixconsole
