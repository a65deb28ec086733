// The disc in a virtual drive: its tracks as the lead-in TOC describes them
// and its raw 2352-byte frames, read from an image file with libcdio.
#ifndef DISCARA_VDRIVE_DISC_IMAGE_H
#define DISCARA_VDRIVE_DISC_IMAGE_H

#include "cd_sector.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace vdrive {

struct Track
{
   std::uint8_t number = 0;
   std::int32_t start = 0;   // LBA of INDEX 01 (00:02:00 is 0)
   std::uint8_t control = 0; // Q sub-channel CONTROL: 4 data, 2 copy permitted, 1 pre-emphasis
   std::uint8_t mode = 0;    // 0 audio, 1 or 2 data
   std::int32_t pregap = 0;  // LBA of INDEX 00, the start of the track's pause; `start` when it has none
   std::string isrc;         // 12 characters, or empty
   bool audio() const { return mode == 0; }
};

// One string of CD-TEXT: a pack type (80h title to 86h message, 8Eh UPC/EAN
// and ISRC) for the disc (track 0) or a track.
struct CdTextItem
{
   std::uint8_t type = 0;
   std::uint8_t track = 0;
   std::string text;
};

// Where a frame of the program area sits: its track (the one whose pause
// or programme holds it) and its index, 0 in the pause before INDEX 01.
struct Position
{
   const Track *track = nullptr;
   unsigned index = 1;
};

class Disc
{
public:
   virtual ~Disc() = default;

   std::vector<Track> tracks; // in track-number order, at least one
   std::int32_t leadout = 0;  // LBA of the lead-out, one past the last frame
   bool recordable = false;   // a CD-R: the drive reports ATIP data
   std::string catalog;       // media catalogue number, 13 digits, or empty
   std::vector<CdTextItem> cd_text;
   // Frames may come from what an earlier read took from the image file
   // beyond its frame, as from a drive's read-ahead buffer; off while the
   // Caching page's RCD bit asks for every frame from the medium.
   bool read_ahead = true;

   const Track &first() const { return tracks.front(); }
   const Track &last() const { return tracks.back(); }
   // The track holding `lba` as the TOC divides the disc (from one INDEX 01
   // to the next; frames before track 1's INDEX 01 are track 1's), or null
   // outside the program area.
   const Track *track_at(std::int32_t lba) const;
   // The track and index the sub-channel gives for `lba`; the track is null
   // outside the program area.
   Position position(std::int32_t lba) const;
   // Disc type byte of the A0h TOC point: 00h CD-DA or CD-ROM, 20h CD-ROM XA.
   std::uint8_t disc_type() const;

   // Fills `frame` with the raw frame at `lba` (0 <= lba < leadout).
   [[nodiscard]] virtual bool read_frame(std::int32_t lba, std::span<std::uint8_t, cd::kFrameSize> frame) = 0;
};

struct OpenResult
{
   std::unique_ptr<Disc> disc;
   std::string error; // why the image could not be read, when `disc` is null
};

// Opens a cue/bin, cdrdao toc or nrg image.
OpenResult open_disc_image(const std::string &path);

// A descriptor, closed with its owner.
struct Fd
{
   int fd = -1;
   explicit Fd(int f) : fd(f) {}
   Fd(const Fd &) = delete;
   Fd &operator=(const Fd &) = delete;
   ~Fd();
};

// Opens a file of an image (the image itself, a cue sheet's FILE) for
// reading. A FIFO or a device would hold the drive at the open or at the
// first read, so the open never waits and anything but a regular file is
// refused, as is a file that cannot be opened: null, with `error` naming
// the file and what it is.
[[nodiscard]] std::unique_ptr<Fd> open_image_file(const std::string &path, std::string &error);

// What an image file that is no regular file is ("a FIFO, not a disc image
// file"), or empty for a regular file and one that does not exist; for
// files that libcdio opens itself.
std::string special_file_error(const std::string &path);

// The most a cue sheet or toc file is read of: a sheet of 99 tracks with
// every CD-TEXT line is some kilobytes; anything much larger is no sheet.
inline constexpr std::size_t kMaxImageTextBytes = 16 << 20;

// Reads what is left of `file` into `text`, at most kMaxImageTextBytes;
// false with errno set when a read fails, EFBIG when there is more.
[[nodiscard]] bool read_whole_file(const Fd &file, std::string &text);

// Image formats carry no notion of a recordable disc, so the images written
// for this drive say it in a comment line among their first 200: "REM
// RECORDABLE" in a cue sheet, "// RECORDABLE" in a cdrdao toc file.
bool has_recordable_mark(std::istream &text);

} // namespace vdrive

#endif
