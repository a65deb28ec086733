#ifndef KOVRA_HOST_FRONTEND_H
#define KOVRA_HOST_FRONTEND_H

// The host side of the plug-in interface: the callbacks, the scripted
// input, the recorders and the frame loop.

#include "options.h"

namespace kovra_host {

// Loads opts.plugin, hands it opts.content and runs opts.frames frames.
// Returns the exit status of the program (exit_status.h).
int run_frontend(const Options &opts);

// The window mode's run: the plug-in on a thread of its own, the window,
// its sound and its input on this one (window_frontend.cpp).
int run_window_frontend(const Options &opts);

} // namespace kovra_host

#endif
