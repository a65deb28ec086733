// The window mode. The plug-in runs on a thread of its own, which calls
// every entry point; this thread owns the window: it handles the events,
// shows the newest finished picture and says what the drive is doing while
// no frame comes. However long a frame takes in the drive, the window
// answers, and quitting ends the run at once: a frame still in the drive
// is left behind, and the outputs keep every frame finished before it.
//
// A drive watcher asks the drive about its disc once a second through a
// descriptor of its own. A disc put in (or the tray closed on one) starts
// the plug-in afresh on the same content, as a front end does when it
// opens new content: the library is unloaded and loaded again, so the new
// disc's table of contents is read and play starts at its first track.

#include "frontend.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "audio_report.h"
#include "cd_units.h"
#include "drive_watcher.h"
#include "exit_status.h"
#include "mpris.h"
#include "session.h"
#include "window_output.h"

namespace kovra_host {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A note goes over the picture when no frame has finished for this long.
constexpr auto kStallNote = 250ms;
// How long quitting waits for the plug-in's thread before leaving it
// behind in the drive.
constexpr auto kQuitGrace = 40ms;
// The window looks at the clock at least this often.
constexpr auto kWindowTick = 50ms;
// How long the volume shows in the note after a volume key.
constexpr auto kVolumeNote = 1s;
// The longest a failed load waits for the drive watcher's first answer.
constexpr auto kFirstReport = 3s;

constexpr const char *kReadingNote = "Reading the disc\u2026";

// Between the plug-in's thread and the window thread, under mutex.
struct Shared
{
   std::mutex mutex;
   std::condition_variable changed;

   // The plug-in's thread tells.
   std::optional<WindowSettings> settings; // the window to open, once the plug-in said what it is
   std::optional<int> early_exit;          // the run ended before a window was needed
   bool done = false;                      // the plug-in's thread has ended
   VideoFrame newest;                      // the newest finished picture
   bool newest_fresh = false;              // not shown yet
   bool frame_finished = false;            // a frame has finished since the plug-in (re)started
   Clock::time_point last_finished{};
   bool playing = false; // the last finished frame delivered audio

   // The window thread tells.
   bool window_open = false;
   bool window_failed = false;
   bool quit = false;
   std::deque<uint32_t> input; // joypad masks, one a frame, in order
   uint32_t held = 0;          // the last mask the plug-in took
   Mpris *mpris = nullptr;     // the player on the session bus, when there is one

   // A press of buttons, down then up, over what is held at its turn.
   void press(uint32_t buttons)
   {
      const uint32_t base = input.empty() ? held : input.back();
      input.push_back(base | buttons);
      input.push_back(base);
   }
};

// What the drive watcher last said.
struct DriveSight
{
   std::mutex mutex;
   std::optional<DriveReport> report;
};

// The one run, for the display-lost handler, which cannot take a context.
Session *g_session = nullptr;

[[noreturn]] void display_lost(const char *why)
{
   std::fprintf(stderr, "kovra-host: %s; the outputs are finished up to the last frame\n", why);
   if (g_session)
      close_outputs(*g_session);
   std::fflush(nullptr);
   ::_exit(kExitFailed);
}

WindowSettings window_settings(const Session &s)
{
   WindowSettings settings;
   settings.title =
      s.info.library_name && *s.info.library_name ? s.info.library_name : std::string("Discara");
   if (s.av.geometry.base_width > 0 && s.av.geometry.base_height > 0)
   {
      settings.width = s.av.geometry.base_width;
      settings.height = s.av.geometry.base_height;
   }
   settings.scale = s.opts.scale;
   settings.fullscreen = s.opts.fullscreen;
   settings.fps = s.fps;
   const double rate = s.av.timing.sample_rate;
   settings.sample_rate = rate > 0 && rate < INT_MAX ? int(rate + 0.5) : 44100;
   settings.display_lost = display_lost;
   settings.renderer = s.opts.renderer;
   settings.verbose = s.opts.verbose;
   settings.volume = s.opts.volume;
   return settings;
}

class PluginThread
{
public:
   PluginThread(Session &s, Shared &shared, DriveSight &drive) : s_(s), shared_(shared), drive_(drive) {}

   void run()
   {
      const std::optional<int> early = run_sessions();
      std::lock_guard lock(shared_.mutex);
      shared_.early_exit = early;
      shared_.done = true;
      shared_.changed.notify_all();
      if (s_.window)
         s_.window->wake();
   }

private:
   bool quitting()
   {
      std::lock_guard lock(shared_.mutex);
      return shared_.quit;
   }

   // The disc generation the watcher reports, once it has reported.
   std::optional<uint64_t> disc_generation()
   {
      std::lock_guard lock(drive_.mutex);
      if (!drive_.report || drive_.report->condition == DriveCondition::kUnknown)
         return std::nullopt;
      return drive_.report->disc_generation;
   }

   // A disc came since the plug-in started: the generation went past the
   // one it started with (or the first one reported, when it started
   // before the watcher's first report).
   bool new_disc()
   {
      const auto now = disc_generation();
      if (!now)
         return false;
      if (!started_with_)
         started_with_ = now;
      return *now > *started_with_;
   }

   // The plug-in's start sequence up to its first frame, from a freshly
   // loaded library. An exit status when the run must end.
   std::optional<int> start(bool first)
   {
      if (const auto failed = open_plugin(s_))
         return failed;
      init_plugin(s_);
      commit_frame(s_, nullptr);
      if (!first)
         return std::nullopt;
      if (s_.fault || !open_wav(s_))
         return deinit(kExitFailed);
      // The window opens before the content loads, so that it answers
      // while the table of contents is read.
      std::unique_lock lock(shared_.mutex);
      shared_.settings = window_settings(s_);
      shared_.changed.notify_all();
      shared_.changed.wait(lock, [&] { return shared_.window_open || shared_.window_failed; });
      if (shared_.window_failed)
      {
         lock.unlock();
         return deinit(kExitFailed);
      }
      return std::nullopt;
   }

   // Ends a plug-in that has no content.
   std::optional<int> deinit(std::optional<int> status)
   {
      deinit_plugin(s_);
      commit_frame(s_, nullptr);
      return status;
   }

   uint32_t next_buttons()
   {
      std::lock_guard lock(shared_.mutex);
      if (!shared_.input.empty())
      {
         shared_.held = shared_.input.front();
         shared_.input.pop_front();
      }
      return shared_.held;
   }

   // What the desktop hears of the player: playing while audio comes,
   // paused while only pictures do.
   void finished_frame(bool had_audio, bool had_picture)
   {
      Mpris *mpris = nullptr;
      {
         std::lock_guard lock(shared_.mutex);
         shared_.frame_finished = true;
         shared_.last_finished = Clock::now();
         shared_.playing = had_audio;
         mpris = shared_.mpris;
      }
      if (mpris && (had_audio || had_picture))
         mpris->set_status(had_audio ? "Playing" : "Paused");
   }

   // The frames of one start of the plug-in. True when a new disc asks for
   // a fresh start.
   bool run_frames()
   {
      auto next_progress = Clock::now() + 1s;
      for (; s_.frame < s_.opts.frames && !s_.fault; s_.frame++)
      {
         if (quitting())
            return false;
         if (new_disc())
            return true;
         run_frame(s_, next_buttons());
         const bool had_audio = !s_.pending.audio.empty();
         const bool had_picture = s_.pending.picture_delivered;
         publish();
         finished_frame(had_audio, had_picture);
         s_.window->wake();
         if (!s_.opts.quiet && Clock::now() >= next_progress)
         {
            progress(s_, "");
            next_progress += 1s;
         }
         s_.window->end_frame(had_audio);
      }
      return false;
   }

   // Records the finished frame and hands its picture to the window.
   void publish()
   {
      const bool picture = s_.pending.picture_delivered;
      commit_frame(s_, s_.window);
      if (!picture)
         return;
      std::lock_guard lock(shared_.mutex);
      // The recorders keep their own copy (s_.last_frame); both are only
      // ever written on this thread.
      shared_.newest = s_.last_frame;
      shared_.newest_fresh = true;
   }

   // Waits, without the plug-in, for a disc to be put in; false when the
   // run ends first.
   bool wait_for_disc()
   {
      while (!quitting())
      {
         if (new_disc())
            return true;
         std::unique_lock lock(shared_.mutex);
         shared_.changed.wait_for(lock, 100ms, [&] { return shared_.quit; });
      }
      return false;
   }

   std::optional<int> run_sessions()
   {
      for (bool first = true;; first = false)
      {
         if (const auto failed = start(first))
            return failed;
         {
            std::lock_guard lock(shared_.mutex);
            shared_.frame_finished = false;
         }
         started_with_ = disc_generation();
         const auto failed = load_game(s_);
         commit_frame(s_, nullptr);
         if (failed)
         {
            deinit(std::nullopt);
            // An empty drive may hold a disc later; anything else ends the run.
            if (!drive_waits_for_disc())
               return failed;
            if (!wait_for_disc())
               return std::nullopt; // the person quit while waiting
            close_plugin(s_);
            continue;
         }
         s_.loaded = true;
         const bool again = run_frames();
         end_plugin(s_);
         commit_frame(s_, nullptr);
         if (!again)
            return std::nullopt;
         close_plugin(s_);
      }
   }

   // Whether the drive is there but empty, once the watcher has asked it
   // (it asks at once; a drive may take its command time-out to answer).
   bool drive_waits_for_disc()
   {
      const auto give_up = Clock::now() + kFirstReport;
      while (true)
      {
         {
            std::lock_guard lock(drive_.mutex);
            if (drive_.report && drive_.report->condition != DriveCondition::kUnknown)
               return drive_.report->condition == DriveCondition::kNoDisc;
         }
         if (Clock::now() > give_up || quitting())
            return false;
         std::this_thread::sleep_for(20ms);
      }
   }

   Session &s_;
   Shared &shared_;
   DriveSight &drive_;
   std::optional<uint64_t> started_with_;
};

// The note over the picture: why nothing plays, or that the drive is busy.
std::string note_for(const std::optional<DriveReport> &drive, int number, const Shared &shared,
                     Clock::time_point now)
{
   if (drive)
   {
      const std::string &device = drive->device;
      switch (drive->condition)
      {
      case DriveCondition::kNoDevice:
         return device + " does not exist";
      case DriveCondition::kNotCdDrive:
         return device + " is not a CD drive";
      case DriveCondition::kNoDisc:
         return "No disc in drive " + std::to_string(number) + " (" + device + ")";
      case DriveCondition::kNoAccess:
         return "No permission to use " + device;
      case DriveCondition::kDisc:
         if (drive->audio_tracks == 0u)
            return "The disc has no audio tracks";
         break;
      case DriveCondition::kUnknown:
         break;
      }
   }
   if (!shared.frame_finished || now - shared.last_finished > kStallNote)
      return kReadingNote;
   return "";
}

class WindowRun
{
public:
   explicit WindowRun(const Options &opts) : s_(opts) { s_.staged = true; }

   int run()
   {
      ActiveSession active(s_);
      g_session = &s_;
      if (const auto device = missing_device(s_.opts.content))
      {
         std::fprintf(stderr, "kovra-host: %s does not exist: there is no drive %c\n", device->c_str(),
                      device->back());
         return kExitFailed;
      }
      PluginThread body(s_, shared_, drive_);
      std::thread plugin([&] { body.run(); });

      const auto settings = wait_for_settings();
      if (!settings)
         return join_and_end(plugin);
      std::string why;
      window_ = WindowOutput::open(*settings, why);
      if (!window_)
      {
         std::fprintf(stderr,
                      "kovra-host: no display could be opened for --window (%s); --headless, or scripts/play "
                      "--headless, plays without one\n",
                      why.c_str());
         tell([&] { shared_.window_failed = true; });
         return join_and_end(plugin);
      }
      s_.window = window_.get();
      watch_drive();
      join_the_bus();
      tell([&] {
         shared_.window_open = true;
         shared_.mpris = mpris_.get();
      });

      const bool quit = loop(*settings);
      tell([&] { shared_.quit = true; });
      window_->stop_pacing();
      if (quit && !wait_done(kQuitGrace))
      {
         // Still in the drive: leave the call behind. The outputs keep every
         // finished frame; the process ends without waiting for the thread.
         const int status = end_run(false);
         std::fflush(nullptr);
         ::_exit(status);
      }
      plugin.join();
      const int status = end_run(!quit);
      {
         std::lock_guard lock(drive_.mutex);
         bus_ = nullptr;
      }
      mpris_.reset();
      watcher_.reset();
      window_.reset();
      return status;
   }

private:
   template <typename Change>
   void tell(Change &&change)
   {
      std::lock_guard lock(shared_.mutex);
      change();
      shared_.changed.notify_all();
   }

   std::optional<WindowSettings> wait_for_settings()
   {
      std::unique_lock lock(shared_.mutex);
      shared_.changed.wait(lock, [&] { return shared_.settings || shared_.done; });
      return shared_.settings;
   }

   bool wait_done(std::chrono::milliseconds grace)
   {
      std::unique_lock lock(shared_.mutex);
      return shared_.changed.wait_for(lock, grace, [&] { return shared_.done; });
   }

   int join_and_end(std::thread &plugin)
   {
      plugin.join();
      std::lock_guard lock(shared_.mutex);
      return shared_.early_exit.value_or(kExitFailed);
   }

   // Media keys and panels reach the player through the session bus,
   // whenever there is one.
   void join_the_bus()
   {
      MprisCommands commands;
      commands.press = [this](uint32_t buttons) { tell([&] { shared_.press(buttons); }); };
      commands.playing = [this] {
         std::lock_guard lock(shared_.mutex);
         return shared_.playing;
      };
      commands.quit = [this] { bus_quit_ = true; };
      commands.raise = [this] { bus_raise_ = true; };
      commands.set_volume = [this](unsigned percent) {
         window_->set_volume(percent);
         bus_volume_ = true;
      };
      commands.volume = [this] { return window_->volume(); };
      std::string why;
      mpris_ = Mpris::start(std::move(commands), why);
      {
         std::lock_guard lock(drive_.mutex);
         bus_ = mpris_.get();
         if (mpris_ && drive_.report)
            tell_the_bus(*mpris_, *drive_.report);
      }
      if (mpris_ && s_.opts.verbose)
         std::fprintf(stderr, "kovra-host: on the session bus as %s\n", mpris_->bus_name().c_str());
      else if (!mpris_ && (s_.opts.verbose || s_.opts.mpris))
         std::fprintf(stderr, "kovra-host: not on the session bus: %s\n", why.c_str());
   }

   static void tell_the_bus(Mpris &mpris, const DriveReport &report)
   {
      const int64_t microseconds =
         int64_t(report.disc_frames.value_or(0)) * 1000000 / cd_units::kFramesPerSecond;
      mpris.set_disc(report.audio_tracks.value_or(0), microseconds, report.text.title, report.text.performer);
   }

   void watch_drive()
   {
      const auto number = drive_number(s_.opts.content);
      if (!number)
         return;
      drive_number_ = *number;
      watcher_ = DriveWatcher::start(*number, [this](const DriveReport &report) {
         {
            std::lock_guard lock(drive_.mutex);
            drive_.report = report;
            if (Mpris *mpris = bus_.load())
               tell_the_bus(*mpris, report);
         }
         if (window_)
            window_->wake();
      });
   }

   // Until the person quits (true) or the plug-in's thread ends (false).
   bool loop(const WindowSettings &settings)
   {
      VideoFrame shown;
      std::optional<std::string> shown_note; // nothing before the first show
      while (true)
      {
         const WindowInput input = window_->wait_events(kWindowTick);
         if (input.volume_changed && mpris_)
            mpris_->volume_changed();
         if (input.volume_changed || bus_volume_.exchange(false))
            volume_shown_until_ = Clock::now() + kVolumeNote;
         if (bus_raise_.exchange(false))
            window_->raise();
         std::optional<DriveReport> drive;
         {
            std::lock_guard lock(drive_.mutex);
            drive = drive_.report;
         }
         if (drive)
            show_disc_text(drive->text, settings.title);
         bool fresh = false;
         std::string note;
         {
            std::lock_guard lock(shared_.mutex);
            shared_.input.insert(shared_.input.end(), input.masks.begin(), input.masks.end());
            if (input.quit || interrupted() || bus_quit_)
               return true;
            if (shared_.done)
               return false;
            if (shared_.newest_fresh)
            {
               std::swap(shown, shared_.newest);
               shared_.newest_fresh = false;
               fresh = true;
            }
            const auto now = Clock::now();
            note = now < volume_shown_until_ ? "Volume " + std::to_string(window_->volume()) + "%"
                                             : note_for(drive, drive_number_, shared_, now);
         }
         if (fresh || note != shown_note)
         {
            if (shown.pixels.empty())
               window_->show(nullptr, settings.width, settings.height, 0, note);
            else
               window_->show(shown.pixels.data(), shown.width, shown.height, size_t(shown.width) * 4, note);
            shown_note = note;
         }
      }
   }

   // The disc's own words: its CD-TEXT title and performer in the window's
   // title, and once in the terminal.
   void show_disc_text(const DiscText &text, const std::string &own_title)
   {
      if (text == shown_text_)
         return;
      shown_text_ = text;
      std::string words = text.title;
      if (!text.performer.empty())
         words += (words.empty() ? "" : " \u2014 ") + text.performer;
      window_->set_title(words.empty() ? own_title : words + " \u2014 Discara");
      if (!words.empty())
         std::fprintf(stderr, "kovra-host: the disc: %s\n", words.c_str());
   }

   // Finishes the outputs and says how the run went. drain: the run ended
   // by itself, so the sound queued so far is played to its end.
   int end_run(bool drain)
   {
      if (drain)
         window_->drain();
      close_outputs(s_);
      const WindowStats stats = window_->stats();
      std::lock_guard lock(shared_.mutex);
      if (shared_.early_exit)
         return *shared_.early_exit;
      return exit_status(s_, &stats);
   }

   Session s_;
   Shared shared_;
   DriveSight drive_;
   int drive_number_ = 0;
   std::unique_ptr<WindowOutput> window_;
   std::unique_ptr<DriveWatcher> watcher_;
   std::unique_ptr<Mpris> mpris_;
   std::atomic<Mpris *> bus_{nullptr}; // mpris_, for the watcher's thread
   std::atomic<bool> bus_quit_{false};
   std::atomic<bool> bus_raise_{false};
   std::atomic<bool> bus_volume_{false};
   Clock::time_point volume_shown_until_{};
   DiscText shown_text_;
};

} // namespace

int run_window_frontend(const Options &opts)
{
   WindowRun run(opts);
   return run.run();
}

} // namespace kovra_host
