#ifndef KOVRA_HOST_FRONTEND_H
#define KOVRA_HOST_FRONTEND_H

// The host side of the plug-in interface: the callbacks, the scripted
// input, the recorders and the frame loop.

#include "options.h"

namespace kovra_host {

// Loads opts.plugin, hands it opts.content and runs opts.frames frames.
// Returns the exit status of the program (exit_status.h).
int run_frontend(const Options &opts);

} // namespace kovra_host

#endif
