// The standard streams straight on their file descriptors, and the
// descriptors of the closing's own. POSIX; part of the Linux console.
#ifndef CMPFLAGS_POSIX_DESCRIPTORS_H
#define CMPFLAGS_POSIX_DESCRIPTORS_H

#include "console_output.h"

#include <cstddef>
#include <streambuf>

namespace posixconsole {

// Waits, for as long as it takes, until a non-blocking descriptor that
// answered EAGAIN is ready for `events`; false if it never can be.
bool waitUntilReady(int fd, short events);

// Standard output straight to its file descriptor: every flush is exactly
// one write(2) of what was inserted since the last one, with no conversion
// layer in between. The dialogue flushes every line, so this is where its
// time goes. A write that fails drops the text and fails the flush, which
// puts the stream in a failed state; nothing is reported. A parent may hand
// over a non-blocking descriptor; a full pipe then answers EAGAIN although
// its reader is still there, and the write waits for room, where a broken
// pipe or a full disk fails it instead. The descriptor's flags stay as the
// parent set them.
class DescriptorOutput final : public FlushedOutput<DescriptorOutput> {
public:
  explicit DescriptorOutput(int fd) : fd_(fd) {}
  ~DescriptorOutput() override { emitBuffer(); }

  bool emit(const char *next, std::size_t size) const;

private:
  int fd_;
};

// Standard input straight from its file descriptor, read in blocks. A
// parent may hand over a non-blocking descriptor (O_NONBLOCK on a pipe, or
// on a terminal's description that it shares with others): a read that
// finds nothing yet answers EAGAIN, which is not the end of the input, so
// the read waits until there is something, as a blocking one would. The
// stream sees the same bytes either way, and the descriptor's flags stay as
// the parent set them. End of input and read errors end the stream.
class DescriptorInput final : public std::streambuf {
public:
  explicit DescriptorInput(int fd) : fd_(fd) {
    setg(buffer_, buffer_, buffer_);
  }
  DescriptorInput(const DescriptorInput &) = delete;
  DescriptorInput &operator=(const DescriptorInput &) = delete;

protected:
  int_type underflow() override;

private:
  int fd_;
  char buffer_[1 << 16];
};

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
