// The process-wide state of the virtual drive: settings, the ten drive
// slots, fault counters and the command log.
#ifndef DISCARA_VDRIVE_STATE_H
#define DISCARA_VDRIVE_STATE_H

#include <ctime>
#include <vector>

namespace vdrive {

// The SG_IO ioctl on a descriptor of drive `number`: 0, or -1 with errno.
int sg_io(int number, void *header);
// Any other ioctl request on such a descriptor.
int sg_other_ioctl(int number, unsigned long request, void *arg);

// Whether /dev/sg`number` is a configured drive.
bool drive_present(int number);
// The configured drive numbers, ascending.
std::vector<int> drive_numbers();

// Logs a nanosleep call; true when the sleep is to be skipped.
bool note_sleep(const timespec &request);

void reload();

} // namespace vdrive

#endif
