// The console on Linux: standard output straight to its descriptor, the
// signals a console program must not die of, and the closing's single-key
// wait on a terminal. All of it is POSIX but signalfd, which lets a wait see
// that a signal is pending without taking it (posix_signals.h says why that
// matters); kqueue's signal filter would do the same on macOS and the BSDs.
#include "console.h"
#include "posix_closing.h"
#include "posix_streams.h"

#include <csignal>
#include <iostream>
#include <streambuf>

#include <termios.h>
#include <unistd.h>

class Console::Platform {
public:
  Platform() : input_(STDIN_FILENO), output_(STDOUT_FILENO) {
    // A reader that goes away (cmpflags | head) must not end the run with
    // SIGPIPE, nor a file-size limit (ulimit -f) with SIGXFSZ: the write
    // fails instead (EPIPE, EFBIG), which goes unnoticed, and the exit
    // status stays 0.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    // The program touches the standard streams only through iostreams (the
    // closing writes and reads the descriptors itself, once std::cout is
    // flushed), so they need not stay in step with C stdio; unsynchronised,
    // std::cin reads in blocks instead of a character at a time. This must
    // come before the first use of either stream.
    std::ios_base::sync_with_stdio(false);
    standardIn_ = std::cin.rdbuf(&input_);
    standardOut_ = std::cout.rdbuf(&output_);
  }

  ~Platform() {
    std::cout.flush();
    std::cin.rdbuf(standardIn_);
    std::cout.rdbuf(standardOut_);
  }

  Platform(const Platform &) = delete;
  Platform &operator=(const Platform &) = delete;

private:
  posixconsole::DescriptorInput input_;
  posixconsole::DescriptorOutput output_;
  std::streambuf *standardIn_ = nullptr;
  std::streambuf *standardOut_ = nullptr;
};

Console::Console() : platform_(std::make_unique<Platform>()) {}

Console::~Console() = default;

void Console::pause() {
  std::cout.flush();
  // Off a terminal nobody can press a key, so piped and scripted runs end at
  // once.
  termios saved{};
  if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved) != 0) {
    return;
  }
  posixconsole::Closing(saved).run();
}
