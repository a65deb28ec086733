#ifndef KOVRA_HOST_EXIT_STATUS_H
#define KOVRA_HOST_EXIT_STATUS_H

// The exit statuses of kovra-host.

namespace kovra_host {

// The content loaded, every frame ran and every output was written.
constexpr int kExitOk = 0;
// Loading failed, an output could not be written, or the run was stopped
// by a fault of the host.
constexpr int kExitFailed = 1;
// The command line could not be parsed.
constexpr int kExitUsage = 2;
// --help printed the help text.
constexpr int kExitHelp = kExitOk;
// SIGINT or SIGTERM ended the run early (128 + SIGINT, as shells report it).
constexpr int kExitInterrupted = 130;

} // namespace kovra_host

#endif
