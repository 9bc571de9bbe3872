// The console in a web page: std::cin and std::cout talk to the page's
// terminal (web/src/program-console.js), whose line discipline
// (web/src/line-discipline.js) keeps echo, Backspace, Enter, Ctrl-D. A read
// blocks the C++ code while the page goes on: Asyncify unwinds the WebAssembly
// stack at each await and rewinds it when the typed line is there.
#include "console.h"
#include "console_output.h"
#include "flags.h"

#include <emscripten.h>

#include <iostream>
#include <streambuf>
#include <string>

namespace {

// The page's terminal shows these bytes (UTF-8, line ends as "\n"). The
// page is handed a view of them, not a copy: it decodes them before the
// call returns, and a long run hands it hundreds of megabytes.
EM_JS(void, showOnPage, (const char *text, int length),
      { Module.cmpflagsConsole.show(HEAPU8.subarray(text, text + length)); });

// Waits for typed input and copies up to `capacity` bytes of it to
// `buffer`: at most one line, its "\n" included. 0 when the input has ended
// (Ctrl-D on an empty line).
EM_ASYNC_JS(int, readFromPage, (char *buffer, int capacity), {
  const bytes = await Module.cmpflagsConsole.read(capacity);
  HEAPU8.set(bytes, buffer);
  return bytes.length;
});

// Waits for one key typed after this call; keys typed before it do not
// count, as on a terminal whose typed-ahead input the closing throws away.
EM_ASYNC_JS(void, waitForKeyOnPage, (),
            { await Module.cmpflagsConsole.waitForKey(); });

// The operands could not be read (not a number, too large for 32 bits, or
// the end of the input): what the page shows from here on compares what the
// failed reads left in them.
EM_JS(void, inputFailedOnPage, (), { Module.cmpflagsConsole.inputFailed(); });

// Every flush adds what was inserted since the last one to what the page is
// owed, and the page gets it all at once when the program next waits (for
// input, for the closing's key) or ends. The page cannot draw anything while
// the program runs, so it shows the same lines at the same moments as if
// each flush went to it at once; handing them over in one piece spares a
// crossing into JavaScript per line, which a long paste makes a million of.
//
// The dialogue never clears the input stream, so it fails once and stays
// failed; the page learns it, in its place among the lines, at the first
// flush after the failed read: the report of the operands it left. The
// console, which owns both streams, hands the output the input's state.
class PageOutput final : public FlushedOutput<PageOutput> {
public:
  explicit PageOutput(const std::ios &input) : input_(input) {}

  bool emit(const char *data, std::size_t size) {
    if (!inputFailed_ && input_.fail()) {
      inputFailed_ = true;
      handOver();
      inputFailedOnPage();
    }
    owed_.append(data, size);
    return true;
  }

  void handOver() {
    if (!owed_.empty()) {
      showOnPage(owed_.data(), static_cast<int>(owed_.size()));
      owed_.clear();
    }
  }

private:
  const std::ios &input_;
  std::string owed_;
  bool inputFailed_ = false;
};

// Reads what the page's line discipline has finished: whole lines, as a
// terminal in canonical mode delivers them, several at a time when they are
// there.
class PageInput final : public std::streambuf {
public:
  explicit PageInput(PageOutput &output) : output_(output) {
    setg(buffer_, buffer_, buffer_);
  }
  PageInput(const PageInput &) = delete;
  PageInput &operator=(const PageInput &) = delete;

protected:
  int_type underflow() override {
    if (gptr() < egptr()) {
      return traits_type::to_int_type(*gptr());
    }
    // What the prompt's flush (std::cin is tied to std::cout) left owed
    // goes to the page before the wait.
    output_.handOver();
    const int got = readFromPage(buffer_, static_cast<int>(sizeof buffer_));
    if (got <= 0) {
      return traits_type::eof();
    }
    setg(buffer_, buffer_, buffer_ + got);
    return traits_type::to_int_type(*gptr());
  }

private:
  PageOutput &output_;
  char buffer_[1024];
};

} // namespace

// For the page's panel: the word the flags model gives for a CMP of the
// operands' low `width` bits (8, 16 or 32), the same model that gives the
// dialogue its words here.
extern "C" EMSCRIPTEN_KEEPALIVE unsigned
cmpflagsFlagsAt(unsigned width, unsigned ui1, unsigned ui2) {
  const CompareWidth at = width == 8    ? CompareWidth::byte
                          : width == 16 ? CompareWidth::word
                                        : CompareWidth::doubleword;
  return flagsmodel::captureFlagsAt(at, ui1, ui2);
}

// For the page's panel: ARM64's N, Z, C and V (bits 3 to 0) after `cmp` of
// the same operands, from the flags unit's model of it.
extern "C" EMSCRIPTEN_KEEPALIVE unsigned cmpflagsArmFlags(unsigned ui1,
                                                          unsigned ui2) {
  return flagsmodel::armFlags(ui1, ui2);
}

class Console::Platform {
public:
  Platform()
      : out_(std::cin), in_(out_), standardIn_(std::cin.rdbuf(&in_)),
        standardOut_(std::cout.rdbuf(&out_)) {}

  ~Platform() {
    std::cout.flush();
    out_.handOver();
    std::cin.rdbuf(standardIn_);
    std::cout.rdbuf(standardOut_);
  }

  void handOver() { out_.handOver(); }

  Platform(const Platform &) = delete;
  Platform &operator=(const Platform &) = delete;

private:
  PageOutput out_;
  PageInput in_;
  std::streambuf *standardIn_;
  std::streambuf *standardOut_;
};

Console::Console() {
  // The streams never meet C stdio here; this must come before their first
  // use.
  std::ios_base::sync_with_stdio(false);
  platform_ = std::make_unique<Platform>();
}

Console::~Console() = default;

void Console::pause() {
  // The same closing as on a terminal: the prompt, one key, the line end.
  std::cout << "Press any key to continue . . . " << std::flush;
  platform_->handOver();
  waitForKeyOnPage();
  // The page gets the line end when the console closes.
  std::cout << "\n" << std::flush;
}
