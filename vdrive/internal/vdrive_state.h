// The process-wide state of the virtual drive: settings, the ten drive
// slots, fault counters and the command log.
#ifndef DISCARA_VDRIVE_STATE_H
#define DISCARA_VDRIVE_STATE_H

#include "settings.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <span>
#include <vector>

namespace vdrive {

// One command as the sg driver hands it to the device.
struct Command
{
   std::span<const std::uint8_t> cdb; // 6 to 252 bytes
   std::uint32_t dxfer_len = 0;       // as the caller gave it, for the log
   bool data_in = false;
   bool data_out = false;
   std::span<std::uint8_t> data; // the bytes sent, or room for those returned
   // The medium changes the sending open file has heard of, updated by the
   // drive: behind the drive's count, the command gets UNIT ATTENTION.
   std::uint32_t *medium_seen = nullptr;
};

struct Completion
{
   int error = 0;           // non-zero: the request fails with this errno
   bool host_error = false; // the host adapter refused the command (DID_ERROR)
   Sense sense;             // CHECK CONDITION unless ok()
   std::size_t data_in = 0; // bytes the drive returned into Command::data
   unsigned duration = 0;   // milliseconds
};

// Runs a command on drive `number` (ENODEV when it is gone) and logs it.
Completion run_command(int number, const Command &command);
// Logs a request the driver refused before it reached the drive.
void log_refusal(int number, std::span<const std::uint8_t> cdb, std::uint32_t dxfer_len, int error);

// The medium changes of drive `number` so far, for a file being opened.
std::uint32_t medium_generation(int number);
// The SCSI peripheral device type of drive `number`: 05h CD, 00h disk.
int device_type(int number);
// SCSI_IOCTL_GET_IDLUN's answer for drive `number`, which the midlayer
// gives behind /dev/sgN and /dev/srN alike: dev_id, the drive's target,
// LUN, channel and host a byte each (target, LUN and channel 0 on host
// `number`), then the host's unique id, which counts hosts from 1.
std::array<int, 2> scsi_idlun(int number);
// The INQUIRY identification every drive gives.
Identification identification();
// Changes with every reload of the settings.
unsigned settings_generation();

// Whether /dev/sg`number` is a configured drive.
bool drive_present(int number);
// The configured drive numbers, ascending.
std::vector<int> drive_numbers();

// Logs a nanosleep call; true when the sleep is to be skipped.
bool note_sleep(const timespec &request);

void reload();

} // namespace vdrive

#endif
