#include "main.h"

#include "report.h"

#include <cstdint>
#include <cstdlib>
#include <iostream>

#if !defined(_WIN32)
#include <cerrno>
#include <csignal>
#include <cstring>
#include <streambuf>
#include <termios.h>
#include <unistd.h>
#endif

void runComparisons() {
  // Zero rather than indeterminate: when the input ends or fails before the
  // first operand, the extraction stores nothing, and the first pass must
  // still compare defined values.
  std::uint32_t ui1 = 0;
  std::uint32_t ui2 = 0;
  char ch = '\0';
  char again = 'Y';

  while (again == 'Y' || again == 'y') {
    // No flush here: std::cin is tied to std::cout, so the prompt is flushed
    // by the read that waits for the operands.
    std::cout << "Input two 8 - bit unsigned number operands to compare. \n";
    // The stream is never cleared: after one failed read every later read
    // fails too, and the failed answer read below ends the loop.
    std::cin >> ui1 >> ui2;
    printExamination(ui1, ui2);
    std::cout << "Would you like to continue the comparison? (Y/N) Enter Y(y) "
                 "or N(n)\n"
              << std::flush;
    again = (std::cin >> ch) ? ch : 'N';
  }
}

// The tests drive runComparisons() inside their own process, which has its own
// main and must not end in the closing.
#if !defined(CMPFLAGS_NO_ENTRY_POINT)

namespace {

#if defined(_WIN32)

void pauseBeforeExit() {
  // cmd's own "pause" gives the prompt and the key wait Windows users know.
  // Its result changes nothing: the program ends with 0 either way.
  const int ignored = std::system("pause");
  static_cast<void>(ignored);
}

void runOnStandardStreams() { runComparisons(); }

#else

// Standard output straight to its file descriptor: every flush is exactly one
// write(2) of what was inserted since the last one, with no conversion layer
// in between. The dialogue flushes every line, so this is where its time
// goes. A failed write drops the text and fails the flush, which puts the
// stream in a failed state; nothing is retried or reported.
class DescriptorOutput final : public std::streambuf {
public:
  explicit DescriptorOutput(int fd) : fd_(fd) { resetBuffer(); }
  ~DescriptorOutput() override { writeBuffer(); }
  DescriptorOutput(const DescriptorOutput &) = delete;
  DescriptorOutput &operator=(const DescriptorOutput &) = delete;

protected:
  int_type overflow(int_type c) override {
    if (writeBuffer() != 0) {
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

  int sync() override { return writeBuffer(); }

private:
  int writeBuffer() {
    const char *next = pbase();
    while (next < pptr()) {
      const ssize_t written =
          write(fd_, next, static_cast<std::size_t>(pptr() - next));
      if (written < 0 && errno == EINTR) {
        continue;
      }
      if (written <= 0) {
        resetBuffer();
        return -1;
      }
      next += written;
    }
    resetBuffer();
    return 0;
  }

  void resetBuffer() { setp(buffer_, buffer_ + sizeof buffer_); }

  int fd_;
  char buffer_[4096];
};

// POSIX shells have no "pause", and handing it to /bin/sh would only print an
// error. Instead the same prompt and single-key wait, done here; off a
// terminal nobody can press a key, so piped and scripted runs end at once.
void pauseBeforeExit() {
  termios saved{};
  if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved) != 0) {
    return;
  }
  termios oneKey = saved;
  // No line editing and no echo, so one key press ends the wait at once; no
  // signal keys and no flow control, so Ctrl-C, Ctrl-Z and Ctrl-S count as
  // keys like any other and the settings are always put back.
  oneKey.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
  oneKey.c_iflag &= ~static_cast<tcflag_t>(IXON);
  oneKey.c_cc[VMIN] = 1;
  oneKey.c_cc[VTIME] = 0;
  // TCSAFLUSH drops keys typed before the prompt appears, so only a key
  // pressed after it ends the wait.
  if (tcsetattr(STDIN_FILENO, TCSAFLUSH, &oneKey) != 0) {
    return;
  }
  std::cout << "Press any key to continue . . . " << std::flush;
  unsigned char key = 0;
  ssize_t got = 0;
  do {
    got = read(STDIN_FILENO, &key, 1);
  } while (got < 0 && errno == EINTR);
  // Flushing again discards the rest of a multi-byte key (an arrow key, say),
  // which would otherwise land in the shell.
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
  std::cout << std::endl;
}

void runOnStandardStreams() {
  // A reader that goes away (cmpflags | head) must not end the run with
  // SIGPIPE: a failed write goes unnoticed and the exit status stays 0.
  std::signal(SIGPIPE, SIG_IGN);
  DescriptorOutput output(STDOUT_FILENO);
  std::streambuf *const standard = std::cout.rdbuf(&output);
  runComparisons();
  // Back to the library's own buffer before this one goes out of scope; the
  // closing and exit still write through std::cout.
  std::cout.rdbuf(standard);
}

#endif

[[noreturn]] void closeRun() {
  pauseBeforeExit();
  std::exit(0);
}

} // namespace

int main() {
  // The program touches the standard streams only through iostreams (the
  // closing reads the terminal itself), so they need not stay in step with C
  // stdio; unsynchronised, std::cin reads in blocks instead of a character
  // at a time through stdio.
  std::ios_base::sync_with_stdio(false);
  runOnStandardStreams();
  closeRun();
}
#endif
