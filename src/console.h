// What the platform lacks around the dialogue: the standard streams set up
// the way the dialogue needs them, and the wait for a key that ends the run.
// One source file per platform implements this header; the build picks it.
#ifndef CMPFLAGS_CONSOLE_H
#define CMPFLAGS_CONSOLE_H

#include <memory>

// Owns the console for the whole run: from construction, std::cin and
// std::cout talk to the platform's console as the dialogue expects; on
// destruction they are as the runtime made them again.
class Console {
public:
  Console();
  ~Console();
  Console(const Console &) = delete;
  Console &operator=(const Console &) = delete;

  // The closing: "Press any key to continue . . . " and a wait for one key
  // where a person can press one; nothing where nobody can (input from a pipe
  // or a file). Returns when the wait is over.
  void pause();

private:
  class Platform;
  std::unique_ptr<Platform> platform_;
};

#endif
