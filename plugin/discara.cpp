// The player's frame loop. Each frame: act on a newly pressed button, read
// the next 1/60 s of the current track, hand it to the host, measure both
// channels and show where on the disc we are.

#include "discara.h"

#include <array>
#include <cstdio>

#include "cd_units.h"
#include "compat_strl.h"
#include "file_stream.h"
#include "status_screen.h"
#include "vfs_implementation_cdrom.h"

namespace {

// 1/60 s of 44100 Hz stereo, signed 16-bit little-endian, left first.
constexpr size_t kFramesPerVideoFrame = 735;
constexpr size_t kBytesPerVideoFrame = kFramesPerVideoFrame * 2 * sizeof(int16_t);
static_assert(kBytesPerVideoFrame == 2940);

// One frame's samples, interleaved left and right.
using sample_batch = std::array<int16_t, kFramesPerVideoFrame * 2>;

constexpr uint32_t kButtonB = 1u << KOVRA_DEVICE_ID_JOYPAD_B;
constexpr uint32_t kButtonUp = 1u << KOVRA_DEVICE_ID_JOYPAD_UP;
constexpr uint32_t kButtonDown = 1u << KOVRA_DEVICE_ID_JOYPAD_DOWN;
constexpr uint32_t kButtonLeft = 1u << KOVRA_DEVICE_ID_JOYPAD_LEFT;
constexpr uint32_t kButtonRight = 1u << KOVRA_DEVICE_ID_JOYPAD_RIGHT;

constexpr uint32_t kBarColor = 0xFFCCCCCC;
constexpr int kBarX = 5;
constexpr size_t kTrackEntries = sizeof(cdrom_toc::track) / sizeof(cdrom_track);

constexpr const char *kFooter = "Left/Right = Previous/Next, B = Pause";
constexpr const char *kNoAudio = "No audio tracks detected.\n";

int frame_width = 0;
int frame_height = 0;
filestream *file = nullptr;
uint32_t trigger_state_old = 0;
bool paused = false;
bool audio_tracks_detected = false;
uint8_t audio_track = 1;
uint8_t first_audio_track = 1;
uint64_t avg_left = 0;
uint64_t avg_right = 0;

void close_track()
{
   if (file)
      filestream_close(file);
   file = nullptr;
}

void open_track(const cdrom_toc &toc, uint8_t track)
{
   close_track();
   char path[512];
   (void)cd_units::format_track_path(path, toc.drive, track);
   file = filestream_open(path, KOVRA_VFS_FILE_ACCESS_READ, KOVRA_VFS_FILE_ACCESS_HINT_NONE);
}

// Stepping never looks at the audio flag: a data track in the way is
// played like audio, as the disc lays it out.
void step_next(const cdrom_toc &toc)
{
   audio_track = audio_track < toc.num_tracks ? uint8_t(audio_track + 1) : first_audio_track;
   open_track(toc, audio_track);
}

void step_previous(const cdrom_toc &toc)
{
   audio_track = first_audio_track < audio_track ? uint8_t(audio_track - 1) : toc.num_tracks;
   open_track(toc, audio_track);
}

void handle_buttons(const cdrom_toc &toc, uint32_t mask)
{
   const uint32_t pressed = mask & ~trigger_state_old;
   trigger_state_old = mask;

   // Only a single newly pressed button counts; chords do nothing.
   switch (pressed)
   {
   case kButtonB:
      paused = !paused;
      break;
   case kButtonUp:
   case kButtonDown:
   case kButtonLeft:
      step_previous(toc);
      break;
   case kButtonRight:
      step_next(toc);
      break;
   default:
      break;
   }
}

void find_first_audio_track(const cdrom_toc &toc)
{
   const size_t count = toc.num_tracks < kTrackEntries ? toc.num_tracks : kTrackEntries;
   for (size_t i = 0; i < count; i++)
   {
      if (toc.track[i].audio)
      {
         first_audio_track = uint8_t(i + 1);
         audio_tracks_detected = true;
         break;
      }
   }
   audio_track = first_audio_track;
   if (audio_tracks_detected)
      open_track(toc, first_audio_track);
}

uint64_t channel_average(const sample_batch &samples, size_t channel)
{
   uint64_t sum = 0;
   for (size_t i = channel; i < samples.size(); i += 2)
   {
      const int32_t v = samples[i];
      sum += uint64_t(v < 0 ? -v : v);
   }
   return sum / kFramesPerVideoFrame;
}

// Samples are little-endian on the disc; decoding them byte-wise keeps the
// player right on any host.
sample_batch decode_samples(const unsigned char *bytes)
{
   sample_batch samples{};
   for (size_t i = 0; i < samples.size(); i++)
      samples[i] = int16_t(uint16_t(bytes[2 * i] | (bytes[2 * i + 1] << 8)));
   return samples;
}

const cdrom_track *track_entry(const cdrom_toc &toc, uint8_t track)
{
   if (track == 0 || track > kTrackEntries)
      return nullptr;
   return &toc.track[track - 1];
}

void format_time(char (&out)[10], uint32_t frames)
{
   uint8_t min = 0, sec = 0, frame = 0;
   cdrom_lba_to_msf(frames, &min, &sec, &frame);
   std::snprintf(out, sizeof(out), "%02u:%02u", unsigned(min), unsigned(sec));
}

void paint_bar(uint32_t *pixels, int row, uint64_t average)
{
   if (!average || row < 0 || row >= frame_height)
      return;
   const double length = double(average) / (32768.0 / double(frame_width - 10));
   for (int i = 0; i < length && kBarX + i < frame_width; i++)
      pixels[size_t(row) * size_t(frame_width) + size_t(kBarX + i)] = kBarColor;
}

void present(uint32_t *pixels)
{
   if (video_cb && pixels)
      video_cb(pixels, unsigned(frame_width), unsigned(frame_height), size_t(frame_width) * 4);
}

void show_status(const cdrom_toc &toc, char (&message)[512])
{
   const cdrom_position *pos = kovra_vfs_file_get_cdrom_position(filestream_get_vfs_handle(file));
   const uint32_t sector = pos->cur_lba;

   // The position decides which track we are in: a track file may run on
   // into the next track's range of the disc.
   if (toc.num_tracks != 0 && pos->cur_track != 0)
   {
      const size_t count = toc.num_tracks < kTrackEntries ? toc.num_tracks : kTrackEntries;
      for (size_t i = 1; i < count; i++)
      {
         if (toc.track[i].lba > sector)
         {
            audio_track = uint8_t(i);
            break;
         }
      }
   }

   char elapsed[10], total[10];
   const cdrom_track *entry = track_entry(toc, audio_track);
   const uint32_t into_track = entry && sector >= entry->lba ? sector - entry->lba : 0;
   format_time(elapsed, into_track);
   format_time(total, entry ? entry->track_size : 0);

   char track_text[4], count_text[4];
   std::snprintf(track_text, sizeof(track_text), "%02u", unsigned(audio_track));
   std::snprintf(count_text, sizeof(count_text), "%02u", unsigned(toc.num_tracks));

   strlcpy_kovra__(message, "Track ", sizeof(message));
   strlcat_kovra__(message, track_text, sizeof(message));
   strlcat_kovra__(message, " of ", sizeof(message));
   strlcat_kovra__(message, count_text, sizeof(message));
   strlcat_kovra__(message, paused ? "\n\nPaused: " : "\n\nPlaying: ", sizeof(message));
   strlcat_kovra__(message, elapsed, sizeof(message));
   strlcat_kovra__(message, " / ", sizeof(message));
   strlcat_kovra__(message, total, sizeof(message));

   gui_set_message(message);
   gui_set_footer(kFooter);
   gui_draw();

   uint32_t *pixels = gui_get_framebuffer();
   if (pixels)
   {
      const int row = int(frame_height / 1.3);
      paint_bar(pixels, row, avg_left);
      paint_bar(pixels, row + 2, avg_right);
   }
   present(pixels);
}

void show_empty(char (&message)[512])
{
   strlcpy_kovra__(message, kNoAudio, sizeof(message));
   gui_set_message(message);
   gui_draw();
   present(gui_get_framebuffer());
}

} // namespace

void discara_init(int width, int height)
{
   frame_width = width;
   frame_height = height;
   gui_init(width, height, 4);
   gui_set_window_title("Audio Player");
}

void discara_free(void)
{
   close_track();
}

void discara_run_frame(uint32_t mask)
{
   const cdrom_toc &toc = *kovra_vfs_file_get_cdrom_toc();

   handle_buttons(toc, mask);

   if (!paused)
   {
      if (!file)
         find_first_audio_track(toc);

      if (file)
      {
         unsigned char buffer[kBytesPerVideoFrame] = {};
         const int64_t got = filestream_read(file, buffer, int64_t(sizeof(buffer)));

         if (audio_batch_cb && got != 0)
         {
            const auto samples = decode_samples(buffer);
            audio_batch_cb(samples.data(), kFramesPerVideoFrame);
            avg_left = channel_average(samples, 0);
            avg_right = channel_average(samples, 1);
         }

         // The end of a track: on to the next one. This frame shows nothing.
         if (filestream_eof(file))
         {
            // A track that fills its last batch exactly leaves the position
            // on the next track's first sector, which the status screen has
            // already counted as the next track; going on from there would
            // skip it. Go on from the track that ended.
            const cdrom_position *pos = kovra_vfs_file_get_cdrom_position(filestream_get_vfs_handle(file));
            if (pos->cur_track != 0)
               audio_track = pos->cur_track;
            step_next(toc);
            return;
         }
      }
   }

   char message[512] = {};
   if (file && audio_tracks_detected)
      show_status(toc, message);
   else
      show_empty(message);
}
