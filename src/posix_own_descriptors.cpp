#include "posix_own_descriptors.h"

#include <string>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace posixconsole {

OwnDescriptor::OwnDescriptor(int fd) {
  if (fd > STDERR_FILENO) {
    fd_ = fd;
  } else if (fd >= 0) {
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
