/*
 * Opens disc images and answers where a frame lies on the disc. open_disc_image hands cue sheets
 * to open_cue_image and reads toc and nrg files through libcdio, checking the track order and
 * lead-out that the lookups rely on. The resulting disc owns the libcdio handle and reads its raw
 * frames through it. While libcdio opens an image, two guards change state that belongs to the
 * whole process, the log handler and the working directory, and put it back on return.
 */
#include "disc_image.h"

#include "cue_image.h"

#include <cdio/cdio.h>
#include <cdio/cdtext.h>
#include <cdio/logging.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <string_view>

namespace vdrive {

// Takes the last track whose INDEX 01 is at or before `lba`, which works because the tracks are in
// ascending order. The result points into `tracks`, so it lasts while that vector is unchanged.
const Track *Disc::track_at(std::int32_t lba) const
{
   if (lba < 0 || lba >= leadout)
      return nullptr;
   const Track *found = &tracks.front();
   for (const Track &t : tracks)
   {
      if (t.start > lba)
         break;
      found = &t;
   }
   return found;
}

// Divides the disc by pause starts rather than INDEX 01. With track 2's pregap at 1000 and its
// start at 1150, frame 1100 gives track 2, index 0 here, while track_at still gives track 1.
Position Disc::position(std::int32_t lba) const
{
   if (lba < 0 || lba >= leadout)
      return {};
   const Track *found = &tracks.front();
   for (const Track &t : tracks)
   {
      if (t.pregap > lba)
         break;
      found = &t;
   }
   return {found, lba < found->start ? 0u : 1u};
}

// One mode 2 track is enough to make the whole disc CD-ROM XA.
std::uint8_t Disc::disc_type() const
{
   const bool xa = std::any_of(tracks.begin(), tracks.end(), [](const Track &t) { return t.mode == 2; });
   return xa ? 0x20 : 0x00;
}

namespace {

// libcdio reports every oddity of an image on standard error; the drive
// reports an unreadable image once, in its own words.
void quiet_log(cdio_log_level_t, const char *) {}

// The handler is global to libcdio, so messages from other threads using it are silenced too while
// this object lives.
class LogSilencer
{
public:
   LogSilencer() : previous_(cdio_log_set_handler(quiet_log)) {}
   ~LogSilencer() { cdio_log_set_handler(previous_); }
   LogSilencer(const LogSilencer &) = delete;
   LogSilencer &operator=(const LogSilencer &) = delete;

private:
   cdio_log_handler_t previous_;
};

// libcdio resolves the file names inside a toc or nrg image against the
// working directory, not the image's own; so the image is opened from its
// directory, which is restored right after.
class WorkingDirectory
{
public:
   explicit WorkingDirectory(const std::string &image) : name_(image)
   {
      // For "images/disc.toc" this changes to "images/" and leaves the name "disc.toc". A name
      // without a slash needs no change of directory.
      const auto slash = image.find_last_of('/');
      if (slash == std::string::npos)
         return;
      // The present directory is held open as the way back. If it can't be opened, chdir isn't
      // tried and the full name stays in use.
      saved_ = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (saved_ >= 0 && ::chdir(image.substr(0, slash + 1).c_str()) == 0)
      {
         name_ = image.substr(slash + 1);
      }
      else if (saved_ >= 0)
      {
         ::close(saved_);
         // -1 tells the destructor that the directory wasn't changed, so there is nothing to
         // restore.
         saved_ = -1;
      }
   }
   // The image's name as seen from the working directory now.
   const char *name() const { return name_.c_str(); }
   ~WorkingDirectory()
   {
      if (saved_ < 0)
         return;
      // Goes back through the descriptor rather than a path, so it works even if the old directory
      // was renamed meanwhile.
      [[maybe_unused]] int ignored = ::fchdir(saved_);
      ::close(saved_);
   }
   WorkingDirectory(const WorkingDirectory &) = delete;
   WorkingDirectory &operator=(const WorkingDirectory &) = delete;

private:
   std::string name_;
   int saved_ = -1;
};

struct CdioCloser
{
   void operator()(CdIo_t *cdio) const { cdio_destroy(cdio); }
};
using CdioPtr = std::unique_ptr<CdIo_t, CdioCloser>;

// Image formats carry no notion of a recordable disc, so the images written
// for this drive say it in a comment line: "REM RECORDABLE" in a cue sheet,
// "// RECORDABLE" in a cdrdao toc file.
bool has_recordable_mark(const std::string &path)
{
   // Looks at the first 200 lines, with blanks and a carriage return trimmed, so sheets with DOS
   // line ends match as well. The mark must fill the line and its case counts. A file that can't
   // be opened has no lines and so no mark.
   std::ifstream in(path);
   std::string line;
   for (int n = 0; n < 200 && std::getline(in, line); ++n)
   {
      std::string_view text(line);
      while (!text.empty() && (text.back() == '\r' || text.back() == ' ' || text.back() == '\t'))
         text.remove_suffix(1);
      while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
         text.remove_prefix(1);
      if (text == "REM RECORDABLE" || text == "// RECORDABLE")
         return true;
   }
   return false;
}

class CdioDisc final : public Disc
{
public:
   explicit CdioDisc(CdioPtr cdio) : cdio_(std::move(cdio)) {}

   bool read_frame(std::int32_t lba, std::span<std::uint8_t, cd::kFrameSize> frame) override
   {
      // Guards the range here, so `leadout` has to be set before the first read; at its initial 0
      // every frame is refused.
      if (lba < 0 || lba >= leadout)
         return false;
      // libcdio's sector numbers start at 00:02:00 as the LBAs here do, so there is no 150-frame
      // shift. The audio call is used for data tracks too because it delivers the raw 2352 bytes.
      return cdio_read_audio_sectors(cdio_.get(), frame.data(), lba, 1) == DRIVER_OP_SUCCESS;
   }

private:
   CdioPtr cdio_;
};

// Sorts libcdio's track formats into the mode of a Track: 0 audio, 1 or 2 data. A plain data track
// counts as mode 2 when libcdio flags it green.
std::uint8_t data_mode(CdIo_t *cdio, track_t t)
{
   switch (cdio_get_track_format(cdio, t))
   {
   case TRACK_FORMAT_AUDIO:
      return 0;
   case TRACK_FORMAT_DATA:
      return cdio_get_track_green(cdio, t) ? 2 : 1;
   default:
      return 2; // XA, CD-i and PSX tracks are all mode 2
   }
}

// libcdio's CD-TEXT fields and the pack types they are stored in; the
// UPC/EAN is the disc's entry of the ISRC packs.
struct CdTextField
{
   cdtext_field_t field;
   std::uint8_t type;
};
constexpr CdTextField kCdTextFields[] = {
   {CDTEXT_FIELD_TITLE, 0x80},    {CDTEXT_FIELD_PERFORMER, 0x81}, {CDTEXT_FIELD_SONGWRITER, 0x82},
   {CDTEXT_FIELD_COMPOSER, 0x83}, {CDTEXT_FIELD_ARRANGER, 0x84},  {CDTEXT_FIELD_MESSAGE, 0x85},
   {CDTEXT_FIELD_UPC_EAN, 0x8E},  {CDTEXT_FIELD_ISRC, 0x8E},
};

// `ext` must be given in lower case, since just the path's characters are lowered: "DISC.CUE"
// matches ".cue".
bool has_extension(const std::string &path, std::string_view ext)
{
   if (path.size() < ext.size())
      return false;
   return std::equal(ext.begin(), ext.end(), path.end() - static_cast<std::ptrdiff_t>(ext.size()),
                     [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

} // namespace

OpenResult open_disc_image(const std::string &path)
{
   if (has_extension(path, ".cue"))
   {
      OpenResult result = open_cue_image(path);
      if (result.disc)
         result.disc->recordable = has_recordable_mark(path);
      return result;
   }
   // Made before the directory guard, so it is destroyed after it.
   LogSilencer silencer;
   WorkingDirectory in_image_directory(path);
   const char *name = in_image_directory.name();
   CdioPtr cdio;
   if (cdio_is_tocfile(name))
   {
      cdio.reset(cdio_open_cdrdao(name));
   }
   else if (cdio_is_nrg(name))
   {
      cdio.reset(cdio_open_nrg(name));
   }
   else
   {
      return {nullptr, "not a cue sheet, cdrdao toc file or nrg image"};
   }
   if (!cdio)
      return {nullptr, "libcdio cannot read it"};

   // A plain pointer to the handle, which stays good after the move below because the disc then
   // owns the same handle.
   CdIo_t *image = cdio.get();
   const track_t first = cdio_get_first_track_num(image);
   const track_t count = cdio_get_num_tracks(image);
   // Track numbers end at 99: first 1 with 99 tracks passes, first 2 with 99 would reach 100 and
   // is refused. The sum is done in int, so it can't wrap in the 8-bit track_t.
   if (first == CDIO_INVALID_TRACK || count == CDIO_INVALID_TRACK || count == 0 || first + count - 1 > 99)
      return {nullptr, "it holds no tracks"};

   auto disc = std::make_unique<CdioDisc>(std::move(cdio));
   for (track_t t = first; t < first + count; ++t)
   {
      Track track;
      track.number = t;
      track.start = cdio_get_track_lsn(image, t);
      track.mode = data_mode(image, t);
      if (track.mode != 0)
      {
         track.control = 0x4;
      }
      else
      {
         // Pre-emphasis and four channels are audio flags; the copy bit below applies to data
         // tracks as well.
         if (cdio_get_track_preemphasis(image, t) == CDIO_TRACK_FLAG_TRUE)
            track.control |= 0x1;
         if (cdio_get_track_channels(image, t) == 4)
            track.control |= 0x8;
      }
      if (cdio_get_track_copy_permit(image, t) == CDIO_TRACK_FLAG_TRUE)
         track.control |= 0x2;
      const lsn_t pregap = cdio_get_track_pregap_lsn(image, t);
      // A pregap counts if it lies from 0 up to just before the start. For a start of 1150, 1000
      // is kept, while -150, 1150 or an invalid value becomes 1150, which means no pause.
      track.pregap = pregap != CDIO_INVALID_LSN && pregap >= 0 && pregap < track.start ? pregap : track.start;
      // libcdio allocates this string, so it is copied and then freed; the catalogue number
      // further down is handled the same way.
      if (char *isrc = cdio_get_track_isrc(image, t))
      {
         track.isrc = isrc;
         cdio_free(isrc);
      }
      // Starts must rise strictly, since track_at and position stop at the first track beyond the
      // frame.
      if (track.start == CDIO_INVALID_LSN ||
          (!disc->tracks.empty() && track.start <= disc->tracks.back().start))
         return {nullptr, "its tracks are out of order"};
      disc->tracks.push_back(track);
   }
   disc->leadout = cdio_get_track_lsn(image, CDIO_CDROM_LEADOUT_TRACK);
   // The lead-out must lie past the last start, which leaves each track at least one frame for the
   // test read below.
   if (disc->leadout == CDIO_INVALID_LSN || disc->leadout <= disc->tracks.back().start)
      return {nullptr, "its lead-out is missing"};
   disc->recordable = has_recordable_mark(path);
   if (char *mcn = cdio_get_mcn(image))
   {
      disc->catalog = mcn;
      cdio_free(mcn);
   }
   // The CD-TEXT object still belongs to libcdio, unlike the strings above, so it isn't freed
   // here.
   if (const cdtext_t *text = cdio_get_cdtext(image))
   {
      for (const auto &[field, type] : kCdTextFields)
         for (track_t t = 0; t <= disc->tracks.back().number; ++t)
         {
            if ((t != 0 && t < first) || (field == CDTEXT_FIELD_UPC_EAN) != (t == 0))
               continue;
            // Fields that are absent or blank produce no item.
            const char *value = cdtext_get_const(text, field, t);
            if (value && *value)
               disc->cd_text.push_back({type, static_cast<std::uint8_t>(t), value});
         }
   }
   // libcdio opens the data files on first use; touch every track while
   // their relative names still resolve.
   std::array<std::uint8_t, cd::kFrameSize> frame{};
   for (const Track &t : disc->tracks)
      if (!disc->read_frame(t.start, frame))
         return {nullptr, "the data of track " + std::to_string(t.number) + " cannot be read"};
   return {std::move(disc), {}};
}

} // namespace vdrive
