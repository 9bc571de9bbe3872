// The output stream buffer the consoles share: it holds what is inserted
// until the next flush and then hands it on in one piece, so that each line
// of the dialogue, flushed as it ends, goes out whole in one call.
#ifndef CMPFLAGS_CONSOLE_OUTPUT_H
#define CMPFLAGS_CONSOLE_OUTPUT_H

#include <cstddef>
#include <cstring>
#include <streambuf>

// Sink derives from FlushedOutput<Sink> and gives
//   bool emit(const char *data, std::size_t size)
// which sends the bytes on and says whether that worked. No virtual call:
// a sink's destructor may flush through emitBuffer().
template <typename Sink> class FlushedOutput : public std::streambuf {
public:
  FlushedOutput(const FlushedOutput &) = delete;
  FlushedOutput &operator=(const FlushedOutput &) = delete;

protected:
  FlushedOutput() { resetBuffer(); }
  ~FlushedOutput() override = default;

  int_type overflow(int_type c) override {
    if (!emitBuffer()) {
      return traits_type::eof();
    }
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }

  std::streamsize xsputn(const char *s, std::streamsize n) override {
    if (n <= epptr() - pptr()) {
      std::memcpy(pptr(), s, static_cast<std::size_t>(n));
      pbump(static_cast<int>(n));
      return n;
    }
    return std::streambuf::xsputn(s, n);
  }

  int sync() override { return emitBuffer() ? 0 : -1; }

  // Hands on what the buffer holds and empties it, whether or not that
  // worked: text that could not go out is dropped.
  bool emitBuffer() {
    const bool sent = pptr() == pbase() ||
                      static_cast<Sink *>(this)->emit(
                          pbase(), static_cast<std::size_t>(pptr() - pbase()));
    resetBuffer();
    return sent;
  }

private:
  void resetBuffer() { setp(buffer_, buffer_ + sizeof buffer_); }

  char buffer_[4096];
};

#endif
