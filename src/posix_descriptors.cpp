/*
 * Moves bytes through raw descriptors and opens separate non-blocking ones for the closing. Reads
 * and writes retry after a signal and sleep in waitUntilReady when a non-blocking descriptor has
 * no data or room. OwnDescriptor closes what it holds, with -1 for nothing.
 */
#include "posix_descriptors.h"

#include <cerrno>
#include <string>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace posixconsole {

bool waitUntilReady(int fd, short events) {
  pollfd descriptor{fd, events, 0};
  int ready = 0;
  do {
    ready = poll(&descriptor, 1, -1);
  } while (ready < 0 && errno == EINTR);
  // A hang-up or error counts as ready, so the caller's retried read or write meets the real
  // failure.
  return ready > 0 && (descriptor.revents & POLLNVAL) == 0;
}

bool DescriptorOutput::emit(const char *next, std::size_t size) const {
  const char *const end = next + size;
  while (next < end) {
    const ssize_t written =
        write(fd_, next, static_cast<std::size_t>(end - next));
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
        waitUntilReady(fd_, POLLOUT)) {
      continue;
    }
    if (written <= 0) {
      return false;
    }
    // A write may be partial: if 4 of 10 bytes go out, the next pass sends the remaining 6.
    next += written;
  }
  return true;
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

OwnDescriptor::OwnDescriptor(int fd) {
  if (fd > STDERR_FILENO) {
    fd_ = fd;
  } else if (fd >= 0) {
    // With standard input closed, open can return 0; the duplicate is numbered 3 or higher,
    // keeping standard numbers free.
    fd_ = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    close(fd);
  }
}

OwnDescriptor::~OwnDescriptor() {
  if (fd_ >= 0) {
    close(fd_);
  }
}

OwnDescriptor::OwnDescriptor(OwnDescriptor &&other) noexcept : fd_(other.fd_) {
  other.fd_ = -1;
}

OwnDescriptor &OwnDescriptor::operator=(OwnDescriptor &&other) noexcept {
  // The old descriptor passes to the source, whose destructor closes it.
  std::swap(fd_, other.fd_);
  return *this;
}

OwnDescriptor nonBlockingTwin(int fd, int access) {
  struct stat about {};
  if (fstat(fd, &about) != 0 ||
      !(S_ISCHR(about.st_mode) || S_ISFIFO(about.st_mode)) ||
      (S_ISCHR(about.st_mode) && isatty(fd) == 0)) {
    return OwnDescriptor();
  }
  // Reopening gives a new open file description; dup would share O_NONBLOCK with the original.
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  return OwnDescriptor(
      open(path.c_str(), access | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
}

bool isWritable(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  return flags >= 0 &&
         ((flags & O_ACCMODE) == O_WRONLY || (flags & O_ACCMODE) == O_RDWR);
}

} // namespace posixconsole
