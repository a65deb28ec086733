// The window mode on SDL2: one window with a streaming texture, the audio
// device pulling from a queue of our own (so that every time it runs dry
// is seen), and key and controller events turned into the joypad bitmask
// of port 0.

#include "window_output.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "kovra.h"
#include "overlay.h"
#include "window_presenter.h"

namespace kovra_host {

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t bit(unsigned id)
{
   return uint32_t(1) << id;
}

struct KeyBinding
{
   SDL_Keycode key;
   uint32_t buttons;
};

// clang-format off
constexpr KeyBinding kKeys[] = {
   {SDLK_UP,        bit(KOVRA_DEVICE_ID_JOYPAD_UP)},
   {SDLK_DOWN,      bit(KOVRA_DEVICE_ID_JOYPAD_DOWN)},
   {SDLK_LEFT,      bit(KOVRA_DEVICE_ID_JOYPAD_LEFT)},
   {SDLK_RIGHT,     bit(KOVRA_DEVICE_ID_JOYPAD_RIGHT)},
   {SDLK_b,         bit(KOVRA_DEVICE_ID_JOYPAD_B)},
   {SDLK_z,         bit(KOVRA_DEVICE_ID_JOYPAD_B)},
   {SDLK_SPACE,     bit(KOVRA_DEVICE_ID_JOYPAD_B)},
   {SDLK_AUDIOPLAY, bit(KOVRA_DEVICE_ID_JOYPAD_B)},
   {SDLK_x,         bit(KOVRA_DEVICE_ID_JOYPAD_A)},
   {SDLK_AUDIONEXT, bit(KOVRA_DEVICE_ID_JOYPAD_RIGHT)},
   {SDLK_AUDIOPREV, bit(KOVRA_DEVICE_ID_JOYPAD_LEFT)},
   {SDLK_RETURN,    bit(KOVRA_DEVICE_ID_JOYPAD_START)},
   {SDLK_BACKSPACE, bit(KOVRA_DEVICE_ID_JOYPAD_SELECT)},
};

struct ControllerBinding
{
   SDL_GameControllerButton button;
   uint32_t buttons;
};

// SDL names the face buttons by position: south is the joypad's B, east its A.
constexpr ControllerBinding kControllerButtons[] = {
   {SDL_CONTROLLER_BUTTON_DPAD_UP,    bit(KOVRA_DEVICE_ID_JOYPAD_UP)},
   {SDL_CONTROLLER_BUTTON_DPAD_DOWN,  bit(KOVRA_DEVICE_ID_JOYPAD_DOWN)},
   {SDL_CONTROLLER_BUTTON_DPAD_LEFT,  bit(KOVRA_DEVICE_ID_JOYPAD_LEFT)},
   {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, bit(KOVRA_DEVICE_ID_JOYPAD_RIGHT)},
   {SDL_CONTROLLER_BUTTON_A,          bit(KOVRA_DEVICE_ID_JOYPAD_B)},
   {SDL_CONTROLLER_BUTTON_B,          bit(KOVRA_DEVICE_ID_JOYPAD_A)},
   {SDL_CONTROLLER_BUTTON_START,      bit(KOVRA_DEVICE_ID_JOYPAD_START)},
   {SDL_CONTROLLER_BUTTON_BACK,       bit(KOVRA_DEVICE_ID_JOYPAD_SELECT)},
};
// clang-format on

// The volume keys: 9 and 0, - and +, the keypad's and the media keys.
struct VolumeKey
{
   SDL_Keycode key;
   int step; // per cent
};

constexpr VolumeKey kVolumeKeys[] = {
   {SDLK_9, -kVolumeStep},        {SDLK_0, +kVolumeStep},          {SDLK_MINUS, -kVolumeStep},
   {SDLK_KP_MINUS, -kVolumeStep}, {SDLK_EQUALS, +kVolumeStep},     {SDLK_PLUS, +kVolumeStep},
   {SDLK_KP_PLUS, +kVolumeStep},  {SDLK_VOLUMEDOWN, -kVolumeStep}, {SDLK_VOLUMEUP, +kVolumeStep},
};

int volume_step(SDL_Keycode key)
{
   for (const VolumeKey &v : kVolumeKeys)
      if (v.key == key)
         return v.step;
   return 0;
}

uint32_t key_buttons(SDL_Keycode key)
{
   for (const KeyBinding &b : kKeys)
      if (b.key == key)
         return b.buttons;
   return 0;
}

uint32_t controller_buttons(int button)
{
   for (const ControllerBinding &b : kControllerButtons)
      if (b.button == button)
         return b.buttons;
   return 0;
}

// The audio queue is kept at about three frames of audio when a frame
// ends, so at most four frames and the device's own buffer (10 ms) stand
// between the plug-in and the speaker: under 80 ms.
constexpr size_t kQueueHighFrames = 3;
constexpr size_t kStartFrames = 2; // queued before the device starts
// A device found late keeps at most this much queued; the rest is dropped.
constexpr size_t kQueueMostFrames = 6;
// The device's pace is judged after this long, and it is late when it has
// taken this share fewer samples than the clock says (a sound card is off
// by a few in a million).
constexpr double kClockCheckSeconds = 2.0;
constexpr double kLateDevice = 0.004;
// 441 samples are 10 ms, a whole number of milliseconds for drivers that
// pace themselves with millisecond sleeps (SDL's disk driver).
constexpr Uint16 kDeviceSamples = 441;
constexpr size_t kBytesPerFrame = 4; // 16-bit stereo

// X errors about a window that is no longer there: another program
// destroyed it (xdotool windowclose, a window manager's kill).
std::atomic<bool> g_window_destroyed{false};
void (*g_display_lost)(const char *) = nullptr;

int on_x_error(Display *, XErrorEvent *error)
{
   if (error->error_code == BadWindow || error->error_code == BadDrawable || error->error_code == BadMatch)
      g_window_destroyed = true;
   else
      std::fprintf(stderr, "kovra-host: X error %d (request %d) ignored\n", error->error_code,
                   error->request_code);
   return 0;
}

int on_x_io_error(Display *)
{
   if (g_display_lost)
      g_display_lost("the connection to the display was lost");
   std::_Exit(1);
}

// Whether a window manager runs: one that follows the EWMH sets this
// property on the root window. Full screen is the window manager's to
// grant; without one a request for it changes nothing on screen.
bool has_window_manager(Display *display)
{
   const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
   if (check == None)
      return false;
   Atom type = None;
   int format = 0;
   unsigned long items = 0;
   unsigned long after = 0;
   unsigned char *data = nullptr;
   const bool found = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW,
                                         &type, &format, &items, &after, &data) == Success &&
                      type == XA_WINDOW && items == 1;
   if (data)
      XFree(data);
   return found;
}

class SdlWindow final : public WindowOutput
{
public:
   explicit SdlWindow(const WindowSettings &settings)
      : settings_(settings),
        period_(
           std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / settings.fps)))
   {}

   // SDL is left initialised: the process ends right after this. SDL_Quit
   // would put Xlib's own error handler back, which ends the process on
   // the BadWindow an event SDL's own threads send to the window as it
   // goes may still bring; and it unloads the display and input libraries
   // it opened (Mesa's driver, libudev), whose lifetime allocations the
   // sanitizer build would then report as leaks that nobody can name.
   ~SdlWindow() override
   {
      for (auto &[id, controller] : controllers_)
         SDL_GameControllerClose(controller);
      close_audio();
      presenter_.reset();
      if (window_ && !g_window_destroyed)
         SDL_DestroyWindow(window_);
   }

   [[nodiscard]] bool open_video(std::string &why)
   {
      // kovra-host keeps its own SIGINT and SIGTERM handling.
      SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
      SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
      if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
      {
         why = SDL_GetError();
         return false;
      }
      // Without a display SDL falls back to drivers that show nothing;
      // take one only when it was asked for by name.
      const std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
      if (!std::getenv("SDL_VIDEODRIVER") && (driver == "offscreen" || driver == "dummy"))
      {
         why = "neither DISPLAY nor WAYLAND_DISPLAY names a display that answers";
         return false;
      }
      const unsigned scale = std::max(1u, settings_.scale);
      const Uint32 flags = SDL_WINDOW_RESIZABLE;
      window_ = SDL_CreateWindow(settings_.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                 int(settings_.width * scale), int(settings_.height * scale), flags);
      if (!window_)
      {
         why = SDL_GetError();
         return false;
      }
      if (!choose_presenter(why))
         return false;
      shown_width_ = settings_.width;
      shown_height_ = settings_.height;
      if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0)
         std::fprintf(stderr, "kovra-host: no game controllers: %s\n", SDL_GetError());
      wake_event_ = SDL_RegisterEvents(1);
      watch_display();
      if (settings_.fullscreen)
         set_fullscreen(true);
      return true;
   }

   void open_audio()
   {
      if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
      {
         audio_warning(std::string("no audio device: ") + SDL_GetError());
         return;
      }
      SDL_AudioSpec want{};
      want.freq = settings_.sample_rate;
      want.format = AUDIO_S16SYS;
      want.channels = 2;
      want.samples = kDeviceSamples;
      want.callback = &SdlWindow::pull_audio;
      want.userdata = this;
      SDL_AudioSpec have{};
      // No allowed changes: SDL converts to whatever the device takes.
      const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
      if (device == 0)
         audio_warning(std::string("no audio device: ") + SDL_GetError());
      device_ = device;
   }

   WindowInput wait_events(std::chrono::milliseconds timeout) override
   {
      const auto entered = Clock::now();
      if (handled_once_)
         longest_gap_ = std::max(longest_gap_, entered - last_handled_);
      WindowInput input;
      SDL_Event event;
      if (SDL_WaitEventTimeout(&event, int(std::clamp<int64_t>(timeout.count(), 0, INT32_MAX))))
      {
         const auto start = Clock::now();
         handle(event, input);
         while (SDL_PollEvent(&event))
            handle(event, input);
         host_time_ += Clock::now() - start;
      }
      input.quit = quit_ || g_window_destroyed;
      last_handled_ = Clock::now();
      handled_once_ = true;
      return input;
   }

   void show(const void *pixels, unsigned width, unsigned height, size_t pitch,
             const std::string &note) override
   {
      if (g_window_destroyed)
         return;
      const auto start = Clock::now();
      const bool fits = width > 0 && height > 0 && width <= kLargestPictureSide &&
                        height <= kLargestPictureSide && pitch >= size_t(width) * 4 &&
                        pitch <= size_t(INT32_MAX);
      if (!pixels || !fits)
      {
         // Black, at the size the window shows now.
         pixels = nullptr;
         width = shown_width_;
         height = shown_height_;
      }
      shown_width_ = width;
      shown_height_ = height;
      if (!note.empty() || !pixels || pitch != size_t(width) * 4)
      {
         scratch_.assign(size_t(width) * height, 0);
         if (pixels)
            for (unsigned y = 0; y < height; y++)
               std::memcpy(scratch_.data() + size_t(y) * width,
                           static_cast<const uint8_t *>(pixels) + y * pitch, size_t(width) * 4);
         if (!note.empty())
            draw_overlay(scratch_, width, height, note);
         presenter_->present(scratch_.data(), width, height);
      }
      else
         presenter_->present(static_cast<const uint32_t *>(pixels), width, height);
      host_time_ += Clock::now() - start;
   }

   void drain() override
   {
      const SDL_AudioDeviceID device = device_;
      if (!device)
         return;
      {
         std::lock_guard lock(audio_mutex_);
         playing_ = false; // the silence after the last frame is meant
      }
      if (!started_)
         SDL_PauseAudioDevice(device, 0);
      // What is queued is at most a few frames; a device that stopped
      // taking it must not hold the run.
      const auto give_up = Clock::now() + std::chrono::milliseconds(500);
      std::unique_lock lock(audio_mutex_);
      consumed_.wait_until(lock, give_up, [&] { return queue_.empty() || !device_; });
      lock.unlock();
      // The device's own buffer, once the queue is empty.
      std::this_thread::sleep_for(
         std::chrono::milliseconds(1000 * kDeviceSamples / settings_.sample_rate + 1));
   }

   void set_title(const std::string &title) override
   {
      if (g_window_destroyed)
         return;
      SDL_SysWMinfo info;
      SDL_VERSION(&info.version);
      if (!SDL_GetWindowWMInfo(window_, &info) || info.subsystem != SDL_SYSWM_X11)
      {
         SDL_SetWindowTitle(window_, title.c_str());
         return;
      }
      // On X11 SDL converts the title through the C library's locale: a
      // character the locale lacks (an em dash in the C locale) leaves the
      // window manager's UTF-8 name as it was, and the converted text
      // unfreed. The names are set here, in UTF-8 and as compound text,
      // whatever the locale.
      Display *display = info.info.x11.display;
      const Window window = info.info.x11.window;
      const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
      const auto *bytes = reinterpret_cast<const unsigned char *>(title.c_str());
      for (const char *name : {"_NET_WM_NAME", "_NET_WM_ICON_NAME"})
         XChangeProperty(display, window, XInternAtom(display, name, False), utf8, 8, PropModeReplace, bytes,
                         int(title.size()));
      char *list[] = {const_cast<char *>(title.c_str())};
      XTextProperty text{};
      if (Xutf8TextListToTextProperty(display, list, 1, XStdICCTextStyle, &text) >= 0)
      {
         XSetWMName(display, window, &text);
         XSetWMIconName(display, window, &text);
      }
      if (text.value)
         XFree(text.value);
      XFlush(display);
   }

   void raise() override
   {
      if (!g_window_destroyed)
         SDL_RaiseWindow(window_);
   }

   WindowStats stats() const override
   {
      std::lock_guard lock(audio_mutex_);
      WindowStats s;
      s.frames = frames_;
      s.seconds = std::chrono::duration<double>(last_frame_ - first_frame_).count();
      s.sound = had_sound_;
      s.underruns = underruns_;
      const double bytes_per_ms = settings_.sample_rate * double(kBytesPerFrame) / 1000.0;
      s.silence_seconds = double(silence_bytes_) / bytes_per_ms / 1000.0;
      s.late_device = late_device_;
      s.dropped_seconds = double(dropped_bytes_) / bytes_per_ms / 1000.0;
      s.queue_min_ms = double(queue_min_) / bytes_per_ms;
      s.queue_max_ms = double(queue_max_) / bytes_per_ms;
      s.host_seconds = std::chrono::duration<double>(host_time_).count();
      s.longest_event_gap_ms = std::chrono::duration<double, std::milli>(longest_gap_).count();
      s.presents = presenter_ ? presenter_->presents() : 0;
      return s;
   }

   void wake() override
   {
      SDL_Event event{};
      event.type = wake_event_;
      SDL_PushEvent(&event);
   }

   void queue_audio(const int16_t *samples, size_t frames) override
   {
      const SDL_AudioDeviceID device = device_;
      if (!device || frames == 0)
         return;
      const auto *bytes = reinterpret_cast<const uint8_t *>(samples);
      bool start = false;
      {
         std::lock_guard lock(audio_mutex_);
         queue_.insert(queue_.end(), bytes, bytes + frames * kBytesPerFrame);
         dry_ = false;
         const size_t most = kQueueMostFrames * bytes_per_video_frame();
         if (late_device_ && queue_.size() > most)
         {
            const size_t excess = (queue_.size() - most) / kBytesPerFrame * kBytesPerFrame;
            queue_.erase(queue_.begin(), queue_.begin() + ptrdiff_t(excess));
            dropped_bytes_ += excess;
         }
         start = !started_ && queue_.size() >= kStartFrames * bytes_per_video_frame();
         started_ = started_ || start;
      }
      if (start)
         SDL_PauseAudioDevice(device, 0);
   }

   void end_frame(bool had_audio) override
   {
      const auto now = Clock::now();
      std::unique_lock lock(audio_mutex_);
      if (frames_ == 0)
      {
         first_frame_ = now;
         next_tick_ = now; // the clock starts with the first frame, not with the load
      }
      last_frame_ = now;
      frames_++;
      playing_ = had_audio;
      if (!had_audio)
         dry_ = false;
      check_device_clock(now);
      if (device_ && started_ && had_audio && !late_device_)
      {
         // While the plug-in delivers sound the audio device is the clock:
         // the next frame is due when the queue is down to its high mark.
         had_sound_ = true;
         const size_t queued = queue_.size();
         if (!measured_)
            queue_min_ = queue_max_ = queued;
         measured_ = true;
         queue_min_ = std::min(queue_min_, queued);
         queue_max_ = std::max(queue_max_, queued);
         const size_t high = kQueueHighFrames * bytes_per_video_frame();
         consumed_.wait(lock, [&] { return stopped_ || !device_ || queue_.size() <= high; });
         next_tick_ = Clock::now();
         return;
      }
      // Otherwise (paused, no disc, no device, a device late) frames follow
      // the plug-in's frame rate; a late device's queue that ran low (after a
      // slow read) is filled up first, as the device's own pace would.
      const bool sound = device_ && started_ && had_audio;
      had_sound_ = had_sound_ || sound;
      if (sound && queue_.size() < kStartFrames * bytes_per_video_frame())
      {
         next_tick_ = now;
         return;
      }
      next_tick_ += period_;
      if (next_tick_ < now - period_ * 4)
         next_tick_ = now; // far behind (a slow read): start afresh
      consumed_.wait_until(lock, next_tick_, [&] { return stopped_; });
   }

   void set_volume(unsigned percent) override { volume_ = std::min(percent, kVolumeMost); }
   unsigned volume() const override { return volume_; }

   void stop_pacing() override
   {
      std::lock_guard lock(audio_mutex_);
      stopped_ = true;
      consumed_.notify_all();
   }

private:
   // A sound card's clock keeps 44100 samples a second to a few in a
   // million. SDL's disk and dummy drivers do not: they sleep a fixed time
   // after each buffer, and take their samples a few per cent slower than
   // the clock. Paced by such a device the player would play slow; once a
   // device is seen to be late, frames follow the clock, and what the
   // device cannot take in time is dropped at the queue's far end.
   void check_device_clock(Clock::time_point now)
   {
      if (late_device_ || device_bytes_ == 0)
         return;
      const double seconds = std::chrono::duration<double>(now - device_since_).count();
      if (seconds < kClockCheckSeconds)
         return;
      const double expected = seconds * settings_.sample_rate * double(kBytesPerFrame);
      late_device_ = double(device_bytes_) < expected * (1.0 - kLateDevice);
      if (late_device_)
         next_tick_ = now;
   }

   size_t bytes_per_video_frame() const
   {
      return size_t(double(settings_.sample_rate) / settings_.fps + 0.5) * kBytesPerFrame;
   }

   // SDL's audio thread: the device wants len bytes. What the queue lacks
   // is silence; while the plug-in is playing that is an underrun.
   static void pull_audio(void *self, Uint8 *stream, int len)
   {
      static_cast<SdlWindow *>(self)->pull(stream, size_t(len));
   }

   void pull(Uint8 *stream, size_t len)
   {
      std::lock_guard lock(audio_mutex_);
      if (device_bytes_ == 0)
         device_since_ = Clock::now();
      device_bytes_ += len;
      const size_t n = std::min(len, queue_.size());
      std::copy_n(queue_.begin(), n, stream);
      queue_.erase(queue_.begin(), queue_.begin() + ptrdiff_t(n));
      if (const unsigned volume = volume_; volume != kVolumeMost)
         for (size_t at = 0; at + 2 <= n; at += 2)
         {
            int16_t sample;
            std::memcpy(&sample, stream + at, 2);
            sample = int16_t(int32_t(sample) * int32_t(volume) / int32_t(kVolumeMost));
            std::memcpy(stream + at, &sample, 2);
         }
      if (n < len)
      {
         std::memset(stream + n, 0, len - n);
         if (playing_)
         {
            if (!dry_)
               underruns_++;
            dry_ = true;
            silence_bytes_ += len - n;
         }
      }
      consumed_.notify_all();
   }

   // Xlib ends the process when the display goes away or a request on a
   // window fails. The window being destroyed from outside ends the run as
   // closing it would; a lost display ends it through the host, which
   // finishes the outputs first.
   void watch_display()
   {
      SDL_SysWMinfo info;
      SDL_VERSION(&info.version);
      if (!SDL_GetWindowWMInfo(window_, &info) || info.subsystem != SDL_SYSWM_X11)
         return;
      managed_ = has_window_manager(info.info.x11.display);
      g_display_lost = settings_.display_lost;
      XSetErrorHandler(on_x_error);
      XSetIOErrorHandler(on_x_io_error);
   }

   // The GPU when there is one that draws in hardware, else the window
   // surface; --renderer may ask for either.
   [[nodiscard]] bool choose_presenter(std::string &why)
   {
      std::string no_gpu;
      if (settings_.renderer == "gpu")
         presenter_ = gpu_presenter(window_, false, no_gpu);
      else if (settings_.renderer == "auto" && gpu_render_node_present(no_gpu))
         presenter_ = gpu_presenter(window_, true, no_gpu);
      else if (settings_.renderer == "surface")
         no_gpu = "--renderer surface";
      if (!presenter_ && settings_.renderer != "gpu")
         presenter_ = surface_presenter(window_, why);
      else if (!presenter_)
         why = "no GPU renderer: " + no_gpu;
      if (!presenter_)
         return false;
      if (settings_.verbose)
         std::fprintf(stderr, "kovra-host: the window is drawn by %s%s%s\n", presenter_->name().c_str(),
                      no_gpu.empty() ? "" : "; not the GPU: ", no_gpu.c_str());
      return true;
   }

   void present()
   {
      if (presenter_)
         presenter_->repaint();
   }

   void audio_warning(const std::string &what)
   {
      if (warned_audio_)
         return;
      warned_audio_ = true;
      std::fprintf(stderr, "kovra-host: %s; playing on without sound, paced by the clock\n", what.c_str());
   }

   void close_audio()
   {
      SDL_AudioDeviceID device = 0;
      {
         std::lock_guard lock(audio_mutex_);
         device = device_.exchange(0);
         consumed_.notify_all();
      }
      // Outside the lock: closing waits for the audio thread, which takes it.
      if (device)
         SDL_CloseAudioDevice(device);
   }

   // With a window manager, full screen is asked of it. Without one the
   // window itself covers the display, without its frame, and goes back
   // to where it was.
   void set_fullscreen(bool on)
   {
      if (managed_)
         SDL_SetWindowFullscreen(window_, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
      else if (on)
      {
         SDL_GetWindowPosition(window_, &windowed_.x, &windowed_.y);
         SDL_GetWindowSize(window_, &windowed_.w, &windowed_.h);
         SDL_Rect bounds;
         if (SDL_GetDisplayBounds(std::max(0, SDL_GetWindowDisplayIndex(window_)), &bounds) != 0)
            return;
         SDL_SetWindowBordered(window_, SDL_FALSE);
         SDL_SetWindowPosition(window_, bounds.x, bounds.y);
         SDL_SetWindowSize(window_, bounds.w, bounds.h);
      }
      else
      {
         SDL_SetWindowBordered(window_, SDL_TRUE);
         SDL_SetWindowSize(window_, windowed_.w, windowed_.h);
         SDL_SetWindowPosition(window_, windowed_.x, windowed_.y);
      }
      fullscreen_ = on;
      present();
   }

   uint32_t held() const
   {
      uint32_t mask = 0;
      for (SDL_Keycode key : keys_down_)
         mask |= key_buttons(key);
      for (const auto &[id, button] : controller_buttons_down_)
         mask |= controller_buttons(button);
      return mask;
   }

   // A change of what is held, as the plug-in will see it.
   void changed(WindowInput &input)
   {
      const uint32_t mask = held();
      if (mask != last_mask_)
         input.masks.push_back(mask);
      last_mask_ = mask;
   }

   // A button pressed and released again before the plug-in looked is
   // still one press: the mask with it comes before the mask without.
   void pressed(uint32_t buttons, WindowInput &input)
   {
      input.masks.push_back(last_mask_ | buttons);
      last_mask_ |= buttons;
   }

   void handle(const SDL_Event &event, WindowInput &input)
   {
      switch (event.type)
      {
      case SDL_QUIT:
         quit_ = true;
         break;
      case SDL_KEYDOWN:
      {
         const SDL_Keycode key = event.key.keysym.sym;
         if (const int step = volume_step(key))
         {
            // Held, the volume keys go on stepping.
            set_volume(unsigned(std::clamp(int(volume()) + step, 0, int(kVolumeMost))));
            input.volume_changed = true;
            break;
         }
         if (event.key.repeat)
            break;
         if (key == SDLK_F11 || (key == SDLK_RETURN && (event.key.keysym.mod & KMOD_ALT)))
            set_fullscreen(!fullscreen_);
         else if (key == SDLK_ESCAPE || key == SDLK_q)
            quit_ = true;
         else if (const uint32_t mask = key_buttons(key))
         {
            keys_down_.insert(key);
            pressed(mask, input);
         }
         break;
      }
      case SDL_KEYUP:
         keys_down_.erase(event.key.keysym.sym);
         changed(input);
         break;
      case SDL_WINDOWEVENT:
         switch (event.window.event)
         {
         case SDL_WINDOWEVENT_FOCUS_LOST:
            // Keys released while another window has the focus never come.
            keys_down_.clear();
            changed(input);
            break;
         case SDL_WINDOWEVENT_CLOSE:
            quit_ = true;
            break;
         case SDL_WINDOWEVENT_EXPOSED:
         case SDL_WINDOWEVENT_SIZE_CHANGED:
            present();
            break;
         default:
            break;
         }
         break;
      case SDL_CONTROLLERDEVICEADDED:
         if (SDL_GameController *controller = SDL_GameControllerOpen(event.cdevice.which))
            controllers_[SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller))] = controller;
         break;
      case SDL_CONTROLLERDEVICEREMOVED:
      {
         const SDL_JoystickID id = event.cdevice.which;
         if (const auto it = controllers_.find(id); it != controllers_.end())
         {
            SDL_GameControllerClose(it->second);
            controllers_.erase(it);
         }
         std::erase_if(controller_buttons_down_, [id](const auto &held) { return held.first == id; });
         changed(input);
         break;
      }
      case SDL_CONTROLLERBUTTONDOWN:
         if (const uint32_t mask = controller_buttons(event.cbutton.button))
         {
            controller_buttons_down_.emplace(event.cbutton.which, event.cbutton.button);
            pressed(mask, input);
         }
         break;
      case SDL_CONTROLLERBUTTONUP:
         controller_buttons_down_.erase({event.cbutton.which, event.cbutton.button});
         changed(input);
         break;
      case SDL_AUDIODEVICEREMOVED:
         if (!event.adevice.iscapture && device_ && event.adevice.which == device_)
         {
            audio_warning("the audio device went away");
            close_audio();
         }
         break;
      default:
         break;
      }
   }

   WindowSettings settings_;
   Clock::duration period_;

   SDL_Window *window_ = nullptr;
   std::unique_ptr<Presenter> presenter_;
   unsigned shown_width_ = 0; // the picture on screen
   unsigned shown_height_ = 0;
   std::vector<uint32_t> scratch_; // a picture with the note drawn over it
   Uint32 wake_event_ = 0;
   bool managed_ = true; // a window manager runs (or the display is not X11)
   bool fullscreen_ = false;
   SDL_Rect windowed_{}; // where the window was before it went full screen

   // The audio queue and everything the plug-in's thread, SDL's audio
   // thread and the window thread share, under audio_mutex_.
   mutable std::mutex audio_mutex_;
   std::condition_variable consumed_;
   std::deque<uint8_t> queue_;
   std::atomic<SDL_AudioDeviceID> device_{0};
   bool started_ = false;
   bool playing_ = false; // the last finished frame delivered audio
   bool dry_ = false;     // the device found the queue short and no audio came since
   bool stopped_ = false;
   bool had_sound_ = false;
   bool measured_ = false;
   size_t queue_min_ = 0;
   size_t queue_max_ = 0;
   uint64_t underruns_ = 0;
   uint64_t silence_bytes_ = 0;
   std::atomic<unsigned> volume_{kVolumeMost}; // per cent, what the device plays
   uint64_t device_bytes_ = 0;                 // what the device has taken, sound and silence
   Clock::time_point device_since_{};
   bool late_device_ = false;
   uint64_t dropped_bytes_ = 0;
   uint64_t frames_ = 0;
   Clock::time_point first_frame_{};
   Clock::time_point last_frame_{};
   Clock::time_point next_tick_{};
   bool warned_audio_ = false;

   // The window thread's own.
   std::set<SDL_Keycode> keys_down_;
   std::map<SDL_JoystickID, SDL_GameController *> controllers_;
   std::set<std::pair<SDL_JoystickID, int>> controller_buttons_down_;
   uint32_t last_mask_ = 0;
   bool quit_ = false;
   bool handled_once_ = false;
   Clock::time_point last_handled_{};
   Clock::duration longest_gap_{};
   Clock::duration host_time_{};
};

} // namespace

} // namespace kovra_host

// The module's one entry point, found by kovra-host with dlsym. The
// caller owns the window it gives.
extern "C" [[gnu::visibility("default")]] kovra_host::WindowOutput *
kovra_host_window_open(const kovra_host::WindowSettings *settings, std::string *why)
{
   try
   {
      auto window = std::make_unique<kovra_host::SdlWindow>(*settings);
      window->set_volume(settings->volume);
      if (!window->open_video(*why))
         return nullptr;
      window->open_audio();
      return window.release();
   }
   catch (const std::exception &e)
   {
      *why = e.what();
      return nullptr;
   }
}
