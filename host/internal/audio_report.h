#ifndef KOVRA_HOST_AUDIO_REPORT_H
#define KOVRA_HOST_AUDIO_REPORT_H

// Why a run delivered no audio, told from what the host itself saw: the
// content path, the virtual drive it attached (or the drive setting it
// inherited) and what the plug-in logged. The host knows nothing of the
// plug-in's insides.

#include <optional>
#include <string>
#include <vector>

#include "options.h"

namespace kovra_host {

struct SilentRun
{
   std::string content;
   std::vector<DriveAttachment> drives; // --drive, else the VDRIVE setting
   std::string last_log;                // the plug-in's last log line, if any
   unsigned long long frames = 0;       // frames run
};

// The drives of a VDRIVE setting ("N=WHAT,..."); malformed entries are
// left out, as the virtual drive leaves them out.
std::vector<DriveAttachment> drives_of_setting(const std::string &setting);

// One sentence (without a final full stop) saying why no audio came.
std::string no_audio_reason(const SilentRun &run);

// N of a content path "cdrom://driveN.cue", or nothing for any other path.
std::optional<int> drive_number(const std::string &content);

// The device file of a drive the content names ("/dev/sg4" for
// "cdrom://drive4.cue"), when there is no such file.
std::optional<std::string> missing_device(const std::string &content);

} // namespace kovra_host

#endif
