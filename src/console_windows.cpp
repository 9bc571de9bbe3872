// The console on Windows: the runtime's own streams, and the command
// processor's "pause" for the closing.
#include "console.h"

#include <cstdlib>
#include <iostream>

// Nothing to keep: Windows gives the dialogue all it needs.
class Console::Platform {};

Console::Console() {
  // The program touches the standard streams only through iostreams, so they
  // need not stay in step with C stdio. This must come before the first use
  // of either stream.
  std::ios_base::sync_with_stdio(false);
}

Console::~Console() { std::cout.flush(); }

void Console::pause() {
  // cmd writes to the same console, so everything of ours goes first.
  std::cout.flush();
  // cmd's own "pause" gives the prompt and the key wait Windows users know.
  // Its result changes nothing: the program ends with 0 either way.
  const int ignored = std::system("pause");
  static_cast<void>(ignored);
}
