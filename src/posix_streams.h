// The standard streams straight on their file descriptors. POSIX; part of
// the Linux console.
#ifndef CMPFLAGS_POSIX_STREAMS_H
#define CMPFLAGS_POSIX_STREAMS_H

#include "console_output.h"

#include <cstddef>
#include <streambuf>

#include <sys/types.h>
#include <unistd.h>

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

  // Inline, since every line of the dialogue comes through here: a write
  // that takes all of it, as nearly every one does, costs no further call.
  bool emit(const char *next, std::size_t size) const {
    const ssize_t written = write(fd_, next, size);
    return (written >= 0 && static_cast<std::size_t>(written) == size) ||
           emitRest(next, size, written);
  }

private:
  // After a write that took part of the text, or failed with `written` -1.
  bool emitRest(const char *next, std::size_t size, ssize_t written) const;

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

} // namespace posixconsole

#endif
