#pragma once

namespace lekta::app {

// The whole program: the one-instance hand-over, the window, setup and the command
// dispatcher, then the event loop. Ends the process itself.
[[noreturn]] void run(int argc, char** argv);

}  // namespace lekta::app
