// SIGTERM and SIGINT end the main program the way a session end would: the main window
// is closed the normal way and the exit steps run.
#pragma once
#include <functional>

namespace Platform {

// Installs the handlers; onSessionEnd runs on the GUI thread when a signal arrives.
void installSessionEndHandler(std::function<void()> onSessionEnd);

} // namespace Platform
