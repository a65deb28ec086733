#ifndef KOVRA_HOST_WINDOW_OUTPUT_H
#define KOVRA_HOST_WINDOW_OUTPUT_H

// The interactive side of kovra-host: a desktop window that shows the
// plug-in's frames, the audio device that plays its batches and paces the
// frame loop, and the keyboard and game controllers as the joypad of
// port 0. Built on SDL2; nothing of SDL shows through this header, so the
// headless host neither sees nor needs it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace kovra_host {

struct WindowSettings
{
   std::string title;
   unsigned width = 320;  // the first frame size, before any frame came
   unsigned height = 240; //
   unsigned scale = 3;    // the first window size is width * scale by height * scale
   bool fullscreen = false;
   double fps = 60.0;       // frames per second the plug-in runs at
   int sample_rate = 44100; // of its 16-bit stereo audio
};

// What the window mode measured over a run.
struct WindowStats
{
   uint64_t frames = 0;
   double seconds = 0;      // from the first frame to the last
   bool sound = false;      // an audio device played the run
   uint64_t underruns = 0;  // frames that found the audio queue empty in steady play
   double queue_min_ms = 0; // audio queued when a frame began, over steady play
   double queue_max_ms = 0;
   double host_seconds = 0; // time spent in the window path, waits excluded
};

class WindowOutput
{
public:
   // Opens the window and, when there is one, the audio device. Null with
   // why set when no window can be opened; a missing audio device only
   // warns on stderr.
   static std::unique_ptr<WindowOutput> open(const WindowSettings &settings, std::string &why);
   virtual ~WindowOutput() = default;

   // A frame of XRGB8888 pixels, pitch bytes a row. The picture stays on
   // screen until the next one.
   virtual void show(const void *pixels, unsigned width, unsigned height, size_t pitch) = 0;
   // Stereo frames of interleaved 16-bit samples for the audio device.
   virtual void play(const int16_t *samples, size_t frames) = 0;
   // Handles what happened since the last call (keys, controllers, the
   // window); false when the person asked to quit.
   virtual bool handle_events() = 0;
   // The joypad bitmask of port 0: what is held, and what was pressed and
   // released again since the last frame began, so that no tap is lost.
   virtual uint32_t buttons() const = 0;
   // Ends a frame: puts the picture on screen and waits until the next
   // frame is due, by the audio queue's depth while sound plays, else by
   // the clock.
   virtual void end_frame() = 0;
   // Lets the audio queued so far finish playing (bounded), at the end.
   virtual void drain() = 0;
   virtual WindowStats stats() const = 0;
};

} // namespace kovra_host

#endif
