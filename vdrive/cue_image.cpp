// Cue sheets, read with libcue: the disc a burner would write from them.
// The files are laid out one after another from logical block 0; a PREGAP
// line adds silence that no file holds, a POSTGAP line silence after the
// track, and INDEX 00 marks a pregap the file does hold.

#include "cue_image.h"

#include <fcntl.h>
#include <libcue.h>
#include <unistd.h>

#include <dirent.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string_view>
#include <sys/stat.h>

namespace vdrive {
namespace {

// What was read of a file beyond the frame asked for, as a drive's buffer
// holds the frames that follow: frames read one by one then cost one read
// of the file every kReadAheadBytes.
constexpr std::size_t kReadAheadBytes = 32 * cd::kFrameSize;

struct ReadAhead
{
   std::unique_ptr<std::uint8_t[]> bytes; // kReadAheadBytes, made on first use
   std::uint64_t at = 0;                  // the data offset of bytes[0]
   std::size_t size = 0;                  // bytes held
};

// A source file of the image: raw bytes from `data_offset` on (past a WAV
// header), `sector` bytes per frame.
struct Source
{
   std::unique_ptr<Fd> file;
   std::uint64_t data_offset = 0;
   std::uint64_t data_size = 0;
   mutable ReadAhead ahead;
};

// A run of frames on the disc: from a file, or silence when `source` is null.
struct Segment
{
   std::int32_t start = 0; // first LBA
   std::int32_t length = 0;
   const Source *source = nullptr;
   std::uint64_t offset = 0; // byte offset of the first frame within the data
   std::uint32_t sector = cd::kFrameSize;
   std::uint8_t mode = 0; // 0 audio, 1, 2; for the frames made up here
};

std::uint32_t le32(const std::uint8_t *b)
{
   return std::uint32_t{b[0]} | (std::uint32_t{b[1]} << 8) | (std::uint32_t{b[2]} << 16) |
          (std::uint32_t{b[3]} << 24);
}

// Finds the sample data of a RIFF/WAVE file: 16-bit stereo PCM at 44100 Hz,
// the only shape a CD-DA track can take.
bool locate_wave_data(int fd, std::uint64_t size, Source &source, std::string &error)
{
   std::array<std::uint8_t, 12> riff{};
   if (::pread(fd, riff.data(), riff.size(), 0) != static_cast<ssize_t>(riff.size()))
      return false;
   if (std::memcmp(riff.data(), "RIFF", 4) != 0 || std::memcmp(riff.data() + 8, "WAVE", 4) != 0)
      return false;
   std::uint64_t at = 12;
   bool format_ok = false;
   while (at + 8 <= size)
   {
      std::array<std::uint8_t, 8> chunk{};
      if (::pread(fd, chunk.data(), chunk.size(), static_cast<off_t>(at)) != 8)
         break;
      const std::uint32_t length = le32(chunk.data() + 4);
      if (std::memcmp(chunk.data(), "fmt ", 4) == 0 && length >= 16)
      {
         std::array<std::uint8_t, 16> fmt{};
         if (::pread(fd, fmt.data(), fmt.size(), static_cast<off_t>(at + 8)) != 16)
            break;
         format_ok =
            fmt[0] == 1 && fmt[1] == 0 && fmt[2] == 2 && le32(fmt.data() + 4) == 44100 && fmt[14] == 16;
      }
      else if (std::memcmp(chunk.data(), "data", 4) == 0)
      {
         if (!format_ok)
         {
            error = "a WAVE file that is not 16-bit stereo PCM at 44100 Hz";
            return true;
         }
         source.data_offset = at + 8;
         source.data_size = std::min<std::uint64_t>(length, size - source.data_offset);
         return true;
      }
      at += 8 + length + (length & 1);
   }
   error = "a WAVE file without sample data";
   return true;
}

std::uint32_t sector_size(TrackMode mode)
{
   switch (mode)
   {
   case MODE_MODE1:
   case MODE_MODE2_FORM1:
      return 2048;
   case MODE_MODE2:
      return 2336;
   case MODE_MODE2_FORM2:
      return 2324;
   case MODE_MODE2_FORM_MIX:
      return 2332;
   default:
      return cd::kFrameSize;
   }
}

std::uint8_t data_mode(TrackMode mode)
{
   switch (mode)
   {
   case MODE_AUDIO:
      return 0;
   case MODE_MODE1:
   case MODE_MODE1_RAW:
      return 1;
   default:
      return 2;
   }
}

// libcue reports syntax errors on standard error, character by character;
// the drive reports a bad image once, itself.
class StderrMuted
{
public:
   StderrMuted()
   {
      std::fflush(stderr);
      saved_ = ::dup(STDERR_FILENO);
      const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
      if (null >= 0)
      {
         ::dup2(null, STDERR_FILENO);
         ::close(null);
      }
   }
   ~StderrMuted()
   {
      std::fflush(stderr);
      if (saved_ >= 0)
      {
         ::dup2(saved_, STDERR_FILENO);
         ::close(saved_);
      }
   }
   StderrMuted(const StderrMuted &) = delete;
   StderrMuted &operator=(const StderrMuted &) = delete;

private:
   int saved_ = -1;
};

struct CdDeleter
{
   void operator()(Cd *cd) const { cd_delete(cd); }
};

class CueDisc final : public Disc
{
public:
   std::map<std::string, Source> sources;
   std::vector<Segment> segments;

   bool read_frame(std::int32_t lba, std::span<std::uint8_t, cd::kFrameSize> frame) override
   {
      const auto it = std::upper_bound(segments.begin(), segments.end(), lba,
                                       [](std::int32_t v, const Segment &s) { return v < s.start; });
      if (it == segments.begin())
         return false;
      const Segment &s = *std::prev(it);
      if (lba >= s.start + s.length)
         return false;
      std::fill(frame.begin(), frame.end(), std::uint8_t{0});
      if (s.sector == cd::kFrameSize && s.source)
         return read_raw(s, lba, frame.data(), cd::kFrameSize);
      if (s.mode == 0)
         return !s.source || read_raw(s, lba, frame.data(), cd::kFrameSize);

      // A data frame whose file holds only part of it: sync and header made
      // here, as the burner would have written them.
      cd::write_sync_and_header(frame, lba, s.mode);
      std::size_t user = cd::kSyncSize + cd::kHeaderSize;
      if (s.mode == 2 && s.sector != cd::kMode2UserSize)
      {
         // XA sub-header, twice: form 2 sets the submode's form bit.
         const std::uint8_t submode = s.sector == 2324 ? 0x28 : 0x08;
         const std::array<std::uint8_t, 8> subheader{0, 0, submode, 0, 0, 0, submode, 0};
         if (s.sector != 2332)
            std::copy(subheader.begin(), subheader.end(), frame.begin() + static_cast<std::ptrdiff_t>(user));
         if (s.sector != 2332)
            user += subheader.size();
      }
      if (s.source && !read_raw(s, lba, frame.data() + user, s.sector))
         return false;
      if (s.mode == 1)
         cd::finish_mode1(frame);
      return true;
   }

private:
   bool read_raw(const Segment &s, std::int32_t lba, std::uint8_t *out, std::size_t n) const
   {
      const Source &source = *s.source;
      const std::uint64_t at = s.offset + std::uint64_t(lba - s.start) * s.sector;
      if (at >= source.data_size)
         return true; // the padding of a short last frame
      const std::size_t available =
         static_cast<std::size_t>(std::min<std::uint64_t>(n, source.data_size - at));
      const auto read_file = [&](std::uint8_t *to, std::size_t count) {
         const ssize_t got = ::pread(source.file->fd, to, count, static_cast<off_t>(source.data_offset + at));
         return got < 0 ? std::size_t{0} : static_cast<std::size_t>(got);
      };
      ReadAhead &ahead = source.ahead;
      if (!read_ahead)
      {
         ahead.size = 0; // nothing read before stands for the image once the cache is on again
         return read_file(out, available) == available;
      }

      if (at < ahead.at || at + available > ahead.at + ahead.size)
      {
         if (!ahead.bytes)
            ahead.bytes = std::make_unique_for_overwrite<std::uint8_t[]>(kReadAheadBytes);
         ahead.at = at;
         ahead.size = read_file(ahead.bytes.get(), static_cast<std::size_t>(std::min<std::uint64_t>(
                                                      kReadAheadBytes, source.data_size - at)));
         if (ahead.size < available)
            return false;
      }
      std::memcpy(out, ahead.bytes.get() + (at - ahead.at), available);
      return true;
   }
};

std::string directory_of(const std::string &path)
{
   const auto slash = path.find_last_of('/');
   return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool equal_ignoring_case(std::string_view a, std::string_view b)
{
   return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
             return std::tolower(static_cast<unsigned char>(x)) ==
                    std::tolower(static_cast<unsigned char>(y));
          });
}

// Sheets written on systems whose file names ignore case often name their
// files in another case than they have ("DISC.BIN" for disc.bin); like
// libcdio, a name that does not exist as written is looked up in its
// folder ignoring case.
std::string find_file(const std::string &path)
{
   struct stat st
   {};
   if (::stat(path.c_str(), &st) == 0)
      return path;
   const std::string folder = directory_of(path);
   const std::string name = path.substr(folder.size());
   DIR *dir = ::opendir(folder.empty() ? "." : folder.c_str());
   if (!dir)
      return path;
   std::string found = path;
   while (const dirent *e = ::readdir(dir))
   {
      if (equal_ignoring_case(e->d_name, name))
      {
         found = folder + e->d_name;
         break;
      }
   }
   ::closedir(dir);
   return found;
}

// The file a FILE line names, or, when there is none of that name, the
// one named like the sheet with .bin, as libcdio's cd-info reads a sheet
// (rips are often renamed, their sheets left as they were). Said once for
// each name in `told`.
std::string track_file(const std::string &sheet, const std::string &folder, const std::string &named,
                       std::set<std::string> &told)
{
   const std::string file = find_file(named.starts_with('/') ? named : folder + named);
   struct stat st
   {};
   if (::stat(file.c_str(), &st) == 0)
      return file;
   const std::size_t slash = sheet.find_last_of('/');
   const std::size_t dot = sheet.find_last_of('.');
   const std::string stem =
      dot != std::string::npos && (slash == std::string::npos || dot > slash) ? sheet.substr(0, dot) : sheet;
   const std::string bin = find_file(stem + ".bin");
   if (bin == sheet || ::stat(bin.c_str(), &st) != 0)
      return file;
   if (told.insert(named).second)
   {
      const std::string line = "vdrive: cue sheet '" + sheet + "': its FILE '" + named +
                               "' is not there; reading '" + bin + "', named like the sheet, in its place\n";
      [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
   }
   return bin;
}

// The cue sheet's CD-TEXT keywords and their pack types.
struct TextKeyword
{
   std::string_view keyword;
   std::uint8_t type;
};
constexpr TextKeyword kTextKeywords[] = {
   {"TITLE", 0x80},    {"PERFORMER", 0x81}, {"SONGWRITER", 0x82},
   {"COMPOSER", 0x83}, {"ARRANGER", 0x84},  {"MESSAGE", 0x85},
};

// What the sheet says that libcue keeps to itself: the number of each
// TRACK line, the CATALOG line, and the CD-TEXT lines (libcue has them, but
// its accessor shares its name with libcdio's, which wins in this library).
struct SheetLines
{
   std::vector<int> numbers;
   std::string catalog;
   std::vector<CdTextItem> text; // track: the index of the TRACK line, from 1; 0 the disc
   std::string error;            // "line N: ..." for a line libcue would take wrongly
};

std::string_view unquoted(std::string_view value)
{
   if (value.size() >= 2 && value.front() == '"')
   {
      const auto end = value.find_last_of('"');
      if (end > 0)
         return value.substr(1, end - 1);
   }
   return value;
}

std::string_view first_word(std::string_view text)
{
   return text.substr(0, text.find_first_of(" \t"));
}

std::string_view after_first_word(std::string_view text)
{
   const auto space = text.find_first_of(" \t");
   if (space == std::string_view::npos)
      return {};
   text.remove_prefix(space);
   while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
      text.remove_prefix(1);
   return text;
}

// What is wrong with a MM:SS:FF time, or empty when it is right. libcue
// counts 00:00:75 as 00:01:00, so the fields are bounded here; a time of
// another shape libcue refuses itself.
std::string_view time_error(std::string_view time)
{
   std::array<unsigned, 3> fields{};
   const char *at = time.data();
   const char *const end = time.data() + time.size();
   for (std::size_t i = 0; i < fields.size(); ++i)
   {
      if (i > 0)
      {
         if (at == end || *at != ':')
            return {};
         ++at;
      }
      const auto [next, ec] = std::from_chars(at, end, fields[i]);
      if (next == at)
         return {};
      if (ec == std::errc::result_out_of_range)
         fields[i] = UINT_MAX;
      at = next;
   }
   if (at != end)
      return {};
   if (fields[0] > cd::kLastMsf.min)
      return "minutes run from 0 to 99";
   if (fields[1] >= cd::kSecondsPerMinute)
      return "seconds run from 0 to 59";
   if (fields[2] >= cd::kFramesPerSecond)
      return "frames run from 0 to 74";
   return {};
}

// The sheet as the drive reads it beside libcue, line by line.
SheetLines scan_sheet(std::string_view sheet)
{
   SheetLines lines;
   unsigned number = 0;
   while (!sheet.empty())
   {
      const auto newline = sheet.find('\n');
      std::string_view line = sheet.substr(0, newline);
      sheet.remove_prefix(newline == std::string_view::npos ? sheet.size() : newline + 1);
      const std::string where = "line " + std::to_string(++number);
      // libcue ends a string at a NUL: a FILE name would be cut there.
      if (line.find('\0') != std::string_view::npos)
      {
         lines.error = where + " holds a NUL byte";
         return lines;
      }
      while (!line.empty() && std::isspace(static_cast<unsigned char>(line.front())))
         line.remove_prefix(1);
      while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back())))
         line.remove_suffix(1);
      const std::string_view keyword = first_word(line);
      const std::string_view value = after_first_word(line);
      std::string_view time;
      if (equal_ignoring_case(keyword, "INDEX"))
         time = first_word(after_first_word(value));
      else if (equal_ignoring_case(keyword, "PREGAP") || equal_ignoring_case(keyword, "POSTGAP"))
         time = first_word(value);
      if (const std::string_view wrong = time_error(time); !wrong.empty())
      {
         lines.error = where + ": '" + std::string(line) + "': " + std::string(wrong);
         return lines;
      }

      if (equal_ignoring_case(keyword, "TRACK"))
      {
         int track = 0;
         const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), track);
         lines.numbers.push_back(ec == std::errc{} ? track : -1);
      }
      else if (equal_ignoring_case(keyword, "CATALOG"))
      {
         lines.catalog = unquoted(value);
      }
      else
      {
         for (const TextKeyword &k : kTextKeywords)
            if (equal_ignoring_case(keyword, k.keyword) && !unquoted(value).empty())
               lines.text.push_back(
                  {k.type, static_cast<std::uint8_t>(lines.numbers.size()), std::string(unquoted(value))});
      }
   }
   return lines;
}

// A frame count within a file as a cue sheet writes it, MM:SS:FF.
std::string sheet_time(long frames)
{
   const cd::Msf msf = cd::frames_to_msf(static_cast<std::uint32_t>(frames));
   std::array<char, 16> text{};
   std::snprintf(text.data(), text.size(), "%02u:%02u:%02u", unsigned{msf.min}, unsigned{msf.sec},
                 unsigned{msf.frame});
   return text.data();
}

bool all_digits(std::string_view text)
{
   return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// An ISRC: country and owner letters or digits, then seven digits.
bool valid_isrc(std::string_view text)
{
   if (text.size() != 12)
      return false;
   for (std::size_t i = 0; i < 12; ++i)
   {
      const char c = text[i];
      const bool alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z');
      if (!alnum || (i >= 5 && !(c >= '0' && c <= '9')))
         return false;
   }
   return true;
}

} // namespace

OpenResult open_cue_image(const std::string &path)
{
   // The sheet is read once, from the file that was checked: libcue and
   // the drive's own reading both take it from memory.
   std::string error;
   std::string text;
   {
      const std::unique_ptr<Fd> sheet = open_image_file(path, error);
      if (!sheet)
         return {nullptr, error};
      if (!read_whole_file(*sheet, text))
         return {nullptr, "cannot read '" + path + "': " + std::strerror(errno)};
   }
   const SheetLines lines = scan_sheet(text);
   if (!lines.error.empty())
      return {nullptr, lines.error};
   std::unique_ptr<Cd, CdDeleter> cd;
   {
      StderrMuted muted;
      cd.reset(cue_parse_string(text.c_str()));
   }
   if (!cd)
      return {nullptr, "the cue sheet does not parse"};
   const int count = cd_get_ntrack(cd.get());
   if (count < 1)
      return {nullptr, "the cue sheet holds no tracks"};
   if (count > 99)
      return {nullptr, "the cue sheet holds " + std::to_string(count) + " tracks, more than a disc has"};
   if (lines.numbers.size() != static_cast<std::size_t>(count))
      return {nullptr, "the cue sheet's TRACK lines cannot be read"};
   for (std::size_t i = 0; i < lines.numbers.size(); ++i)
      if (lines.numbers[i] < 1 || lines.numbers[i] > 99 ||
          (i > 0 && lines.numbers[i] != lines.numbers[i - 1] + 1))
         return {nullptr, "its track numbers do not count up one by one within 1 to 99"};

   auto disc = std::make_unique<CueDisc>();
   const std::string base = directory_of(path);
   std::set<std::string> told; // the FILE names missing, said
   std::int32_t cursor = 0;
   for (int i = 1; i <= count; ++i)
   {
      ::Track *t = cd_get_track(cd.get(), i);
      const char *name = track_get_filename(t);
      if (!name)
         return {nullptr, "track " + std::to_string(i) + " has no FILE"};
      const std::string file = track_file(path, base, name, told);
      const TrackMode mode = track_get_mode(t);
      const std::uint32_t sector = sector_size(mode);
      auto [it, fresh] = disc->sources.try_emplace(file);
      Source &source = it->second;
      if (fresh)
      {
         source.file = open_image_file(file, error);
         if (!source.file)
            return {nullptr, error};
         struct stat st
         {};
         if (::fstat(source.file->fd, &st) != 0)
            return {nullptr, "cannot read '" + file + "': " + std::strerror(errno)};
         source.data_size = static_cast<std::uint64_t>(st.st_size);
         const bool wave = locate_wave_data(source.file->fd, source.data_size, source, error);
         if (!error.empty())
            return {nullptr, "'" + file + "' is " + error};
         // Not one frame to give: whatever the sheet says of the file's
         // tracks, the file is what is wrong.
         if (source.data_size < sector)
            return {nullptr, "'" + file + (wave ? "' holds " : "' is ") + std::to_string(source.data_size) +
                                (wave ? " bytes of samples" : " bytes") + ", shorter than one frame (" +
                                std::to_string(sector) + " bytes)"};
      }
      const bool first_in_file =
         i == 1 || std::string(track_get_filename(cd_get_track(cd.get(), i - 1))) != name;
      const bool last_in_file =
         i == count || std::string(track_get_filename(cd_get_track(cd.get(), i + 1))) != name;
      const long index1 = track_get_start(t);
      const long index0 = track_get_index(t, 0);
      // The frames before INDEX 01 that the file holds belong to this track's
      // pregap; a PREGAP line gives silence instead.
      const long from = first_in_file ? 0 : (index0 >= 0 ? index0 : index1);
      long to = 0;
      if (last_in_file)
      {
         to = static_cast<long>((source.data_size + sector - 1) / sector);
      }
      else
      {
         ::Track *next = cd_get_track(cd.get(), i + 1);
         to = track_get_index(next, 0) >= 0 ? track_get_index(next, 0) : track_get_start(next);
      }
      if (last_in_file && from <= index1 && to <= index1)
         return {nullptr, "track " + std::to_string(i) + " begins at " + sheet_time(index1) + " of '" + file +
                             "', past its end at " + sheet_time(to)};
      if (index1 < from || to <= index1)
         return {nullptr, "track " + std::to_string(i) + " has no frames of its own"};
      long silence = index0 < 0 && track_get_zero_pre(t) > 0 ? track_get_zero_pre(t) : 0;
      // Track 1's first two seconds of pregap are the disc's lead-in gap before 00:02:00.
      if (i == 1)
         silence = std::max(0L, silence - static_cast<long>(cd::kMsfOffset));
      const long postgap = std::max(0L, track_get_zero_post(t));

      Track track;
      track.number = static_cast<std::uint8_t>(lines.numbers[static_cast<std::size_t>(i - 1)]);
      if (const char *isrc = track_get_isrc(t); isrc && valid_isrc(isrc))
         track.isrc = isrc;
      track.mode = data_mode(mode);
      track.control = track.mode != 0 ? 0x4 : 0x0;
      if (track.mode == 0 && track_is_set_flag(t, FLAG_PRE_EMPHASIS))
         track.control |= 0x1;
      if (track.mode == 0 && track_is_set_flag(t, FLAG_FOUR_CHANNEL))
         track.control |= 0x8;
      if (track_is_set_flag(t, FLAG_COPY_PERMITTED))
         track.control |= 0x2;

      const auto add = [&](long length, const Source *src, std::uint64_t offset) {
         if (length <= 0)
            return;
         disc->segments.push_back(
            {cursor, static_cast<std::int32_t>(length), src, offset, sector, track.mode});
         cursor += static_cast<std::int32_t>(length);
      };
      const std::int32_t pause = cursor;
      add(silence, nullptr, 0);
      track.start = cursor + static_cast<std::int32_t>(index1 - from);
      track.pregap = silence > 0   ? pause
                     : index0 >= 0 ? cursor + static_cast<std::int32_t>(std::max(0L, index0 - from))
                                   : track.start;
      add(to - from, &source, std::uint64_t(from) * sector);
      add(postgap, nullptr, 0);
      disc->tracks.push_back(track);
      if (cursor > static_cast<std::int32_t>(cd::msf_to_frames(cd::kLastMsf) - cd::kMsfOffset))
         return {nullptr, "the disc would be longer than 99:59:74"};
   }
   disc->leadout = cursor;
   if (lines.catalog.size() == 13 && all_digits(lines.catalog))
      disc->catalog = lines.catalog;
   // The codes go into CD-TEXT (UPC/EAN and ISRC packs) only beside text
   // lines: a sheet of codes alone is a disc without CD-TEXT.
   std::vector<CdTextItem> codes;
   for (const CdTextItem &item : lines.text)
   {
      // Track lines past the 99th were refused above.
      const std::uint8_t number =
         item.track == 0 ? 0 : disc->tracks[static_cast<std::size_t>(item.track - 1)].number;
      disc->cd_text.push_back({item.type, number, item.text});
   }
   if (!disc->catalog.empty())
      codes.push_back({0x8E, 0, disc->catalog});
   for (const Track &track : disc->tracks)
      if (!track.isrc.empty())
         codes.push_back({0x8E, track.number, track.isrc});
   if (!disc->cd_text.empty())
      disc->cd_text.insert(disc->cd_text.end(), codes.begin(), codes.end());
   std::istringstream sheet_lines(text);
   disc->recordable = has_recordable_mark(sheet_lines);
   return {std::move(disc), {}};
}

} // namespace vdrive
