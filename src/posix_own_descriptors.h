// The descriptors the closing opens for itself: never one of the standard
// streams' numbers, and non-blocking twins of the standard streams. POSIX;
// part of the Linux console.
#ifndef CMPFLAGS_POSIX_OWN_DESCRIPTORS_H
#define CMPFLAGS_POSIX_OWN_DESCRIPTORS_H

namespace posixconsole {

// A descriptor of the closing's own, closed with the object. It never takes
// 0, 1 or 2: with one of the standard streams closed (cmpflags >&-), the
// next open would take its number, and the closing would write its prompt
// to a signal descriptor or wait on it for a key.
class OwnDescriptor {
public:
  OwnDescriptor() = default;
  // Takes over fd, moved above the standard streams; -1 (and fd closed) if
  // no descriptor is free there.
  explicit OwnDescriptor(int fd);
  ~OwnDescriptor();
  OwnDescriptor(OwnDescriptor &&other) noexcept;
  OwnDescriptor &operator=(OwnDescriptor &&other) noexcept;
  OwnDescriptor(const OwnDescriptor &) = delete;
  OwnDescriptor &operator=(const OwnDescriptor &) = delete;

  int get() const { return fd_; }

private:
  int fd_ = -1;
};

// A second, non-blocking description of a standard stream, so that no read
// or write of the closing can wait, whatever the terminal's settings: its
// O_NONBLOCK is its own and never reaches the shell that shares the
// standard stream's description. Only terminals and pipes: a file opened
// anew would start at offset 0, and neither files nor /dev/null make a
// write wait. -1 when there is no such twin.
OwnDescriptor nonBlockingTwin(int fd, int access);

// Whether fd was opened for writing.
bool isWritable(int fd);

} // namespace posixconsole

#endif
