// Points std::cout (and optionally std::cin) at in-memory buffers for one
// test, and records what was flushed, so tests can see where each flush
// happened and not only the text.
#ifndef CMPFLAGS_TESTS_STREAM_CAPTURE_H
#define CMPFLAGS_TESTS_STREAM_CAPTURE_H

#include <iostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

// A stream buffer that keeps everything written to it and, at every flush,
// closes the text written since the previous flush into one chunk.
class FlushRecorder : public std::streambuf {
public:
  std::string text() const { return all_; }
  std::vector<std::string> chunks() const { return chunks_; }

protected:
  int_type overflow(int_type c) override {
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      pending_ += traits_type::to_char_type(c);
      all_ += traits_type::to_char_type(c);
    }
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char *s, std::streamsize n) override {
    pending_.append(s, static_cast<std::size_t>(n));
    all_.append(s, static_cast<std::size_t>(n));
    return n;
  }
  int sync() override {
    if (!pending_.empty()) {
      chunks_.push_back(pending_);
      pending_.clear();
    }
    return 0;
  }

private:
  std::string all_;
  std::string pending_;
  std::vector<std::string> chunks_;
};

// Swaps the standard streams' buffers for the lifetime of the object and puts
// the originals back afterwards, with clean stream states both ways.
class StandardStreams {
public:
  explicit StandardStreams(const std::string &input = "")
      : input_(input), oldIn_(std::cin.rdbuf(input_.rdbuf())),
        oldOut_(std::cout.rdbuf(&output_)) {
    std::cin.clear();
    std::cout.clear();
  }
  ~StandardStreams() {
    std::cin.rdbuf(oldIn_);
    std::cout.rdbuf(oldOut_);
    std::cin.clear();
    std::cout.clear();
  }
  StandardStreams(const StandardStreams &) = delete;
  StandardStreams &operator=(const StandardStreams &) = delete;

  const FlushRecorder &output() const { return output_; }

private:
  std::istringstream input_;
  FlushRecorder output_;
  std::streambuf *oldIn_;
  std::streambuf *oldOut_;
};

#endif
