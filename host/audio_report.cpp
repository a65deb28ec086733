// The reason for a silent run, from the content path and the drive.

#include "audio_report.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <fstream>
#include <optional>
#include <regex>
#include <string_view>
#include <utility>

#include "cd_units.h"

namespace kovra_host {

namespace {

// Whether a cue sheet lists an audio track; nothing when the image is no
// cue sheet the host can read (cdrdao toc, nrg, a missing file).
std::optional<bool> cue_has_audio(const std::string &image)
{
   // Judged by name first: without a .cue ending, in any letter case, the image is not opened.
   if (image.size() < 4 || !std::regex_search(image, std::regex(R"(\.cue$)", std::regex::icase)))
      return std::nullopt;
   std::ifstream in(image);
   if (!in)
      return std::nullopt;
   // "TRACK 01 AUDIO" matches, with or without leading blanks; "TRACK 01 MODE1/2352" does not.
   const std::regex audio_track(R"(^\s*TRACK\s+\d+\s+AUDIO\b)", std::regex::icase);
   for (std::string line; std::getline(in, line);)
      if (std::regex_search(line, audio_track))
         return true;
   return false;
}

// The first entry with the drive's number decides, its what being "empty", "disk" or the path of
// an image. A drive without an entry gets the open answer at the end.
std::string drive_reason(int number, const std::vector<DriveAttachment> &drives)
{
   const std::string drive = "drive " + std::to_string(number);
   for (const DriveAttachment &d : drives)
   {
      if (d.number != number)
         continue;
      if (d.what == "empty")
         return drive + " is empty";
      if (d.what == "disk")
         return "/dev/sg" + std::to_string(number) + " is not a CD drive";
      // Three outcomes: a cue sheet without audio tracks, one with them, so that the reads must
      // have failed, and an image that cannot be judged, which leaves both reasons open.
      const auto audio = cue_has_audio(d.what);
      if (audio && !*audio)
         return "the disc in " + drive + " (" + d.what + ") has no audio tracks";
      if (audio)
         return "every read of the disc in " + drive + " failed: " + d.what + " has audio tracks";
      return "every read of the disc in " + drive + " (" + d.what + ") failed, or it has no audio tracks";
   }
   return "the disc in " + drive + " has no audio tracks, or every read of it failed";
}

} // namespace

std::optional<int> drive_number(const std::string &content)
{
   // The path is the one the plug-in's CD layer names the cue sheet of the
   // drive whose digit stands in it.
   constexpr size_t kDigitAt = cd_units::kScheme.size() + cd_units::kDriveDigitAt;
   // The length is checked before the digit is read, and the cast keeps isdigit defined for
   // negative chars.
   if (content.size() <= kDigitAt || !std::isdigit(static_cast<unsigned char>(content[kDigitAt])))
      return std::nullopt;
   char cue[cd_units::kScheme.size() + cd_units::kCueNameLength + 1];
   cd_units::format_cue_path(cue, content[kDigitAt]);
   // Comparing the whole path refuses a digit that merely stands at the right place in some other
   // path.
   if (content != cue)
      return std::nullopt;
   return content[kDigitAt] - '0';
}

std::optional<std::string> missing_device(const std::string &content)
{
   const auto number = drive_number(content);
   if (!number)
      return std::nullopt;
   const std::string device = "/dev/sg" + std::to_string(*number);
   struct stat st;
   // ENOENT alone counts as missing: when stat fails for another reason, no device is reported.
   if (::stat(device.c_str(), &st) == 0 || errno != ENOENT)
      return std::nullopt;
   return device;
}

std::vector<DriveAttachment> drives_of_setting(const std::string &setting)
{
   std::vector<DriveAttachment> drives;
   size_t at = 0;
   // The <= takes in an empty setting and the piece after a last comma. For "a,b" the pieces start
   // at 0 and 2, and at = 4 ends the loop. Pieces the parser refuses are left out.
   while (at <= setting.size())
   {
      const size_t comma = std::min(setting.find(',', at), setting.size());
      if (auto drive = parse_drive_attachment(std::string_view(setting).substr(at, comma - at)))
         drives.push_back(std::move(*drive));
      at = comma + 1;
   }
   return drives;
}

std::string no_audio_reason(const SilentRun &run)
{
   std::string reason;
   // Comes first, since without a frame neither the content nor the drives can explain the
   // silence.
   if (run.frames == 0)
      reason = "no frame was run, so nothing was read";
   else if (const auto number = drive_number(run.content))
      reason = drive_reason(*number, run.drives);
   else if (run.content.starts_with(cd_units::kScheme))
      reason = run.content +
               " is not the cue sheet of a disc in a drive (cdrom://driveN.cue), which the player plays";
   else
      reason = "there are no audio tracks on " + run.content +
               ", which is not a disc in a drive (cdrom://driveN.cue) but an ordinary file";
   if (!run.last_log.empty())
      reason += "; the plug-in said: " + run.last_log;
   return reason;
}

} // namespace kovra_host
