#ifndef KOVRA_HOST_SESSION_H
#define KOVRA_HOST_SESSION_H

// One run of the front end: the plug-in, its callbacks' state and the
// recorders. The plug-in calls back through plain C function pointers, so
// the callbacks reach the one session of the process through a pointer.
//
// Headless runs use it from one thread, frame by frame. In window mode the
// plug-in runs on a thread of its own and what a frame delivers is staged
// until the frame is finished; only then is it recorded and handed to the
// window, so that a run ended while a frame is stuck in the drive keeps
// every finished frame and nothing of the unfinished one.

#include <signal.h>

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "media_output.h"
#include "options.h"
#include "plugin_library.h"

namespace kovra_host {

class WindowOutput;
struct WindowStats;

struct FileCloser
{
   void operator()(std::FILE *file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// What the frame in progress delivered (window mode).
struct StagedFrame
{
   std::string trace;          // its trace lines, each ending in a newline
   std::vector<int16_t> audio; // its audio, interleaved stereo
   VideoFrame picture;         // its picture, when it delivered one
   bool picture_delivered = false;
   bool video_called = false; // with a picture or without (the last one again)

   void clear();
};

struct Session
{
   explicit Session(const Options &o) : opts(o) {}

   const Options &opts;
   PluginLibrary plugin;
   kovra_system_info info{};
   kovra_system_av_info av{};

   File trace;
   WavWriter wav;
   WindowOutput *window = nullptr; // with --window, owned by the window thread
   bool output_failed = false;
   bool fault = false;  // the host failed inside a callback; the run stops
   bool loaded = false; // the content loaded and frames ran
   bool audio_required_and_missing = false;
   std::string frame_log; // the last line the plug-in logged while frames ran

   std::string base_directory;
   int pixel_format = KOVRA_PIXEL_FORMAT_0RGB1555; // the interface's default
   unsigned controller = KOVRA_DEVICE_NONE;        // first type the plug-in offers for port 0
   double fps = 60.0;

   uint64_t frame = 0;        // the frame being run
   uint32_t buttons = 0;      // joypad bitmask held in this frame
   uint64_t audio_frames = 0; // stereo frames delivered so far
   uint64_t video_frames = 0; // video calls so far
   VideoFrame last_frame;     // the last picture, copied only while a screenshot needs it
   bool have_frame = false;   // a picture was delivered
   bool exit_shot = false;    // a screenshot of the last picture is due at exit
   std::multimap<uint64_t, std::string> frame_shots; // frame -> PNG path
   std::set<uint64_t> frames_shot;                   // frames whose pictures were written

   // Window mode.
   bool staged = false;
   StagedFrame pending;
   // Held while the recorders are written; closing them from the window
   // thread takes it too.
   std::mutex outputs_mutex;
   bool outputs_closed = false;
};

// The session the callbacks see, for as long as it lives; SIGINT and
// SIGTERM end its run after the frame in progress, or, when the plug-in
// does not finish that frame within a second, at once with the outputs
// finished up to it.
class ActiveSession
{
public:
   explicit ActiveSession(Session &s);
   ~ActiveSession();
   ActiveSession(const ActiveSession &) = delete;
   ActiveSession &operator=(const ActiveSession &) = delete;

private:
   Session &session_;
   sigset_t old_mask_;
   std::mutex mutex_;
   std::condition_variable ending_;
   bool ended_ = false;
   std::thread watcher_;
};

// Whether SIGINT or SIGTERM came.
bool interrupted();

// Opens the plug-in library (and, the first time, the trace), checks the
// interface version and hands over the callbacks. An exit status when the
// run cannot go on.
[[nodiscard]] std::optional<int> open_plugin(Session &s);
// kovra_init, then what the plug-in is (s.info, s.av, s.fps).
void init_plugin(Session &s);
// Opens the WAV file at the plug-in's sample rate; false when it cannot.
[[nodiscard]] bool open_wav(Session &s);
// Hands the content over and plugs in the controller. An exit status when
// it does not load.
[[nodiscard]] std::optional<int> load_game(Session &s);
// One frame with these joypad buttons besides the scripted ones.
void run_frame(Session &s, uint32_t more_buttons);
// kovra_deinit, for a plug-in without content.
void deinit_plugin(Session &s);
// kovra_unload_game and kovra_deinit.
void end_plugin(Session &s);
// Closes the library, so that the next open_plugin starts it afresh.
void close_plugin(Session &s);
// Window mode: records what the frame in progress delivered. Its audio
// goes to the window too when it is given.
void commit_frame(Session &s, WindowOutput *window);
// Writes the screenshots due at exit and finishes the WAV file and the
// trace; later frames record nothing. Once only; any thread.
void close_outputs(Session &s);
// Says how the run ended (progress, the window's figures, the no-audio
// reason) and gives the exit status; after close_outputs.
int exit_status(Session &s, const WindowStats *window);
// The progress line, with a prefix ("done: ").
void progress(const Session &s, const char *prefix);

} // namespace kovra_host

#endif
