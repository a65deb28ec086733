#ifndef KOVRA_HOST_VERSION_H
#define KOVRA_HOST_VERSION_H

// kovra-host --version.

#include <cstdio>
#include <string>

namespace kovra_host {

// The program's version on out and, when plugin is not empty, the
// plug-in's library name and version as it reports them, with its path.
// A plug-in that cannot be loaded is said on stderr. Returns the exit
// status.
int print_version(const std::string &plugin, std::FILE *out);

} // namespace kovra_host

#endif
