#ifndef KOVRA_HOST_WINDOW_OUTPUT_H
#define KOVRA_HOST_WINDOW_OUTPUT_H

// The interactive side of kovra-host: a desktop window that shows the
// plug-in's finished frames, the audio device that plays its batches, and
// the keyboard and game controllers as the joypad of port 0. Built on
// SDL2; nothing of SDL shows through this header, so the headless host
// neither sees nor needs it.
//
// Two threads use it. The window thread, the one that opened it, handles
// the events and shows pictures. The plug-in's thread queues the audio of
// each finished frame and is paced by it (queue_audio, end_frame). wake()
// and stop_pacing() may be called from any thread.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kovra_host {

// Pictures wider or higher than this are not shown; the last one stays.
constexpr unsigned kLargestPictureSide = 16384;

// The volume of what the sound device plays, in per cent (never of what is
// recorded): from 0 to 100, in steps of 5 from the keys.
constexpr unsigned kVolumeMost = 100;
constexpr int kVolumeStep = 5;

struct WindowSettings
{
   std::string title;
   unsigned width = 320;  // the first frame size, before any frame came
   unsigned height = 240; //
   unsigned scale = 3;    // the first window size is width * scale by height * scale
   bool fullscreen = false;
   double fps = 60.0;             // frames per second the plug-in runs at
   int sample_rate = 44100;       // of its 16-bit stereo audio
   std::string renderer = "auto"; // "gpu", "surface", or "auto": the GPU when it draws in hardware
   bool verbose = false;          // say what draws the window
   unsigned volume = kVolumeMost; // per cent
   // Called on the window thread when the connection to the display is
   // lost; it finishes the run and does not return.
   void (*display_lost)(const char *why) = nullptr;
};

// What the window mode measured over a run.
struct WindowStats
{
   uint64_t frames = 0;
   double seconds = 0;         // from the first frame to the last
   bool sound = false;         // an audio device played the run
   uint64_t underruns = 0;     // times the device ran dry while the plug-in was playing
   double silence_seconds = 0; // the silence those underruns left
   bool late_device = false;   // the device took its samples slower than the clock
   double dropped_seconds = 0; // the audio it could not take in time, dropped
   double queue_min_ms = 0;    // audio queued when a frame ended, over steady play
   double queue_max_ms = 0;
   double host_seconds = 0;         // time spent in the window path, waits excluded
   double longest_event_gap_ms = 0; // the longest the window went without handling its events
   uint64_t presents = 0;           // pictures sent to the display
};

// What the person did since the last look.
struct WindowInput
{
   bool quit = false;           // Escape, Q, or the window was closed or destroyed from outside
   bool volume_changed = false; // a volume key was pressed
   std::vector<uint32_t> masks; // the joypad bitmask of port 0 after each change, in order
};

class WindowOutput
{
public:
   // Opens the window and, when there is one, the audio device. Null with
   // why set when no window can be opened; a missing audio device only
   // warns on stderr.
   static std::unique_ptr<WindowOutput> open(const WindowSettings &settings, std::string &why);
   virtual ~WindowOutput() = default;

   // The window thread.

   // Waits until an event comes, wake() is called or timeout has passed,
   // handles every event there is (keys, controllers, the window's own
   // repaint and size) and says what the person did.
   virtual WindowInput wait_events(std::chrono::milliseconds timeout) = 0;
   // Shows an XRGB8888 picture, pitch bytes a row, with the host's note
   // over it when note is not empty; it stays on screen until the next.
   // Null pixels: a black picture of the last size (or the first size).
   virtual void show(const void *pixels, unsigned width, unsigned height, size_t pitch,
                     const std::string &note) = 0;
   // Lets the audio queued so far finish playing (bounded), at the end.
   virtual void drain() = 0;
   // Brings the window to the front.
   virtual void raise() = 0;
   // The window's title, in UTF-8.
   virtual void set_title(const std::string &title) = 0;
   virtual WindowStats stats() const = 0;

   // Any thread.

   // Makes a wait_events in progress, or the next one, return at once.
   virtual void wake() = 0;
   // The plug-in's thread: the audio of a finished frame, 16-bit stereo
   // frames, interleaved.
   virtual void queue_audio(const int16_t *samples, size_t frames) = 0;
   // The plug-in's thread, after each finished frame: waits until the next
   // frame is due, by the audio queue's depth while sound plays, else by
   // the clock. had_audio says whether the frame delivered any: a frame
   // without (paused, no disc) means the silence that follows is meant.
   virtual void end_frame(bool had_audio) = 0;
   // Ends every end_frame wait at once, now and from now on.
   virtual void stop_pacing() = 0;
   // The sound device's volume, in per cent, 0 to kVolumeMost.
   virtual void set_volume(unsigned percent) = 0;
   virtual unsigned volume() const = 0;
};

} // namespace kovra_host

#endif
