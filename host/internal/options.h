#ifndef KOVRA_HOST_OPTIONS_H
#define KOVRA_HOST_OPTIONS_H

// The command line of kovra-host.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kovra_host {

// Joypad buttons held from frame first to frame last, both inclusive.
struct ButtonSpan
{
   uint64_t first;
   uint64_t last;
   uint32_t buttons; // bit n is joypad id n
};

struct ScreenshotRequest
{
   std::optional<uint64_t> frame; // none: the last frame delivered
   std::string path;
};

struct DriveAttachment
{
   int number;       // N of /dev/sgN
   std::string what; // a disc image path, "empty" or "disk"
};

struct Options
{
   std::string plugin; // as given, or the installed plug-in when only CONTENT is given
   std::string content;
   // Instead of a run: the versions of the program and the plug-in, or the
   // CD drives and whether this user may open them.
   bool version = false;
   bool list_drives = false;
   uint64_t frames = 600;
   std::vector<ButtonSpan> input;
   std::string wav;
   std::vector<ScreenshotRequest> screenshots;
   std::vector<DriveAttachment> drives;
   std::string trace;
   bool realtime = false;
   bool quiet = false;
   bool require_audio = false; // a run that delivers no audio fails
   // The window mode: a window, sound, the keyboard and controllers.
   bool window = false;
   unsigned scale = 3;
   bool fullscreen = false;
   std::string renderer = "auto"; // what draws the window: "auto", "gpu" or "surface"
   bool verbose = false;
   unsigned volume = 100; // per cent, of what the sound device plays
   bool mpris = false;    // on the session bus headless too (a window is there whenever a bus is)
};

// The frame count of a window run without --frames: until it is closed.
constexpr uint64_t kFramesUntilClosed = UINT64_MAX;

// Parses argv into opts. Returns an exit status when the program should
// stop at once (help printed, or a usage error reported on stderr), and
// nothing when it should run.
[[nodiscard]] std::optional<int> parse_options(int argc, char **argv, Options &opts);

// "N=WHAT" (N one digit, WHAT not empty), one drive as --drive and the
// virtual drive's VDRIVE setting give it; nothing for any other text.
[[nodiscard]] std::optional<DriveAttachment> parse_drive_attachment(std::string_view text);

// "up+a" to a joypad bitmask; nothing for an unknown name or an empty text.
[[nodiscard]] std::optional<uint32_t> parse_buttons(const std::string &text);

} // namespace kovra_host

#endif
