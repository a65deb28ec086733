// The window mode on SDL2: one window with a streaming texture, the audio
// device fed through SDL's queue, and key and controller events turned
// into the joypad bitmask of port 0.

#include "window_output.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <thread>
#include <utility>

#include <SDL.h>

#include "kovra.h"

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

// The audio queue is kept between about two and three frames of audio
// when a frame begins, so at most four frames and the device's own buffer
// (10 ms) stand between the plug-in and the speaker: under 80 ms.
constexpr size_t kQueueHighFrames = 3;
constexpr size_t kStartFrames = 2; // queued before the device starts
// 441 samples are 10 ms, a whole number of milliseconds for drivers that
// pace themselves with millisecond sleeps (SDL's disk driver).
constexpr Uint16 kDeviceSamples = 441;
constexpr size_t kBytesPerFrame = 4; // 16-bit stereo

// Texture sizes beyond this are not shown; the last picture stays.
constexpr unsigned kLargestSide = 16384;

class SdlWindow final : public WindowOutput
{
public:
   explicit SdlWindow(const WindowSettings &settings)
      : settings_(settings),
        period_(
           std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / settings.fps)))
   {}

   // The sanitizer build leaves SDL initialised: SDL_Quit unloads the
   // display and input libraries it opened (Mesa's driver, libudev), and
   // what they keep for the process's lifetime would then be reported as
   // leaks that nobody can name. The process ends right after this anyway.
   ~SdlWindow() override
   {
      for (auto &[id, controller] : controllers_)
         SDL_GameControllerClose(controller);
      close_audio();
      if (texture_)
         SDL_DestroyTexture(texture_);
      if (renderer_)
         SDL_DestroyRenderer(renderer_);
      if (window_)
         SDL_DestroyWindow(window_);
#if !defined(__SANITIZE_ADDRESS__)
      SDL_Quit();
#endif
   }

   bool open_video(std::string &why)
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
      Uint32 flags = SDL_WINDOW_RESIZABLE;
      if (settings_.fullscreen)
         flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
      window_ = SDL_CreateWindow(settings_.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                 int(settings_.width * scale), int(settings_.height * scale), flags);
      if (!window_)
      {
         why = SDL_GetError();
         return false;
      }
      renderer_ = SDL_CreateRenderer(window_, -1, 0);
      if (!renderer_)
      {
         why = SDL_GetError();
         return false;
      }
      // Whole-number scales, letterboxed: the picture keeps its shape.
      SDL_RenderSetIntegerScale(renderer_, SDL_TRUE);
      SDL_RenderSetLogicalSize(renderer_, int(settings_.width), int(settings_.height));
      SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
      if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0)
         std::fprintf(stderr, "kovra-host: no game controllers: %s\n", SDL_GetError());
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
      SDL_AudioSpec have{};
      // No allowed changes: SDL converts to whatever the device takes.
      device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
      if (device_ == 0)
         audio_warning(std::string("no audio device: ") + SDL_GetError());
   }

   void show(const void *pixels, unsigned width, unsigned height, size_t pitch) override
   {
      const auto start = Clock::now();
      if (pixels && width > 0 && height > 0 && width <= kLargestSide && height <= kLargestSide &&
          pitch >= size_t(width) * 4 && pitch <= size_t(INT32_MAX))
      {
         if (!texture_ || width != texture_width_ || height != texture_height_)
            resize_texture(width, height);
         if (texture_)
            SDL_UpdateTexture(texture_, nullptr, pixels, int(pitch));
      }
      host_time_ += Clock::now() - start;
   }

   void play(const int16_t *samples, size_t frames) override
   {
      if (!device_ || frames == 0)
         return;
      const auto start = Clock::now();
      const size_t bytes = frames * kBytesPerFrame;
      const size_t frame_bytes = bytes_per_video_frame();
      if (!audio_this_frame_)
      {
         // The depth a frame finds, before it adds its own audio.
         const size_t queued = SDL_GetQueuedAudioSize(device_);
         if (started_ && audio_last_frame_)
         {
            if (!measured_)
               queue_min_ = queue_max_ = queued;
            measured_ = true;
            queue_min_ = std::min(queue_min_, queued);
            queue_max_ = std::max(queue_max_, queued);
            if (queued == 0)
               underruns_++;
         }
      }
      audio_this_frame_ = true;
      if (SDL_QueueAudio(device_, samples, Uint32(bytes)) != 0)
      {
         audio_warning(std::string("the audio device failed: ") + SDL_GetError());
         close_audio();
      }
      else if (!started_ && SDL_GetQueuedAudioSize(device_) >= kStartFrames * frame_bytes)
      {
         SDL_PauseAudioDevice(device_, 0);
         started_ = true;
      }
      host_time_ += Clock::now() - start;
   }

   bool handle_events() override
   {
      const auto start = Clock::now();
      SDL_Event event;
      while (SDL_PollEvent(&event))
         handle(event);
      host_time_ += Clock::now() - start;
      return !quit_;
   }

   uint32_t buttons() const override
   {
      uint32_t mask = latched_;
      for (SDL_Keycode key : keys_down_)
         mask |= key_buttons(key);
      for (const auto &[id, button] : controller_buttons_down_)
         mask |= controller_buttons(button);
      return mask;
   }

   void end_frame() override
   {
      const auto start = Clock::now();
      SDL_RenderClear(renderer_);
      if (texture_)
         SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
      SDL_RenderPresent(renderer_);
      latched_ = 0;
      const auto presented = Clock::now();
      host_time_ += presented - start;

      if (frames_ == 0)
      {
         first_frame_ = presented;
         next_tick_ = presented; // the clock starts with the first frame, not with the load
      }
      last_frame_ = presented;
      frames_++;
      pace();
      audio_last_frame_ = audio_this_frame_;
      audio_this_frame_ = false;
   }

   void drain() override
   {
      if (!device_)
         return;
      if (!started_)
         SDL_PauseAudioDevice(device_, 0);
      // What is queued is at most a few frames; a device that stopped
      // taking it must not hold the run.
      const auto give_up = Clock::now() + std::chrono::milliseconds(500);
      while (SDL_GetQueuedAudioSize(device_) > 0 && Clock::now() < give_up)
         std::this_thread::sleep_for(std::chrono::milliseconds(2));
      // The device's own buffer, once the queue is empty.
      std::this_thread::sleep_for(
         std::chrono::milliseconds(1000 * kDeviceSamples / settings_.sample_rate + 1));
   }

   WindowStats stats() const override
   {
      WindowStats s;
      s.frames = frames_;
      s.seconds = std::chrono::duration<double>(last_frame_ - first_frame_).count();
      s.sound = had_sound_;
      s.underruns = underruns_;
      const double bytes_per_ms = settings_.sample_rate * double(kBytesPerFrame) / 1000.0;
      s.queue_min_ms = double(queue_min_) / bytes_per_ms;
      s.queue_max_ms = double(queue_max_) / bytes_per_ms;
      s.host_seconds = std::chrono::duration<double>(host_time_).count();
      return s;
   }

private:
   size_t bytes_per_video_frame() const
   {
      return size_t(double(settings_.sample_rate) / settings_.fps + 0.5) * kBytesPerFrame;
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
      if (device_)
         SDL_CloseAudioDevice(device_);
      device_ = 0;
   }

   void resize_texture(unsigned width, unsigned height)
   {
      if (texture_)
         SDL_DestroyTexture(texture_);
      texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, int(width),
                                   int(height));
      texture_width_ = texture_ ? width : 0;
      texture_height_ = texture_ ? height : 0;
      if (!texture_)
      {
         std::fprintf(stderr, "kovra-host: cannot show a %ux%u frame: %s\n", width, height, SDL_GetError());
         return;
      }
      SDL_RenderSetLogicalSize(renderer_, int(width), int(height));
   }

   void toggle_fullscreen()
   {
      const bool full = SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP;
      SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
   }

   void handle(const SDL_Event &event)
   {
      switch (event.type)
      {
      case SDL_QUIT:
         quit_ = true;
         break;
      case SDL_KEYDOWN:
      {
         if (event.key.repeat)
            break;
         const SDL_Keycode key = event.key.keysym.sym;
         if (key == SDLK_F11 || (key == SDLK_RETURN && (event.key.keysym.mod & KMOD_ALT)))
            toggle_fullscreen();
         else if (key == SDLK_ESCAPE || key == SDLK_q)
            quit_ = true;
         else if (const uint32_t mask = key_buttons(key))
         {
            keys_down_.insert(key);
            latched_ |= mask;
         }
         break;
      }
      case SDL_KEYUP:
         keys_down_.erase(event.key.keysym.sym);
         break;
      case SDL_WINDOWEVENT:
         // Keys released while another window has the focus never come.
         if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST)
            keys_down_.clear();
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
         break;
      }
      case SDL_CONTROLLERBUTTONDOWN:
         if (const uint32_t mask = controller_buttons(event.cbutton.button))
         {
            controller_buttons_down_.emplace(event.cbutton.which, event.cbutton.button);
            latched_ |= mask;
         }
         break;
      case SDL_CONTROLLERBUTTONUP:
         controller_buttons_down_.erase({event.cbutton.which, event.cbutton.button});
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

   // While the plug-in delivers sound the audio device is the clock: the
   // next frame is due when the queue is down to its high mark. Otherwise
   // (paused, no disc, no device) frames follow the plug-in's frame rate.
   void pace()
   {
      const auto now = Clock::now();
      if (device_ && started_ && audio_this_frame_)
      {
         had_sound_ = true;
         const size_t high = kQueueHighFrames * bytes_per_video_frame();
         const double bytes_per_second = double(settings_.sample_rate) * kBytesPerFrame;
         for (size_t queued; device_ && (queued = SDL_GetQueuedAudioSize(device_)) > high;)
            std::this_thread::sleep_for(
               std::chrono::duration<double>(double(queued - high) / bytes_per_second));
         next_tick_ = Clock::now();
         return;
      }
      next_tick_ += period_;
      if (next_tick_ < now - period_ * 4)
         next_tick_ = now; // far behind (a blocking read): start afresh
      std::this_thread::sleep_until(next_tick_);
   }

   WindowSettings settings_;
   Clock::duration period_;

   SDL_Window *window_ = nullptr;
   SDL_Renderer *renderer_ = nullptr;
   SDL_Texture *texture_ = nullptr;
   unsigned texture_width_ = 0;
   unsigned texture_height_ = 0;

   SDL_AudioDeviceID device_ = 0;
   bool started_ = false;
   bool warned_audio_ = false;
   bool audio_this_frame_ = false;
   bool audio_last_frame_ = false;
   bool had_sound_ = false;
   bool measured_ = false;
   size_t queue_min_ = 0;
   size_t queue_max_ = 0;
   uint64_t underruns_ = 0;

   std::set<SDL_Keycode> keys_down_;
   std::map<SDL_JoystickID, SDL_GameController *> controllers_;
   std::set<std::pair<SDL_JoystickID, int>> controller_buttons_down_;
   uint32_t latched_ = 0;
   bool quit_ = false;

   uint64_t frames_ = 0;
   Clock::time_point first_frame_{};
   Clock::time_point last_frame_{};
   Clock::time_point next_tick_{};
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
