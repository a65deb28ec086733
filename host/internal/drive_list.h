#ifndef KOVRA_HOST_DRIVE_LIST_H
#define KOVRA_HOST_DRIVE_LIST_H

// kovra-host --list-drives: the CD drives the plug-in's discovery finds
// among /dev/sgN, and whether this user may open each as the player does.

#include <cstdio>

namespace kovra_host {

// One line per drive on out, in drive number order: the device, the
// drive's vendor, product and revision, and either the content path that
// plays it or why this user cannot open it and what to do about it. A
// machine without drives gets one line saying so. Returns the exit status.
int list_drives(std::FILE *out);

} // namespace kovra_host

#endif
