// The front end proper. The plug-in calls back through plain C function
// pointers, so the callbacks reach the one session of the process through
// a pointer in this file.

#include "frontend.h"

#include <dlfcn.h>

#include <pthread.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <exception>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <thread>

#include "audio_report.h"
#include "exit_status.h"
#include "media_output.h"
#include "mpris.h"
#include "plugin_library.h"
#include "session.h"
#include "window_output.h"

namespace kovra_host {

namespace {

using Clock = std::chrono::steady_clock;

Session *current = nullptr;

std::atomic<bool> interrupted_flag{false};

// How long an interrupted run may take to end by itself (after the frame in
// progress) before the outputs are finished without it.
constexpr auto kInterruptGrace = std::chrono::seconds(1);

void trace_line(const char *format, ...) __attribute__((format(printf, 1, 2)));

void trace_line(const char *format, ...)
{
   if (!current || current->opts.trace.empty())
      return;
   va_list args;
   va_start(args, format);
   if (current->staged)
   {
      va_list measure;
      va_copy(measure, args);
      const int length = std::vsnprintf(nullptr, 0, format, measure);
      va_end(measure);
      std::string &staged = current->pending.trace;
      const size_t at = staged.size();
      staged.resize(at + size_t(std::max(length, 0)) + 1);
      std::vsnprintf(staged.data() + at, size_t(std::max(length, 0)) + 1, format, args);
      staged.back() = '\n';
   }
   else
   {
      std::lock_guard lock(current->outputs_mutex);
      if (std::FILE *trace = current->trace.get())
      {
         std::vfprintf(trace, format, args);
         std::fputc('\n', trace);
      }
   }
   va_end(args);
}

void trace_call(const char *entry_point)
{
   trace_line("call %s", entry_point);
}

void fail_output(const std::string &what)
{
   std::fprintf(stderr, "kovra-host: %s\n", what.c_str());
   current->output_failed = true;
}

// A C++ exception must never unwind through the plug-in's C frames. Each
// callback runs its body through guarded(): an exception is reported, the
// run stops after the frame in progress, and the plug-in gets fallback.
void host_fault(const char *callback, const char *what) noexcept
{
   std::fprintf(stderr, "kovra-host: internal error in the %s callback (%s); stopping the run\n", callback,
                what);
   if (current)
      current->fault = true;
}

template <typename Result, typename Body>
Result guarded(const char *callback, Result fallback, Body &&body) noexcept
{
   try
   {
      return body();
   }
   catch (const std::exception &e)
   {
      host_fault(callback, e.what());
   }
   catch (...)
   {
      host_fault(callback, "unknown exception");
   }
   return fallback;
}

template <typename Body>
void guarded(const char *callback, Body &&body) noexcept
{
   guarded(callback, 0, [&] {
      body();
      return 0;
   });
}

// The log function handed to the plug-in.
void host_log(int level, const char *format, ...) __attribute__((format(printf, 2, 3)));

void host_log(int level, const char *format, ...)
{
   char text[4096];
   va_list args;
   va_start(args, format);
   std::vsnprintf(text, sizeof(text), format ? format : "", args);
   va_end(args);

   guarded("log", [&] {
      static constexpr const char *kLevels[] = {"debug", "info", "warn", "error"};
      std::string line(text);
      while (!line.empty() && line.back() == '\n')
         line.pop_back();
      std::fprintf(stderr, "[%s] %s\n", level >= 0 && level <= 3 ? kLevels[level] : "log", line.c_str());
      if (current && current->loaded && !line.empty())
         current->frame_log = line;

      std::string escaped;
      for (char c : line)
         escaped += c == '\n' ? std::string("\\n") : std::string(1, c);
      trace_line("log %s", escaped.c_str());
   });
}

bool handle_environment(unsigned cmd, void *data)
{
   Session &s = *current;
   if (!data)
      return false;
   switch (cmd)
   {
   case KOVRA_ENVIRONMENT_GET_BASE_DIRECTORY:
      *static_cast<const char **>(data) = s.base_directory.c_str();
      return true;
   case KOVRA_ENVIRONMENT_SET_PIXEL_FORMAT:
      // Screenshots and the frame copy are written for 32-bit pixels only.
      if (*static_cast<const int *>(data) != KOVRA_PIXEL_FORMAT_XRGB8888)
         return false;
      s.pixel_format = KOVRA_PIXEL_FORMAT_XRGB8888;
      return true;
   case KOVRA_ENVIRONMENT_SET_INPUT_DESCRIPTORS:
      return true; // the buttons come from the command line
   case KOVRA_ENVIRONMENT_SET_CONTROLLER_INFO:
   {
      const auto *port0 = static_cast<const kovra_controller_info *>(data);
      if (port0->types && port0->num_types > 0)
         s.controller = port0->types[0].id;
      return true;
   }
   case KOVRA_ENVIRONMENT_GET_SETTINGS_CHANGED:
      *static_cast<bool *>(data) = false; // a host without settings menus
      return true;
   case KOVRA_ENVIRONMENT_SET_RUNS_WITHOUT_CONTENT:
      return true;
   case KOVRA_ENVIRONMENT_GET_LOG_INTERFACE:
      static_cast<kovra_log_callback *>(data)->log = host_log;
      return true;
   default:
      return false;
   }
}

bool environment(unsigned cmd, void *data)
{
   const bool result = guarded("environment", false, [&] { return handle_environment(cmd, data); });
   trace_line("env %u %d", cmd, result ? 1 : 0);
   return result;
}

// Whether the host must keep a copy of this frame's picture: for the
// screenshot at exit, or for a frame screenshot still to come (a frame
// without a picture shows the previous one again). The window uploads the
// plug-in's pixels itself and the trace records only sizes, so neither
// needs one.
bool picture_needed(const Session &s)
{
   return s.exit_shot || (!s.frame_shots.empty() && s.frame_shots.rbegin()->first >= s.frame);
}

void take_frame_shots()
{
   Session &s = *current;
   auto [first, last] = s.frame_shots.equal_range(s.frame);
   for (auto it = first; it != last; ++it)
   {
      std::string why;
      if (!write_png(it->second, s.last_frame, why))
         fail_output("cannot write " + it->second + ": " + why);
   }
   if (first != last)
      s.frames_shot.insert(s.frame);
}

void video_refresh(const void *data, unsigned width, unsigned height, size_t pitch)
{
   trace_line("video %u %u %zu", width, height, pitch);
   guarded("video", [&] {
      Session &s = *current;
      s.video_frames++;
      // Null data means "show the previous frame again".
      const bool picture =
         data && s.pixel_format == KOVRA_PIXEL_FORMAT_XRGB8888 && pitch >= size_t(width) * 4;
      if (s.staged)
      {
         // The window shows every picture it can; it is copied now and
         // recorded when the frame is finished.
         const bool shown = picture && width <= kLargestPictureSide && height <= kLargestPictureSide;
         if (shown)
            s.pending.picture.assign(data, width, height, pitch);
         s.pending.picture_delivered = s.pending.picture_delivered || shown;
         s.pending.video_called = true;
         return;
      }
      std::lock_guard lock(s.outputs_mutex);
      if (s.outputs_closed)
         return;
      if (picture)
      {
         if (picture_needed(s))
            s.last_frame.assign(data, width, height, pitch);
         s.have_frame = true;
      }
      if (s.have_frame)
         take_frame_shots();
   });
}

void write_wav(Session &s, const int16_t *data, size_t frames)
{
   if (s.wav.is_open() && !s.wav.write(data, frames))
   {
      fail_output("cannot write " + s.opts.wav);
      s.wav.close();
   }
}

void record_audio(const int16_t *data, size_t frames)
{
   Session &s = *current;
   s.audio_frames += frames;
   if (s.staged)
      s.pending.audio.insert(s.pending.audio.end(), data, data + frames * 2);
   else
   {
      std::lock_guard lock(s.outputs_mutex);
      if (!s.outputs_closed)
         write_wav(s, data, frames);
   }
}

void audio_sample(int16_t left, int16_t right)
{
   trace_line("audio 1");
   guarded("audio sample", [&] {
      const int16_t frame[2] = {left, right};
      record_audio(frame, 1);
   });
}

size_t audio_batch(const int16_t *data, size_t frames)
{
   trace_line("audio %zu", frames);
   guarded("audio batch", [&] {
      if (data)
         record_audio(data, frames);
   });
   return frames;
}

void input_poll()
{
   trace_line("poll");
}

int16_t input_state(unsigned port, unsigned device, unsigned index, unsigned id)
{
   trace_line("state %u %u %u %u", port, device, index, id);
   if (port != 0 || device != KOVRA_DEVICE_JOYPAD || index != 0 || id >= 32)
      return 0;
   return (current->buttons >> id) & 1 ? 1 : 0;
}

uint32_t buttons_in(const Options &opts, uint64_t frame)
{
   uint32_t mask = 0;
   for (const ButtonSpan &span : opts.input)
      if (frame >= span.first && frame <= span.last)
         mask |= span.buttons;
   return mask;
}

std::string directory_of(const std::string &path)
{
   char *full = realpath(path.c_str(), nullptr);
   std::string dir = full ? full : path;
   std::free(full);
   const auto slash = dir.rfind('/');
   return slash == std::string::npos ? std::string(".")
          : slash == 0               ? std::string("/")
                                     : dir.substr(0, slash);
}

[[nodiscard]] bool open_trace(Session &s)
{
   if (s.opts.trace.empty() || s.trace)
      return true;
   s.trace.reset(std::fopen(s.opts.trace.c_str(), "w"));
   if (!s.trace)
   {
      std::perror(("kovra-host: cannot create " + s.opts.trace).c_str());
      return false;
   }
   return true;
}

// What a path names when it is there but no regular file ("a directory",
// "a FIFO, not a file"); empty for a file or nothing at all. The null
// device reads as an empty file and is taken as one.
std::string what_is_not_a_file(const std::string &path)
{
   struct stat st;
   if (::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode))
      return "";
   if (S_ISCHR(st.st_mode) && st.st_rdev == makedev(1, 3))
      return "";
   if (S_ISDIR(st.st_mode))
      return "a directory";
   if (S_ISFIFO(st.st_mode))
      return "a FIFO, not a file";
   if (S_ISSOCK(st.st_mode))
      return "a socket, not a file";
   if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
      return "a device, not a file";
   return "not a file";
}

// Loads the content the way the plug-in asks for it: by path, or read
// into memory for plug-ins that want the data.
[[nodiscard]] bool load_content(Session &s, std::vector<char> &data)
{
   kovra_content_info content{};
   content.path = s.opts.content.c_str();
   if (!s.info.needs_full_path)
   {
      std::ifstream in(s.opts.content, std::ios::binary);
      if (!in)
      {
         std::fprintf(stderr, "kovra-host: cannot read %s\n", s.opts.content.c_str());
         return false;
      }
      data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      content.data = data.data();
      content.size = data.size();
   }
   trace_call("kovra_load_game");
   return s.plugin.api.load_game(&content);
}

// A run without a single audio frame says why; with --require-audio it
// fails.
void check_audio(Session &s)
{
   if (!s.loaded || s.audio_frames > 0)
      return;
   SilentRun run;
   run.content = s.opts.content;
   run.drives = s.opts.drives;
   if (run.drives.empty())
      if (const char *setting = std::getenv("VDRIVE"))
         run.drives = drives_of_setting(setting);
   run.last_log = s.frame_log;
   run.frames = s.frame;
   std::fprintf(stderr, "kovra-host: no audio was delivered: %s\n", no_audio_reason(run).c_str());
   s.audio_required_and_missing = s.opts.require_audio;
}

void window_summary(const WindowStats &w)
{
   const double frames = double(std::max<uint64_t>(w.frames, 1));
   const double fps = w.seconds > 0 ? double(w.frames - 1) / w.seconds : 0;
   std::fprintf(stderr, "window: %llu frames in %.2f s, %.2f fps; ",
                static_cast<unsigned long long>(w.frames), w.seconds, fps);
   if (w.sound)
      std::fprintf(stderr,
                   "audio queue %.1f to %.1f ms when a frame ended, %llu underrun%s, %.2f s without sound; ",
                   w.queue_min_ms, w.queue_max_ms, static_cast<unsigned long long>(w.underruns),
                   w.underruns == 1 ? "" : "s", w.silence_seconds);
   if (w.late_device)
      std::fprintf(stderr,
                   "the audio device is slower than the clock, %.2f s of audio it could not take dropped; ",
                   w.dropped_seconds);
   if (!w.sound && !w.late_device)
      std::fprintf(stderr, "no sound; ");
   std::fprintf(stderr,
                "window path %.1f us a frame, %llu pictures sent to the display, events handled at most %.1f "
                "ms apart\n",
                w.host_seconds * 1e6 / frames, static_cast<unsigned long long>(w.presents),
                w.longest_event_gap_ms);
}

// Headless, on the session bus when asked (--mpris): its presses, one
// mask a frame, and what it is told of the player.
class HeadlessBus
{
public:
   explicit HeadlessBus(const Options &opts)
   {
      if (!opts.mpris)
         return;
      MprisCommands commands;
      commands.press = [this](uint32_t buttons) {
         std::lock_guard lock(mutex_);
         input_.push_back(buttons);
         input_.push_back(0);
      };
      commands.playing = [this] { return playing_.load(); };
      commands.quit = [this] { quit_ = true; };
      std::string why;
      mpris_ = Mpris::start(std::move(commands), why);
      if (!mpris_)
         std::fprintf(stderr, "kovra-host: not on the session bus: %s\n", why.c_str());
      else if (opts.verbose)
         std::fprintf(stderr, "kovra-host: on the session bus as %s\n", mpris_->bus_name().c_str());
   }

   uint32_t next_buttons()
   {
      if (!mpris_)
         return 0; // no bus, nothing to take: the frame loop stays as it was
      std::lock_guard lock(mutex_);
      if (input_.empty())
         return 0;
      const uint32_t buttons = input_.front();
      input_.pop_front();
      return buttons;
   }

   void finished(bool had_audio, bool had_picture)
   {
      if (!mpris_)
         return;
      playing_ = had_audio;
      if (had_audio || had_picture)
         mpris_->set_status(had_audio ? "Playing" : "Paused");
   }

   bool quit() const { return quit_; }

private:
   std::unique_ptr<Mpris> mpris_;
   std::mutex mutex_;
   std::deque<uint32_t> input_;
   std::atomic<bool> playing_{false};
   std::atomic<bool> quit_{false};
};

// Runs the frames until the count is reached, an interrupt arrives or the
// host failed inside a callback.
void run_loop(Session &s)
{
   HeadlessBus bus(s.opts);
   const auto period =
      std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / s.fps));
   const auto start = Clock::now();
   auto next_progress = start + std::chrono::seconds(1);
   s.loaded = true;
   for (s.frame = 0; s.frame < s.opts.frames && !interrupted() && !s.fault; s.frame++)
   {
      if (s.opts.realtime)
         std::this_thread::sleep_until(start + period * int64_t(s.frame));
      if (bus.quit())
         break;
      const uint64_t audio = s.audio_frames;
      const uint64_t video = s.video_frames;
      run_frame(s, bus.next_buttons());
      bus.finished(s.audio_frames != audio, s.video_frames != video);
      if (!s.opts.quiet && Clock::now() >= next_progress)
      {
         progress(s, "");
         next_progress += std::chrono::seconds(1);
      }
   }
}

} // namespace

void StagedFrame::clear()
{
   trace.clear();
   audio.clear();
   picture_delivered = false;
   video_called = false;
}

// SIGINT and SIGTERM are blocked in every thread of the run and taken by
// one thread of their own, so that they are heard wherever the plug-in is:
// the run ends after the frame in progress, and when that frame does not
// end (a read retried in the drive, a load that waits for it), the outputs
// are finished without it and the process ends.
ActiveSession::ActiveSession(Session &s) : session_(s)
{
   current = &s;
   sigset_t signals;
   sigemptyset(&signals);
   sigaddset(&signals, SIGINT);
   sigaddset(&signals, SIGTERM);
   pthread_sigmask(SIG_BLOCK, &signals, &old_mask_);
   watcher_ = std::thread([this, signals] {
      int signal = 0;
      while (sigwait(&signals, &signal) == 0)
      {
         std::unique_lock lock(mutex_);
         if (ended_)
            return;
         interrupted_flag = true;
         if (ending_.wait_for(lock, kInterruptGrace, [&] { return ended_; }))
            return;
         lock.unlock();
         std::fprintf(
            stderr,
            "kovra-host: interrupted in frame %llu, which the plug-in did not finish; the outputs keep "
            "what came before it\n",
            static_cast<unsigned long long>(session_.frame));
         close_outputs(session_);
         std::fflush(nullptr);
         ::_exit(kExitInterrupted);
      }
   });
}

ActiveSession::~ActiveSession()
{
   {
      std::lock_guard lock(mutex_);
      ended_ = true;
   }
   ending_.notify_all();
   // Wakes the watcher if it waits for a signal still.
   pthread_kill(watcher_.native_handle(), SIGTERM);
   watcher_.join();
   pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
   current = nullptr;
}

bool interrupted()
{
   return interrupted_flag;
}

void progress(const Session &s, const char *prefix)
{
   std::fprintf(stderr, "%sframe %llu, %.2f s, %llu audio frames, %llu video frames\n", prefix,
                static_cast<unsigned long long>(s.frame), double(s.frame) / s.fps,
                static_cast<unsigned long long>(s.audio_frames),
                static_cast<unsigned long long>(s.video_frames));
}

std::optional<int> open_plugin(Session &s)
{
   std::vector<std::string> errors;
   if (!load_plugin(s.opts.plugin, s.plugin, errors))
   {
      for (const std::string &e : errors)
         std::fprintf(stderr, "kovra-host: %s\n", e.c_str());
      return kExitFailed;
   }
   const PluginApi &api = s.plugin.api;
   if (!open_trace(s))
      return kExitFailed;
   trace_call("kovra_api_version");
   const unsigned version = api.api_version();
   if (version != KOVRA_API_VERSION)
   {
      std::fprintf(stderr, "kovra-host: %s speaks interface version %u, this host version %d\n",
                   s.opts.plugin.c_str(), version, KOVRA_API_VERSION);
      return kExitFailed;
   }
   s.base_directory = directory_of(s.opts.plugin);
   s.frame_shots.clear();
   for (const ScreenshotRequest &shot : s.opts.screenshots)
      if (shot.frame)
         s.frame_shots.emplace(*shot.frame, shot.path);
      else
         s.exit_shot = true;

   trace_call("kovra_set_environment");
   api.set_environment(environment);
   trace_call("kovra_set_video_refresh");
   api.set_video_refresh(video_refresh);
   trace_call("kovra_set_audio_sample");
   api.set_audio_sample(audio_sample);
   trace_call("kovra_set_audio_sample_batch");
   api.set_audio_sample_batch(audio_batch);
   trace_call("kovra_set_input_poll");
   api.set_input_poll(input_poll);
   trace_call("kovra_set_input_state");
   api.set_input_state(input_state);
   return std::nullopt;
}

void init_plugin(Session &s)
{
   const PluginApi &api = s.plugin.api;
   trace_call("kovra_init");
   api.init();
   s.info = {};
   trace_call("kovra_get_system_info");
   api.get_system_info(&s.info);
   s.av = {};
   trace_call("kovra_get_system_av_info");
   api.get_system_av_info(&s.av);
   s.fps = s.av.timing.fps > 0 ? s.av.timing.fps : 60.0;
}

bool open_wav(Session &s)
{
   if (s.opts.wav.empty())
      return true;
   std::string why;
   const double sample_rate = s.av.timing.sample_rate;
   const int rate = sample_rate > 0 && sample_rate < INT_MAX ? int(sample_rate + 0.5) : 44100;
   if (!s.wav.open(s.opts.wav, rate, why))
   {
      std::fprintf(stderr, "kovra-host: cannot create %s: %s\n", s.opts.wav.c_str(), why.c_str());
      return false;
   }
   return true;
}

std::optional<int> load_game(Session &s)
{
   // Content is a file: a directory a plug-in may read as an empty file,
   // and a FIFO or a device would hold the load until someone writes to
   // it. Paths of a scheme ("cdrom://") are the plug-in's to resolve.
   const std::string not_a_file =
      s.opts.content.find("://") == std::string::npos ? what_is_not_a_file(s.opts.content) : "";
   std::vector<char> content_data;
   if (!not_a_file.empty() || !load_content(s, content_data) || s.fault)
   {
      std::string why = not_a_file.empty() ? "" : ": it is " + not_a_file;
      if (const auto device = missing_device(s.opts.content))
         why = ": " + *device + " does not exist";
      std::fprintf(stderr, "kovra-host: %s could not load %s%s\n",
                   s.info.library_name ? s.info.library_name : s.opts.plugin.c_str(), s.opts.content.c_str(),
                   why.c_str());
      return kExitFailed;
   }

   // Plug the controller the plug-in asked for into port 0, as a person
   // choosing it in a menu would.
   if (s.controller != KOVRA_DEVICE_NONE)
   {
      trace_call("kovra_set_controller_port_device");
      s.plugin.api.set_controller_port_device(0, s.controller);
   }
   return std::nullopt;
}

void run_frame(Session &s, uint32_t more_buttons)
{
   s.buttons = buttons_in(s.opts, s.frame) | more_buttons;
   trace_call("kovra_run");
   s.plugin.api.run();
}

void deinit_plugin(Session &s)
{
   trace_call("kovra_deinit");
   s.plugin.api.deinit();
}

void end_plugin(Session &s)
{
   trace_call("kovra_unload_game");
   s.plugin.api.unload_game();
   deinit_plugin(s);
}

void close_plugin(Session &s)
{
   if (s.plugin.handle)
      dlclose(s.plugin.handle);
   s.plugin = {};
}

void commit_frame(Session &s, WindowOutput *window)
{
   std::lock_guard lock(s.outputs_mutex);
   StagedFrame &f = s.pending;
   if (!s.outputs_closed)
   {
      if (s.trace && !f.trace.empty())
         std::fwrite(f.trace.data(), 1, f.trace.size(), s.trace.get());
      if (!f.audio.empty())
      {
         write_wav(s, f.audio.data(), f.audio.size() / 2);
         if (window)
            window->queue_audio(f.audio.data(), f.audio.size() / 2);
      }
      if (f.picture_delivered)
      {
         // The old picture's memory serves the next frame.
         std::swap(s.last_frame, f.picture);
         s.have_frame = true;
      }
      if (f.video_called && s.have_frame)
         take_frame_shots();
   }
   f.clear();
}

void close_outputs(Session &s)
{
   std::lock_guard lock(s.outputs_mutex);
   if (s.outputs_closed)
      return;
   s.outputs_closed = true;
   for (const ScreenshotRequest &shot : s.opts.screenshots)
   {
      std::string why;
      if (shot.frame)
      {
         if (!s.frames_shot.count(*shot.frame))
            fail_output("no video frame was delivered in frame " + std::to_string(*shot.frame) + " for " +
                        shot.path);
      }
      else if (!s.have_frame)
         fail_output("no video frame was delivered for " + shot.path);
      else if (!write_png(shot.path, s.last_frame, why))
         fail_output("cannot write " + shot.path + ": " + why);
   }
   if (!s.wav.close())
      fail_output("cannot finish " + s.opts.wav);
   if (s.trace && std::fclose(s.trace.release()) != 0)
      fail_output("cannot finish " + s.opts.trace);
}

int exit_status(Session &s, const WindowStats *window)
{
   check_audio(s);
   if (!s.opts.quiet)
   {
      progress(s, "done: ");
      if (window)
         window_summary(*window);
   }
   if (s.fault)
      return kExitFailed;
   if (interrupted())
   {
      if (s.opts.frames == kFramesUntilClosed)
         std::fprintf(stderr, "kovra-host: interrupted after %llu frames\n",
                      static_cast<unsigned long long>(s.frame));
      else
         std::fprintf(stderr, "kovra-host: interrupted after %llu of %llu frames\n",
                      static_cast<unsigned long long>(s.frame),
                      static_cast<unsigned long long>(s.opts.frames));
      return kExitInterrupted;
   }
   return s.output_failed || s.audio_required_and_missing ? kExitFailed : kExitOk;
}

int run_frontend(const Options &opts)
{
   if (opts.window)
      return run_window_frontend(opts);
   Session s(opts);
   ActiveSession active(s);
   if (const auto failed = open_plugin(s))
      return *failed;
   {
      // kovra_deinit however the run ends, once kovra_init was called. The
      // library stays mapped: buffers the plug-in keeps for its lifetime
      // then go with the process, not before it.
      init_plugin(s);
      struct Deinit
      {
         Session &s;
         bool unload = false;
         ~Deinit() { unload ? end_plugin(s) : deinit_plugin(s); }
      } deinit{s};
      if (s.fault || !open_wav(s))
         return kExitFailed;
      if (const auto failed = load_game(s))
         return *failed;
      run_loop(s);
      deinit.unload = true;
   }
   close_outputs(s);
   return exit_status(s, nullptr);
}

} // namespace kovra_host
