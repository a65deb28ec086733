// The player's frame loop. Each frame: act on a newly pressed button, read
// the next 1/60 s of the current track, hand it to the host, measure both
// channels and show where on the disc we are.
//
// A failed read can hold the host for many seconds (the transport retries),
// so the player never lets one follow another blindly: after a failed read
// it asks the drive whether a disc is there before it reads again, and a
// frame never costs more than one call of the command transport. While the
// drive is empty, or after every track of the disc has failed in turn, it
// reads nothing for a while and says why on the screen every frame.

#include "discara.h"

#include <array>
#include <bit>
#include <cstdio>
#include <cstring>

#include "cd_units.h"
#include "cdrom.h"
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
using SampleBatch = std::array<int16_t, kFramesPerVideoFrame * 2>;

constexpr uint32_t kButtonB = 1u << KOVRA_DEVICE_ID_JOYPAD_B;
constexpr uint32_t kButtonUp = 1u << KOVRA_DEVICE_ID_JOYPAD_UP;
constexpr uint32_t kButtonDown = 1u << KOVRA_DEVICE_ID_JOYPAD_DOWN;
constexpr uint32_t kButtonLeft = 1u << KOVRA_DEVICE_ID_JOYPAD_LEFT;
constexpr uint32_t kButtonRight = 1u << KOVRA_DEVICE_ID_JOYPAD_RIGHT;

// The level bars: one pixel high, the left channel's on the row at
// 1/1.3 of the frame height (184 of 240), the right channel's two rows
// below. Full scale (an average of 32768) spans the frame less a 5-pixel
// margin on each side.
constexpr uint32_t kBarColor = 0xFFCCCCCC;
constexpr int kBarX = 5;
constexpr int kBarMargins = 2 * kBarX;
constexpr double kBarRowDivisor = 1.3;
constexpr int kRightBarRowOffset = 2;
constexpr double kBarFullScale = 32768.0;

constexpr size_t kTrackEntries = sizeof(cdrom_toc::track) / sizeof(cdrom_track);

// The message and track path buffers; the status texts' pieces.
constexpr size_t kMessageSize = 512;
constexpr size_t kPathSize = 512;
constexpr size_t kNumberTextSize = 4;
constexpr size_t kTimeTextSize = 10;

constexpr const char *kFooter = "Left/Right = Previous/Next, B = Pause";
constexpr const char *kNoAudio = "No audio tracks detected.\n";
constexpr const char *kNoDisc = "No disc in the drive.";
constexpr const char *kUnreadable = "The disc cannot be read.";

// How long the player leaves an empty drive, or a disc it could not read,
// alone before it asks the drive again: a second of play.
constexpr unsigned kWaitFrames = 60;

using MessageBuffer = char[kMessageSize];
using TimeText = char[kTimeTextSize];

// What the player does with the drive in its next unpaused frame.
enum class DriveState
{
   kReading,     // read the track
   kTestMedium,  // a read failed: ask whether a disc is there, read nothing
   kNoMedium,    // the drive is empty: ask again every kWaitFrames frames
   kWaitToRetry, // every track failed in turn: wait kWaitFrames frames or a button
};

// Everything the player keeps from frame to frame. One instance lives as
// long as the library.
struct PlayerState
{
   int frame_width = 0;
   int frame_height = 0;
   filestream *file = nullptr;     // the open track stream, owned here
   uint32_t trigger_state_old = 0; // the previous frame's joypad bitmask
   bool paused = false;
   bool audio_tracks_detected = false; // never cleared once set
   uint8_t audio_track = 1;            // 1-based
   uint8_t first_audio_track = 1;
   uint64_t avg_left = 0; // average absolute sample of the last batch
   uint64_t avg_right = 0;

   DriveState drive_state = DriveState::kReading;
   unsigned failed_reads = 0; // tracks failed or empty since the last good read
   unsigned wait_frames = 0;  // unpaused frames spent in kNoMedium or kWaitToRetry
   bool unreadable = false;   // a whole round of tracks failed; cleared by a good read
};

PlayerState player;

void close_track()
{
   if (player.file)
      filestream_close(player.file);
   player.file = nullptr;
}

void open_track(const cdrom_toc &toc, uint8_t track)
{
   close_track();
   char path[kPathSize];
   (void)cd_units::format_track_path(path, toc.drive, track);
   player.file = filestream_open(path, KOVRA_VFS_FILE_ACCESS_READ, KOVRA_VFS_FILE_ACCESS_HINT_NONE);
}

// Stepping never looks at the audio flag: a data track in the way is
// played like audio, as the disc lays it out.
void step_next(const cdrom_toc &toc)
{
   player.audio_track =
      player.audio_track < toc.num_tracks ? uint8_t(player.audio_track + 1) : player.first_audio_track;
   open_track(toc, player.audio_track);
}

void step_previous(const cdrom_toc &toc)
{
   player.audio_track =
      player.first_audio_track < player.audio_track ? uint8_t(player.audio_track - 1) : toc.num_tracks;
   open_track(toc, player.audio_track);
}

// Acts on the buttons newly pressed in mask and gives them.
uint32_t handle_buttons(const cdrom_toc &toc, uint32_t mask)
{
   const uint32_t pressed = mask & ~player.trigger_state_old;
   player.trigger_state_old = mask;

   // Only a single newly pressed button counts; chords do nothing.
   switch (pressed)
   {
   case kButtonB:
      player.paused = !player.paused;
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
   return pressed;
}

void find_first_audio_track(const cdrom_toc &toc)
{
   const size_t count = toc.num_tracks < kTrackEntries ? toc.num_tracks : kTrackEntries;
   for (size_t i = 0; i < count; i++)
   {
      if (toc.track[i].audio)
      {
         player.first_audio_track = uint8_t(i + 1);
         player.audio_tracks_detected = true;
         break;
      }
   }
   player.audio_track = player.first_audio_track;
   if (player.audio_tracks_detected)
      open_track(toc, player.first_audio_track);
}

// The tracks the player passes through before it is back where it began:
// from the first audio track to the last track of the disc.
unsigned tracks_in_round(const cdrom_toc &toc)
{
   if (toc.num_tracks < player.first_audio_track)
      return 1;
   return unsigned(toc.num_tracks - player.first_audio_track) + 1;
}

// Every track failed in turn: leave the drive alone for a while, and say
// so until a read succeeds.
void wait_to_retry()
{
   if (!player.unreadable)
      log_cb(KOVRA_LOG_INFO, "%s\n", kUnreadable);
   player.failed_reads = 0;
   player.wait_frames = 0;
   player.unreadable = true;
   player.drive_state = DriveState::kWaitToRetry;
}

// The media test: one command, which the transport never retries.
void test_medium(const cdrom_toc &toc)
{
   player.wait_frames = 0;
   if (!cdrom_is_media_inserted(filestream_get_vfs_handle(player.file)))
   {
      if (player.drive_state != DriveState::kNoMedium)
         log_cb(KOVRA_LOG_INFO, "%s\n", kNoDisc);
      player.drive_state = DriveState::kNoMedium;
      return;
   }
   if (player.drive_state == DriveState::kNoMedium)
   {
      // A disc is back: play it from the start.
      player.failed_reads = 0;
      player.unreadable = false;
      player.audio_track = player.first_audio_track;
      open_track(toc, player.audio_track);
   }
   else if (player.failed_reads >= tracks_in_round(toc))
   {
      wait_to_retry();
      return;
   }
   player.drive_state = DriveState::kReading;
}

// This frame's one call of the command transport: true when it is to be the
// read, false when the frame reads nothing (it may have made the media test).
[[nodiscard]] bool may_read(const cdrom_toc &toc)
{
   switch (player.drive_state)
   {
   case DriveState::kReading:
      return true;
   case DriveState::kNoMedium:
   case DriveState::kWaitToRetry:
      if (++player.wait_frames < kWaitFrames)
         return false;
      break;
   case DriveState::kTestMedium:
      break;
   }
   test_medium(toc);
   return false;
}

// At the end of a read that came up short: the drive failed the read, or
// the track ended; an empty track (one whose size the drive did not tell)
// ends at once, having given nothing.
void note_short_read(const cdrom_toc &toc)
{
   const int64_t at = filestream_tell(player.file);
   if (at < filestream_get_size(player.file))
   {
      player.failed_reads++;
      player.drive_state = DriveState::kTestMedium;
   }
   else if (at == 0 && ++player.failed_reads >= tracks_in_round(toc))
   {
      wait_to_retry();
   }
}

struct ChannelAverages
{
   uint64_t left;
   uint64_t right;
};

// Average absolute sample of each channel, in one pass.
ChannelAverages channel_averages(const SampleBatch &samples)
{
   // Sixteen running sums, even ones left and odd ones right: a loop the
   // compiler turns into wide adds. 735 frames of at most 32768 fit in 32
   // bits.
   constexpr size_t kLanes = 16;
   static_assert(kLanes % 2 == 0 && kFramesPerVideoFrame * 32768 <= UINT32_MAX);
   std::array<uint32_t, kLanes> lanes{};
   size_t i = 0;
   for (; i + kLanes <= samples.size(); i += kLanes)
      for (size_t k = 0; k < kLanes; k++)
      {
         const int32_t v = samples[i + k];
         lanes[k] += uint32_t(v < 0 ? -v : v);
      }
   for (size_t k = 0; i < samples.size(); i++, k++)
   {
      const int32_t v = samples[i];
      lanes[k] += uint32_t(v < 0 ? -v : v);
   }
   uint64_t sums[2] = {0, 0};
   for (size_t k = 0; k < kLanes; k++)
      sums[k % 2] += lanes[k];
   return {sums[0] / kFramesPerVideoFrame, sums[1] / kFramesPerVideoFrame};
}

// Samples are little-endian on the disc; on a big-endian host they are
// decoded byte-wise.
SampleBatch decode_samples(const unsigned char *bytes)
{
   SampleBatch samples;
   if constexpr (std::endian::native == std::endian::little)
      std::memcpy(samples.data(), bytes, sizeof samples);
   else
      for (size_t i = 0; i < samples.size(); i++)
         samples[i] = int16_t(uint16_t(bytes[2 * i] | (bytes[2 * i + 1] << 8)));
   return samples;
}

// What "%02u" prints, without the cost of printf: at least two digits.
// A byte's three digits fit a number text, "255:59" a time text.
static_assert(kNumberTextSize >= 4 && kTimeTextSize >= 7);
char *two_digits(char *out, unsigned value)
{
   char digits[10];
   size_t n = 0;
   do
   {
      digits[n++] = char('0' + value % 10);
      value /= 10;
   } while (value != 0);
   if (n == 1)
      digits[n++] = '0';
   while (n != 0)
      *out++ = digits[--n];
   return out;
}

const cdrom_track *track_entry(const cdrom_toc &toc, uint8_t track)
{
   if (track == 0 || track > kTrackEntries)
      return nullptr;
   return &toc.track[track - 1];
}

// The position decides which track we are in: a track file may run on into
// the next track's range of the disc.
void follow_position(const cdrom_toc &toc, const cdrom_position &pos)
{
   if (toc.num_tracks == 0 || pos.cur_track == 0)
      return;
   const size_t count = toc.num_tracks < kTrackEntries ? toc.num_tracks : kTrackEntries;
   for (size_t i = 1; i < count; i++)
   {
      if (toc.track[i].lba > pos.cur_lba)
      {
         player.audio_track = uint8_t(i);
         return;
      }
   }
}

// Minutes and seconds only; minutes run past 59.
void format_time(TimeText &out, uint32_t frames)
{
   uint8_t min = 0, sec = 0, frame = 0;
   cdrom_lba_to_msf(frames, &min, &sec, &frame);
   // A byte each: "255:59" and its terminator fit.
   char *end = two_digits(out, min);
   *end++ = ':';
   *two_digits(end, sec) = '\0';
}

// "Track 03 of 12\n\nPlaying: 01:05 / 04:30" for the current track at
// sector.
void compose_status_text(MessageBuffer &message, const cdrom_toc &toc, uint32_t sector)
{
   const cdrom_track *entry = track_entry(toc, player.audio_track);
   const uint32_t into_track = entry && sector >= entry->lba ? sector - entry->lba : 0;
   TimeText elapsed, total;
   format_time(elapsed, into_track);
   format_time(total, entry ? entry->track_size : 0);

   char track_text[kNumberTextSize], count_text[kNumberTextSize];
   // Track numbers are bytes: at most three digits.
   *two_digits(track_text, player.audio_track) = '\0';
   *two_digits(count_text, toc.num_tracks) = '\0';

   strlcpy_kovra__(message, "Track ", sizeof(message));
   strlcat_kovra__(message, track_text, sizeof(message));
   strlcat_kovra__(message, " of ", sizeof(message));
   strlcat_kovra__(message, count_text, sizeof(message));
   strlcat_kovra__(message, player.paused ? "\n\nPaused: " : "\n\nPlaying: ", sizeof(message));
   strlcat_kovra__(message, elapsed, sizeof(message));
   strlcat_kovra__(message, " / ", sizeof(message));
   strlcat_kovra__(message, total, sizeof(message));
}

void paint_bar(uint32_t *pixels, int row, uint64_t average)
{
   if (!average || row < 0 || row >= player.frame_height)
      return;
   const double length = double(average) / (kBarFullScale / double(player.frame_width - kBarMargins));
   for (int i = 0; i < length && kBarX + i < player.frame_width; i++)
      pixels[size_t(row) * size_t(player.frame_width) + size_t(kBarX + i)] = kBarColor;
}

void paint_bars(uint32_t *pixels)
{
   if (!pixels)
      return;
   const int row = int(player.frame_height / kBarRowDivisor);
   paint_bar(pixels, row, player.avg_left);
   paint_bar(pixels, row + kRightBarRowOffset, player.avg_right);
}

void present(uint32_t *pixels)
{
   if (video_cb && pixels)
      video_cb(pixels, unsigned(player.frame_width), unsigned(player.frame_height),
               size_t(player.frame_width) * 4);
}

void show_status(const cdrom_toc &toc, MessageBuffer &message)
{
   const cdrom_position &pos = *kovra_vfs_file_get_cdrom_position(filestream_get_vfs_handle(player.file));
   follow_position(toc, pos);
   compose_status_text(message, toc, pos.cur_lba);

   gui_set_message(message);
   gui_set_footer(kFooter);
   gui_draw();

   uint32_t *pixels = gui_get_framebuffer();
   paint_bars(pixels);
   present(pixels);
}

// The empty screen and the drive's notices: the text alone, no bars, the
// footer as it was.
void show_notice(MessageBuffer &message, const char *text)
{
   strlcpy_kovra__(message, text, sizeof(message));
   gui_set_message(message);
   gui_draw();
   present(gui_get_framebuffer());
}

} // namespace

void discara_init(int width, int height)
{
   player.frame_width = width;
   player.frame_height = height;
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

   const uint32_t pressed = handle_buttons(toc, mask);
   if (pressed && player.drive_state == DriveState::kWaitToRetry)
      player.drive_state = DriveState::kTestMedium;

   if (!player.paused)
   {
      if (!player.file)
         find_first_audio_track(toc);

      if (player.file && may_read(toc))
      {
         unsigned char buffer[kBytesPerVideoFrame] = {};
         const int64_t got = filestream_read(player.file, buffer, int64_t(sizeof(buffer)));

         if (got > 0)
         {
            player.failed_reads = 0;
            player.unreadable = false;
         }

         if (audio_batch_cb && got != 0)
         {
            const auto samples = decode_samples(buffer);
            audio_batch_cb(samples.data(), kFramesPerVideoFrame);
            const ChannelAverages averages = channel_averages(samples);
            player.avg_left = averages.left;
            player.avg_right = averages.right;
         }

         // The end of a track, or a read the drive failed: on to the next
         // track. This frame shows nothing, unless the disc is known to be
         // unreadable, which the screen then says every frame.
         if (filestream_eof(player.file))
         {
            note_short_read(toc);
            // A track that fills its last batch exactly leaves the position
            // on the next track's first sector, which the status screen has
            // already counted as the next track; going on from there would
            // skip it. Go on from the track that ended.
            const cdrom_position *pos =
               kovra_vfs_file_get_cdrom_position(filestream_get_vfs_handle(player.file));
            if (pos->cur_track != 0)
               player.audio_track = pos->cur_track;
            step_next(toc);
            if (!player.unreadable)
               return;
         }
      }
   }

   MessageBuffer message = {};
   if (player.drive_state == DriveState::kNoMedium)
      show_notice(message, kNoDisc);
   else if (player.unreadable)
      show_notice(message, kUnreadable);
   else if (player.file && player.audio_tracks_detected)
      show_status(toc, message);
   else
      show_notice(message, kNoAudio);
}
