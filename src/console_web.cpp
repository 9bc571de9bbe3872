// The console in a web page: std::cin and std::cout talk to the page's
// terminal (web/cmpflags-page.js), which keeps the line discipline: echo,
// Backspace, Enter, Ctrl-D. A read blocks the C++ code while the page goes
// on: Asyncify unwinds the WebAssembly stack at each await and rewinds it
// when the typed line is there.
#include "console.h"
#include "console_output.h"

#include <emscripten.h>

#include <iostream>
#include <streambuf>

namespace {

// The page's terminal shows these bytes (UTF-8, line ends as "\n").
EM_JS(void, showOnPage, (const char *text, int length),
      { Module.cmpflagsConsole.show(HEAPU8.slice(text, text + length)); });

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

// Every flush shows what was inserted since the last one, so the page sees
// each line as the dialogue ends it.
class PageOutput final : public FlushedOutput<PageOutput> {
public:
  static bool emit(const char *data, std::size_t size) {
    showOnPage(data, static_cast<int>(size));
    return true;
  }
};

// Reads what the page's line discipline has finished: whole lines, as a
// terminal in canonical mode delivers them.
class PageInput final : public std::streambuf {
public:
  PageInput() { setg(buffer_, buffer_, buffer_); }
  PageInput(const PageInput &) = delete;
  PageInput &operator=(const PageInput &) = delete;

protected:
  int_type underflow() override {
    if (gptr() < egptr()) {
      return traits_type::to_int_type(*gptr());
    }
    const int got = readFromPage(buffer_, static_cast<int>(sizeof buffer_));
    if (got <= 0) {
      return traits_type::eof();
    }
    setg(buffer_, buffer_, buffer_ + got);
    return traits_type::to_int_type(*gptr());
  }

private:
  char buffer_[1024];
};

} // namespace

class Console::Platform {
public:
  Platform()
      : standardIn_(std::cin.rdbuf(&in_)),
        standardOut_(std::cout.rdbuf(&out_)) {}

  ~Platform() {
    std::cout.flush();
    std::cin.rdbuf(standardIn_);
    std::cout.rdbuf(standardOut_);
  }

  Platform(const Platform &) = delete;
  Platform &operator=(const Platform &) = delete;

private:
  PageInput in_;
  PageOutput out_;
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
  waitForKeyOnPage();
  std::cout << "\n" << std::flush;
}
