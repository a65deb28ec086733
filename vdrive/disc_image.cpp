/*
 * Opens a disc image and presents it as a list of tracks with readable frames. open_disc_image
 * passes cue sheets to another reader; any other image must first prove to be a regular file, and
 * is scanned for the recordable mark and, if a toc, for the files it names, before libcdio opens
 * it. The track details are then copied into a CdioDisc, which keeps the libcdio handle for later
 * reads. During this the log handler and the working directory, both process-wide, are changed and
 * then put back. A failure gives a null disc and a message.
 */
#include "disc_image.h"

#include "cue_image.h"

#include <cdio/cdio.h>
#include <cdio/cdtext.h>
#include <cdio/logging.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string_view>

namespace vdrive {

// Picks the last track that starts at or before lba, so a pregap counts with the track before it,
// and frames ahead of the first start count with the first track. Needs the tracks in ascending
// order, and at least one of them if leadout is above 0.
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

// Here a track begins at its pregap, unlike in track_at. If track 2 has pregap 1000 and start
// 1150, frame 1100 is track 2, index 0, and frame 1150 is index 1, while track_at(1100) still
// gives track 1. A frame outside the disc gives an empty Position.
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

// A single mode 2 track makes the whole disc 0x20; audio, mode 1 and mixtures of the two give
// 0x00.
std::uint8_t Disc::disc_type() const
{
   const bool xa = std::any_of(tracks.begin(), tracks.end(), [](const Track &t) { return t.mode == 2; });
   return xa ? 0x20 : 0x00;
}

// The object owns its descriptor; a negative one means there is nothing to close.
Fd::~Fd()
{
   if (fd >= 0)
      ::close(fd);
}

namespace {

struct FileKind
{
   mode_t type; // S_IFMT bits
   std::string_view name;
};
// These are values of one field, not separate bits: S_IFBLK contains the bits of S_IFDIR and
// S_IFCHR. A mode must therefore be masked with S_IFMT and compared for equality.
constexpr FileKind kFileKinds[] = {
   {S_IFIFO, "a FIFO"},         {S_IFDIR, "a directory"}, {S_IFCHR, "a character device"},
   {S_IFBLK, "a block device"}, {S_IFSOCK, "a socket"},
};

std::string not_an_image_file(const std::string &path, mode_t mode)
{
   std::string_view kind = "not a regular file";
   for (const FileKind &k : kFileKinds)
      if ((mode & S_IFMT) == k.type)
         kind = k.name;
   return "'" + path + "' is " + std::string(kind) + ", not a disc image file";
}

} // namespace

// An empty result means no objection. That includes a path that cannot be examined, which is left
// for the later open to report.
std::string special_file_error(const std::string &path)
{
   struct stat st
   {};
   if (::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode))
      return {};
   return not_an_image_file(path, st.st_mode);
}

std::unique_ptr<Fd> open_image_file(const std::string &path, std::string &error)
{
   // Opening a FIFO for reading waits for a writer, and a device may wait
   // for whatever it needs; without waiting, fstat then says what was
   // opened, whatever the path names by now.
   const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
   if (fd < 0)
   {
      // Saved first, because the stat call in special_file_error may overwrite errno.
      const int open_error = errno;
      error = special_file_error(path); // a socket, which no open() opens
      if (error.empty())
         error = "cannot open '" + path + "': " + std::strerror(open_error);
      return nullptr;
   }
   // From here on the Fd closes the descriptor on each early return.
   auto file = std::make_unique<Fd>(fd);
   struct stat st
   {};
   if (::fstat(fd, &st) != 0)
   {
      error = "cannot read '" + path + "': " + std::strerror(errno);
      return nullptr;
   }
   if (!S_ISREG(st.st_mode))
   {
      error = not_an_image_file(path, st.st_mode);
      return nullptr;
   }
   // Reads of a regular file never wait; the flag goes all the same, so
   // that the descriptor is the plain one every other reader expects.
   const int flags = ::fcntl(fd, F_GETFL);
   if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
   {
      error = "cannot read '" + path + "': " + std::strerror(errno);
      return nullptr;
   }
   return file;
}

// Reads from the current offset to the end. On false, errno holds the reason and text may hold the
// part read so far.
bool read_whole_file(const Fd &file, std::string &text)
{
   text.clear();
   std::array<char, 65536> chunk;
   for (;;)
   {
      const ssize_t got = ::read(file.fd, chunk.data(), chunk.size());
      if (got < 0 && errno == EINTR)
         continue;
      if (got < 0)
         return false;
      if (got == 0)
         return true;
      // text never grows past the limit, so the subtraction cannot wrap. A file of exactly
      // kMaxImageTextBytes is still accepted.
      if (static_cast<std::size_t>(got) > kMaxImageTextBytes - text.size())
      {
         errno = EFBIG;
         return false;
      }
      text.append(chunk.data(), static_cast<std::size_t>(got));
   }
}

// Looks at the first 200 lines at most. Apart from surrounding blanks and a carriage return the
// mark must be the whole line, in capitals: an indented "// RECORDABLE" counts, "REM RECORDABLE
// DISC" does not.
bool has_recordable_mark(std::istream &in)
{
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

namespace {

// libcdio reports every oddity of an image on standard error; the drive
// reports an unreadable image once, in its own words.
void quiet_log(cdio_log_level_t, const char *) {}

// libcdio has one handler for the whole process, so the previous one is kept for the destructor to
// restore. A copy would restore it a second time.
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
      const auto slash = image.find_last_of('/');
      if (slash == std::string::npos)
         return;
      // Holds the old directory open for fchdir to return to. saved_ is 0 or more only while the
      // change is in force; if the change fails, name_ stays the full path, which still resolves
      // from where we are.
      saved_ = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (saved_ >= 0 && ::chdir(image.substr(0, slash + 1).c_str()) == 0)
      {
         name_ = image.substr(slash + 1);
      }
      else if (saved_ >= 0)
      {
         ::close(saved_);
         saved_ = -1;
      }
   }
   // The image's name as seen from the working directory now.
   const char *name() const { return name_.c_str(); }
   ~WorkingDirectory()
   {
      if (saved_ < 0)
         return;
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

// The handle lives as long as the disc, since read_frame goes back to the image for each frame.
class CdioDisc final : public Disc
{
public:
   explicit CdioDisc(CdioPtr cdio) : cdio_(std::move(cdio)) {}

   bool read_frame(std::int32_t lba, std::span<std::uint8_t, cd::kFrameSize> frame) override
   {
      if (lba < 0 || lba >= leadout)
         return false;
      return cdio_read_audio_sectors(cdio_.get(), frame.data(), lba, 1) == DRIVER_OP_SUCCESS;
   }

private:
   CdioPtr cdio_;
};

// 0 means audio, any other result is the data mode. For libcdio's plain data format, the green
// flag decides between 1 and 2.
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

// Only path is lowered, so ext must be given in lower case: ".cue" matches DISC.CUE. Without a
// dot, "toc" matches any name ending in those letters.
bool has_extension(const std::string &path, std::string_view ext)
{
   if (path.size() < ext.size())
      return false;
   return std::equal(ext.begin(), ext.end(), path.end() - static_cast<std::ptrdiff_t>(ext.size()),
                     [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

// The files a cdrdao toc file takes its tracks from: the quoted name after
// FILE, AUDIOFILE or DATAFILE, outside comments.
std::vector<std::string> toc_data_files(std::string_view text)
{
   std::vector<std::string> names;
   // The last bare word, which decides whether the next quoted string is a file name. A string or
   // comment clears it, so in TITLE "FILE" "x" neither string is taken.
   std::string_view previous;
   std::size_t at = 0;
   while (at < text.size())
   {
      const char c = text[at];
      if (c == '/' && at + 1 < text.size() && text[at + 1] == '/')
      {
         // With no newline left this is npos, which ends the loop.
         at = text.find('\n', at);
         previous = {};
         continue;
      }
      if (std::isspace(static_cast<unsigned char>(c)))
      {
         ++at;
         continue;
      }
      if (c == '"')
      {
         const std::size_t end = text.find('"', at + 1);
         // A string that is never closed runs to the end of the text.
         const std::string_view quoted =
            text.substr(at + 1, end == std::string_view::npos ? end : end - at - 1);
         if (!quoted.empty() && (previous == "FILE" || previous == "AUDIOFILE" || previous == "DATAFILE"))
            names.emplace_back(quoted);
         previous = {};
         at = end == std::string_view::npos ? text.size() : end + 1;
         continue;
      }
      std::size_t end = at;
      // A word ends at a quote too, so a name directly after FILE, with no blank between, is still
      // found.
      while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end])) && text[end] != '"')
         ++end;
      previous = text.substr(at, end - at);
      at = end;
   }
   return names;
}

} // namespace

OpenResult open_disc_image(const std::string &path)
{
   if (has_extension(path, ".cue"))
      return open_cue_image(path);
   std::string error;
   const std::unique_ptr<Fd> file = open_image_file(path, error);
   if (!file)
      return {nullptr, error};
   bool recordable = false;
   // libcdio takes a name ending in "toc" for a toc file, and opens the
   // files it names by their names: they are looked at here first.
   if (has_extension(path, "toc"))
   {
      std::string text;
      if (!read_whole_file(*file, text))
         return {nullptr, "cannot read '" + path + "': " + std::strerror(errno)};
      const auto slash = path.find_last_of('/');
      const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
      for (const std::string &name : toc_data_files(text))
      {
         // toc_data_files leaves out empty names, so front() has a character to read. A relative
         // name is joined to the image's folder, where libcdio will look once the working
         // directory has changed: cd.bin in /music/a.toc is checked as /music/cd.bin.
         const std::string refusal = special_file_error(name.front() == '/' ? name : folder + name);
         if (!refusal.empty())
            return {nullptr, refusal};
      }
      std::istringstream lines(text);
      recordable = has_recordable_mark(lines);
   }
   else
   {
      std::ifstream lines(path);
      recordable = has_recordable_mark(lines);
   }
   LogSilencer silencer;
   // A relative path stops resolving here, so everything that opens path itself comes earlier and
   // libcdio is given name instead. The object must outlive both name and the track reads at the
   // end.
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

   // The handle moves into disc below, but this pointer stays valid because disc then owns the
   // same handle.
   CdIo_t *image = cdio.get();
   const track_t first = cdio_get_first_track_num(image);
   const track_t count = cdio_get_num_tracks(image);
   if (first == CDIO_INVALID_TRACK || count == CDIO_INVALID_TRACK || count == 0)
      return {nullptr, "it holds no tracks"};
   // This also keeps the eight-bit track counter below from wrapping. First track 1 with 99 tracks
   // ends at 99 and passes; first track 2 with 99 ends at 100 and is refused.
   if (first + count - 1 > 99)
      return {nullptr, "its track numbers run past 99"};

   auto disc = std::make_unique<CdioDisc>(std::move(cdio));
   for (track_t t = first; t < first + count; ++t)
   {
      Track track;
      track.number = t;
      track.start = cdio_get_track_lsn(image, t);
      track.mode = data_mode(image, t);
      // In control, 0x4 marks data, 0x1 pre-emphasis and 0x8 four channels; the last two apply to
      // audio only, while the copy bit 0x2 can go with either.
      if (track.mode != 0)
      {
         track.control = 0x4;
      }
      else
      {
         if (cdio_get_track_preemphasis(image, t) == CDIO_TRACK_FLAG_TRUE)
            track.control |= 0x1;
         if (cdio_get_track_channels(image, t) == 4)
            track.control |= 0x8;
      }
      if (cdio_get_track_copy_permit(image, t) == CDIO_TRACK_FLAG_TRUE)
         track.control |= 0x2;
      const lsn_t pregap = cdio_get_track_pregap_lsn(image, t);
      // A pregap is kept only if it lies from 0 up to just before the start. Otherwise it is set
      // to the start, and position then finds no index 0 for this track.
      track.pregap = pregap != CDIO_INVALID_LSN && pregap >= 0 && pregap < track.start ? pregap : track.start;
      // libcdio hands over a string of its own making, which is copied and then released with
      // cdio_free; the catalogue number below is treated alike.
      if (char *isrc = cdio_get_track_isrc(image, t))
      {
         track.isrc = isrc;
         cdio_free(isrc);
      }
      // Starts must rise strictly, because track_at and position stop at the first track that lies
      // beyond the frame they look for. Two tracks with the same start are refused too.
      if (track.start == CDIO_INVALID_LSN ||
          (!disc->tracks.empty() && track.start <= disc->tracks.back().start))
         return {nullptr, "its tracks are out of order"};
      disc->tracks.push_back(track);
   }
   // Must be set before the reads at the end, as read_frame refuses frames at or past leadout.
   // Lying beyond the last start, it leaves the last track at least one frame.
   disc->leadout = cdio_get_track_lsn(image, CDIO_CDROM_LEADOUT_TRACK);
   if (disc->leadout == CDIO_INVALID_LSN || disc->leadout <= disc->tracks.back().start)
      return {nullptr, "its lead-out is missing"};
   disc->recordable = recordable;
   if (char *mcn = cdio_get_mcn(image))
   {
      disc->catalog = mcn;
      cdio_free(mcn);
   }
   if (const cdtext_t *text = cdio_get_cdtext(image))
   {
      for (const auto &[field, type] : kCdTextFields)
         for (track_t t = 0; t <= disc->tracks.back().number; ++t)
         {
            if ((t != 0 && t < first) || (field == CDTEXT_FIELD_UPC_EAN) != (t == 0))
               continue;
            const char *value = cdtext_get_const(text, field, t);
            if (value && *value)
               disc->cd_text.push_back({type, static_cast<std::uint8_t>(t), value});
         }
   }
   // libcdio opens the data files on first use; touch every track while
   // their relative names still resolve.
   std::array<std::uint8_t, cd::kFrameSize> frame{};
   // A data file that cannot be read thus refuses the whole image now, with the track named,
   // instead of failing at some later read_frame.
   for (const Track &t : disc->tracks)
      if (!disc->read_frame(t.start, frame))
         return {nullptr, "the data of track " + std::to_string(t.number) + " cannot be read"};
   return {std::move(disc), {}};
}

} // namespace vdrive
