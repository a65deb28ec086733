// mkdisc: writes a disc image (a cue sheet and one raw 2352-byte bin file)
// for tests and demos of the player and the virtual drive.
//
// The `ramp` pattern makes every audio byte predictable, so tests can check
// reads byte for byte. In the audio frame at logical block address L (the
// frame's index in the bin file; 00:02:00 on the disc is L = 0), stereo
// sample i (0 to 587) is, as 16-bit little-endian words:
//   left  = L & 0xFFFF
//   right = ((T & 0x3F) << 10) | i          T = track number
// so byte 4i..4i+1 of the frame is the left word and 4i+2..4i+3 the right.
// Pregap frames (INDEX 00) are digital silence whatever the pattern.
//
// Data tracks: user data byte k of the frame at address L is (L + k) & 0xFF;
// mode 1 frames carry sync, header, EDC and ECC, mode 2 frames sync, header
// and 2336 bytes of user data.

#include "cd_sector.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <CLI/CLI.hpp>

namespace {

// Printed by the CallForHelp handler in parse_command_line in place of the help CLI11 would
// generate, so an option added there shows up under --help only when this text is edited too.
constexpr std::string_view kUsage =
   "usage: mkdisc [OPTIONS] OUT.cue TRACK...\n"
   "\n"
   "Writes OUT.cue and OUT.bin: a cue sheet and one raw bin file of 2352-byte\n"
   "frames, track after track.\n"
   "\n"
   "TRACK is one of\n"
   "  audio:SECONDS[:PATTERN]   an audio track; PATTERN is\n"
   "      sine:HZ   a sine tone at HZ in both channels (default sine:440)\n"
   "      silence   all samples 0\n"
   "      full      all samples -32768\n"
   "      ramp      every sample tells its frame and track (below)\n"
   "  data:SECONDS[:mode1|mode2]  a data track (default mode1)\n"
   "SECONDS may have a fraction; lengths are rounded to whole frames (1/75 s).\n"
   "\n"
   "Options:\n"
   "  --pregap N=SECONDS  give track N a pregap (INDEX 00) of SECONDS, stored\n"
   "                      in the bin before the track's INDEX 01; may repeat\n"
   "  --recordable        mark the disc as a recordable CD-R (the virtual drive\n"
   "                      then reports ATIP data and the CD-R profile)\n"
   "  --first-track N     number the tracks from N (1 to 99) instead of 1, as\n"
   "                      the later discs of a set are; track numbers N in the\n"
   "                      other options are these numbers\n"
   "  --catalog DIGITS    the disc's media catalogue number (13 digits), a\n"
   "                      CATALOG line\n"
   "  --isrc N=CODE       the ISRC of track N (12 characters: country and owner,\n"
   "                      five letters or digits, then year and serial, seven\n"
   "                      digits); may repeat\n"
   "  --title [N=]TEXT    CD-TEXT: the title of track N, or of the disc without\n"
   "                      N=; likewise --performer, --songwriter, --composer,\n"
   "                      --arranger and --message; each may repeat. TEXT holds\n"
   "                      no double quote and no control character\n"
   "  --help              show this text\n"
   "\n"
   "The ramp pattern: in the audio frame at logical block address L (its index\n"
   "in the bin file; 00:02:00 on the disc is L = 0) stereo sample i, 0 to 587,\n"
   "holds the 16-bit little-endian words left = L & 0xFFFF and\n"
   "right = ((T & 0x3F) << 10) | i, T being the track number. Pregap frames are\n"
   "silence for every pattern. Data tracks: user data byte k of the frame at L\n"
   "is (L + k) & 0xFF; mode 1 frames carry sync, header, EDC and ECC.\n";

// Selects both the cue sheet's track type (type_text) and the frame layout (build_frame and
// build_pregap_frame); a new value needs a case in each of them.
enum class Kind
{
   kAudio,
   kMode1,
   kMode2
};
// Read for audio tracks only; a data track keeps the default and its content follows from the
// frame address alone.
enum class Pattern
{
   kSine,
   kSilence,
   kFull,
   kRamp
};

// The cue sheet's CD-TEXT keywords, in the order of their pack types.
constexpr std::array<std::string_view, 6> kTextKeywords = {"TITLE",    "PERFORMER", "SONGWRITER",
                                                           "COMPOSER", "ARRANGER",  "MESSAGE"};
using Texts = std::array<std::string, kTextKeywords.size()>;

// parse_track fills the kind, pattern, frequency and length; main adds the pregap, ISRC and texts
// afterwards. The track number is not stored: it is the first track's number plus the position in
// the vector.
struct TrackSpec
{
   Kind kind = Kind::kAudio;
   Pattern pattern = Pattern::kSine;
   double sine_hz = 440.0;
   // Length from INDEX 01 on, pregap excluded; parse_track never lets it be 0.
   std::uint32_t frames = 0;
   // Stored in the bin file ahead of `frames`, so it counts towards the disc's length; 0 means no
   // INDEX 00 line.
   std::uint32_t pregap_frames = 0;
   std::string isrc;
   Texts text; // CD-TEXT lines of the track; empty ones are left out
};

// "--title" for TITLE.
std::string text_option(std::size_t keyword)
{
   std::string name = "--" + std::string(kTextKeywords[keyword]);
   // The cast to unsigned char is needed because tolower is undefined for negative values other
   // than EOF. The leading dashes pass through unchanged.
   for (char &c : name)
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
   return name;
}

// The CD-TEXT lines of `text`, each indented by `indent`.
std::string text_lines(const Texts &text, const char *indent)
{
   std::string lines;
   // The position in `text` picks the keyword, so lines come out in kTextKeywords order whatever
   // the order of the options. Texts are quoted without escaping, which works because parse_text
   // refuses double quotes and control characters.
   for (std::size_t i = 0; i < text.size(); ++i)
      if (!text[i].empty())
         lines += std::string(indent) + std::string(kTextKeywords[i]) + " \"" + text[i] + "\"\n";
   return lines;
}

// Closes files on the failure paths and drops the result of fclose. Where a file was written in
// full, the code releases it and calls fclose itself, to see late write errors.
struct FileCloser
{
   void operator()(std::FILE *f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

constexpr int kExitOk = 0;
// Returned when the bin or cue file cannot be written; a rejected command line exits with
// kExitUsage instead.
constexpr int kExitWriteFailed = 1;
constexpr int kExitUsage = 2;

// Being noreturn, it lets callers use an optional right after testing it. std::exit skips the
// destructors of local objects, so main makes its last call to this before it opens an output
// file.
[[noreturn]] void usage_error(const std::string &message)
{
   std::fprintf(stderr, "mkdisc: %s\n(try mkdisc --help)\n", message.c_str());
   std::exit(kExitUsage);
}

std::optional<double> parse_number(std::string_view text)
{
   if (text.empty())
      return std::nullopt;
   // strtod needs a terminating NUL, which a string_view into a longer argument does not have at
   // its end.
   std::string copy(text);
   char *end = nullptr;
   errno = 0;
   const double value = std::strtod(copy.c_str(), &end);
   // The end pointer must reach the end of the copy, so "12x" is refused rather than read as 12.
   // The isfinite test is needed because strtod accepts "inf" and "nan".
   if (errno != 0 || end != copy.c_str() + copy.size() || !std::isfinite(value))
      return std::nullopt;
   return value;
}

// Gives nothing for text that is no number or lies outside 0 to 6000 seconds. Zero is accepted
// here, since a pregap may be 0; parse_track refuses it for a track's length.
std::optional<std::uint32_t> seconds_to_frames(std::string_view text)
{
   const auto seconds = parse_number(text);
   if (!seconds || *seconds < 0 || *seconds > 100 * 60)
      return std::nullopt;
   // lround takes halves away from zero: 0.5 s is 37.5 frames and becomes 38.
   return static_cast<std::uint32_t>(std::lround(*seconds * cd::kFramesPerSecond));
}

// Splits at the first two colons only, so a pattern may hold a colon of its own:
// "audio:10:sine:880" gives the kind "audio", the seconds "10" and the option "sine:880".
TrackSpec parse_track(std::string_view text)
{
   TrackSpec track;
   const auto colon = text.find(':');
   if (colon == std::string_view::npos)
      usage_error("track '" + std::string(text) + "' has no length");
   const std::string_view kind = text.substr(0, colon);
   std::string_view rest = text.substr(colon + 1);
   const auto colon2 = rest.find(':');
   // Without a second colon colon2 is npos, and substr then takes all of `rest`.
   const std::string_view seconds = rest.substr(0, colon2);
   const std::string_view option =
      colon2 == std::string_view::npos ? std::string_view{} : rest.substr(colon2 + 1);

   const auto frames = seconds_to_frames(seconds);
   // Tested after rounding, so a positive length under half a frame is refused too: 0.006 s is
   // 0.45 frames, which rounds to 0.
   if (!frames || *frames == 0)
      usage_error("track '" + std::string(text) + "' needs a length from 1/75 to 6000 seconds");
   track.frames = *frames;

   if (kind == "audio")
   {
      track.kind = Kind::kAudio;
      // An empty option stands for the default, so "audio:10:" with a trailing colon means the
      // same as "audio:10".
      if (option.empty() || option == "sine")
      {
         track.pattern = Pattern::kSine;
      }
      else if (option.starts_with("sine:"))
      {
         const auto hz = parse_number(option.substr(5));
         // 22050 Hz is half the 44100 Hz sample rate, the highest frequency such samples can
         // represent.
         if (!hz || *hz <= 0 || *hz > 22050)
            usage_error("sine frequency in '" + std::string(text) + "' must be above 0 and at most 22050");
         track.pattern = Pattern::kSine;
         track.sine_hz = *hz;
      }
      else if (option == "silence")
      {
         track.pattern = Pattern::kSilence;
      }
      else if (option == "full")
      {
         track.pattern = Pattern::kFull;
      }
      else if (option == "ramp")
      {
         track.pattern = Pattern::kRamp;
      }
      else
      {
         usage_error("unknown audio pattern in '" + std::string(text) + "'");
      }
   }
   else if (kind == "data")
   {
      if (option.empty() || option == "mode1")
      {
         track.kind = Kind::kMode1;
      }
      else if (option == "mode2")
      {
         track.kind = Kind::kMode2;
      }
      else
      {
         usage_error("data mode in '" + std::string(text) + "' must be mode1 or mode2");
      }
   }
   else
   {
      usage_error("track '" + std::string(text) + "' must begin with audio: or data:");
   }
   return track;
}

// Stores the low byte first whatever the host's byte order: 0x8000 becomes 00 80.
void put16(std::uint8_t *at, std::uint16_t value)
{
   at[0] = static_cast<std::uint8_t>(value);
   at[1] = static_cast<std::uint8_t>(value >> 8);
}

// One frame of track `number`; `lba` is the frame's disc address and
// `index` its position counted from the track's INDEX 01.
void build_frame(const TrackSpec &track, unsigned number, std::uint32_t lba, std::uint32_t index,
                 std::span<std::uint8_t, cd::kFrameSize> frame)
{
   // A stereo sample takes four bytes, two for each channel, so a 2352-byte frame holds 588.
   constexpr unsigned kSamples = cd::kFrameSize / 4;
   switch (track.kind)
   {
   case Kind::kAudio:
      for (unsigned i = 0; i < kSamples; ++i)
      {
         std::uint16_t left = 0;
         std::uint16_t right = 0;
         switch (track.pattern)
         {
         case Pattern::kSilence:
            break;
         case Pattern::kFull:
            // The bit pattern 0x8000 is -32768 when read as a signed 16-bit sample.
            left = right = 0x8000;
            break;
         case Pattern::kRamp:
            left = static_cast<std::uint16_t>(lba & 0xFFFF);
            // `i` stays below 1024 and so fits in the low ten bits, leaving six for the track
            // number. Track 2 with i = 5 gives 2048 | 5 = 2053. With only six bits, tracks 1 and
            // 65 give the same words.
            right = static_cast<std::uint16_t>(((number & 0x3F) << 10) | i);
            break;
         case Pattern::kSine:
         {
            // A quarter of full scale: audible, and far from clipping.
            const double n = static_cast<double>(index) * kSamples + i;
            // `n` counts samples from INDEX 01 across frames (frame 1 starts at 588), so the wave
            // runs on without a jump at frame borders and starts at zero whatever the pregap.
            const double v = 8192.0 * std::sin(2.0 * std::numbers::pi * track.sine_hz * n / 44100.0);
            // Going through int16_t first keeps the sign in two's complement: -8192 is stored as
            // 0xE000.
            left = right = static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(v)));
            break;
         }
         }
         put16(&frame[4 * i], left);
         put16(&frame[4 * i + 2], right);
      }
      break;
   case Kind::kMode1:
      cd::write_sync_and_header(frame, static_cast<std::int32_t>(lba), 1);
      // The cast keeps the low byte, so the values wrap at 256: at address 300 the user data
      // starts with 44.
      for (std::size_t k = 0; k < cd::kMode1UserSize; ++k)
         frame[cd::kSyncSize + cd::kHeaderSize + k] = static_cast<std::uint8_t>(lba + k);
      // Must come after the header and user data are in place, because the EDC and ECC are
      // computed from them.
      cd::finish_mode1(frame);
      break;
   case Kind::kMode2:
      cd::write_sync_and_header(frame, static_cast<std::int32_t>(lba), 2);
      for (std::size_t k = 0; k < cd::kMode2UserSize; ++k)
         frame[cd::kSyncSize + cd::kHeaderSize + k] = static_cast<std::uint8_t>(lba + k);
      break;
   }
}

// A pregap frame: silence for audio, a data frame with zero user data.
void build_pregap_frame(const TrackSpec &track, std::uint32_t lba,
                        std::span<std::uint8_t, cd::kFrameSize> frame)
{
   // write_bin passes the same buffer for every frame, so the bytes of the previous frame have to
   // be cleared first. For audio this is already the finished frame.
   std::fill(frame.begin(), frame.end(), std::uint8_t{0});
   if (track.kind == Kind::kMode1)
   {
      cd::write_sync_and_header(frame, static_cast<std::int32_t>(lba), 1);
      cd::finish_mode1(frame);
   }
   else if (track.kind == Kind::kMode2)
   {
      cd::write_sync_and_header(frame, static_cast<std::int32_t>(lba), 2);
   }
}

// Callers pass frames counted from the start of the bin file, without the kMsfOffset that main
// adds when it checks the disc's length.
std::string msf_text(std::uint32_t frames)
{
   const cd::Msf msf = cd::frames_to_msf(frames);
   char text[16];
   std::snprintf(text, sizeof text, "%02u:%02u:%02u", unsigned{msf.min}, unsigned{msf.sec},
                 unsigned{msf.frame});
   return text;
}

// The 2352 in the data types tells a reader that the bin holds whole raw frames, sync and header
// included, as build_frame writes them.
const char *type_text(Kind kind)
{
   switch (kind)
   {
   case Kind::kAudio:
      return "AUDIO";
   case Kind::kMode1:
      return "MODE1/2352";
   case Kind::kMode2:
      return "MODE2/2352";
   }
   return "AUDIO";
}

// Writes the frames of every track to `path` and the TRACK and INDEX lines
// to `cue`; `lba` ends at the lead-out.
bool write_bin(const std::string &path, const std::vector<TrackSpec> &tracks, unsigned first,
               std::string &cue, std::uint32_t &lba)
{
   // "wb" empties an existing file at once, so a later failure leaves a partial bin file behind.
   File bin(std::fopen(path.c_str(), "wb"));
   if (!bin)
      return false;
   std::array<std::uint8_t, cd::kFrameSize> frame{};
   auto put = [&] { return std::fwrite(frame.data(), 1, frame.size(), bin.get()) == frame.size(); };
   for (std::size_t t = 0; t < tracks.size(); ++t)
   {
      const TrackSpec &track = tracks[t];
      const unsigned number = first + static_cast<unsigned>(t);
      char line[64];
      std::snprintf(line, sizeof line, "  TRACK %02u %s\n", number, type_text(track.kind));
      cue += line;
      // The CD-TEXT and ISRC lines go between TRACK and the first INDEX, where the cue sheet
      // format expects a track's ISRC.
      cue += text_lines(track.text, "    ");
      if (!track.isrc.empty())
         cue += "    ISRC " + track.isrc + "\n";
      if (track.pregap_frames > 0)
         cue += "    INDEX 00 " + msf_text(lba) + "\n";
      // `lba` runs on through both loops and all tracks, while `i` restarts. If the first track
      // has a pregap of 150 frames, its INDEX 00 is at address 0 and its INDEX 01 at 150.
      for (std::uint32_t i = 0; i < track.pregap_frames; ++i, ++lba)
      {
         build_pregap_frame(track, lba, frame);
         if (!put())
            return false;
      }
      cue += "    INDEX 01 " + msf_text(lba) + "\n";
      for (std::uint32_t i = 0; i < track.frames; ++i, ++lba)
      {
         build_frame(track, number, lba, i, frame);
         if (!put())
            return false;
      }
   }
   // fclose flushes what stdio still buffers, so a full disk may show only here. release() hands
   // over the pointer first, so that FileCloser does not close it a second time.
   return std::fclose(bin.release()) == 0;
}

// The command line, parsed with CLI11. Every problem is a usage error
// worded as mkdisc has always worded it.
struct CommandLine
{
   bool recordable = false;
   // Kept in command line order, repeats included; main applies them in turn, so the last one for
   // a track wins.
   std::vector<std::pair<unsigned, std::uint32_t>> pregaps;
   // The first entry is the cue path, the rest are TRACK arguments; main checks how many there
   // are.
   std::vector<std::string> positional;
   unsigned first = 1;
   // Empty means that no --catalog was given, as parse_catalog accepts nothing but 13 digits.
   std::string catalog;
   std::vector<std::pair<unsigned, std::string>> isrcs;
   // CD-TEXT: keyword index, track number (0 the disc), text.
   std::vector<std::tuple<std::size_t, unsigned, std::string>> texts;
};

// "N=VALUE": a track number and the value after the sign.
std::optional<std::pair<unsigned, std::string>> numbered(std::string_view value)
{
   const auto eq = value.find('=');
   // The number must have one or two characters: "=x" and "100=x" both give nothing.
   if (eq == std::string_view::npos || eq == 0 || eq > 2)
      return std::nullopt;
   unsigned number = 0;
   for (const char c : value.substr(0, eq))
   {
      if (c < '0' || c > '9')
         return std::nullopt;
      number = number * 10 + static_cast<unsigned>(c - '0');
   }
   // Refusing 0 keeps that number free for parse_text, which uses it for the disc.
   if (number < 1 || number > 99)
      return std::nullopt;
   // The value may be empty, as in "5="; parse_isrc and parse_text refuse that themselves.
   return std::pair{number, std::string(value.substr(eq + 1))};
}

// Takes capitals only, and no separating hyphens: "AB12C3456789" passes, its first five characters
// being letters or digits and the other seven digits.
bool valid_isrc(std::string_view code)
{
   if (code.size() != 12)
      return false;
   for (std::size_t i = 0; i < code.size(); ++i)
   {
      const char c = code[i];
      const bool digit = c >= '0' && c <= '9';
      if (!(digit || (i < 5 && c >= 'A' && c <= 'Z')))
         return false;
   }
   return true;
}

// Goes through parse_number, so "5.0" counts as 5, while the comparison with floor refuses "2.5".
unsigned parse_first_track(const std::string &value)
{
   const auto number = parse_number(value);
   if (!number || *number < 1 || *number > 99 || *number != std::floor(*number))
      usage_error("--first-track needs a track number from 1 to 99, got " + value);
   return static_cast<unsigned>(*number);
}

std::string parse_catalog(const std::string &value)
{
   if (value.size() != 13 ||
       !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
      usage_error("--catalog needs 13 digits, got '" + value + "'");
   return value;
}

std::pair<unsigned, std::string> parse_isrc(const std::string &value)
{
   const auto isrc = numbered(value);
   if (!isrc || !valid_isrc(isrc->second))
      usage_error("--isrc needs N=CODE with N a track number and CODE five letters or digits and seven "
                  "digits, got '" +
                  value + "'");
   return *isrc;
}

// "[N=]TEXT" of a CD-TEXT option: the track number (0 for the disc) and the text.
std::pair<unsigned, std::string> parse_text(const std::string &value)
{
   // "7=Intro" belongs to track 7. "0=Intro" and "2001=Intro" are not valid numbered values, so
   // the whole string becomes the disc's text.
   auto entry = numbered(value);
   if (!entry)
      entry = std::pair{0u, value}; // the disc's
   // The unsigned comparison lets bytes from 0x80 up pass, so UTF-8 text is accepted. A double
   // quote would end the quoted string in the cue sheet early.
   const bool printable = std::all_of(entry->second.begin(), entry->second.end(), [](char c) {
      return static_cast<unsigned char>(c) >= 0x20 && c != '"';
   });
   if (entry->second.empty() || !printable)
      usage_error("CD-TEXT needs [N=]TEXT with a TEXT of printable characters without a double quote, "
                  "got '" +
                  value + "'");
   return *entry;
}

// "2=1.5" gives track 2 and 113 frames, 112.5 rounded up. Whether the track exists is checked in
// main, once the tracks are known.
std::pair<unsigned, std::uint32_t> parse_pregap(std::string_view value)
{
   const auto eq = value.find('=');
   const auto number = eq == std::string_view::npos ? std::nullopt : parse_number(value.substr(0, eq));
   const auto frames = eq == std::string_view::npos ? std::nullopt : seconds_to_frames(value.substr(eq + 1));
   if (!number || *number < 1 || *number > 99 || *number != std::floor(*number) || !frames)
      usage_error("--pregap needs N=SECONDS with N a track number, got '" + std::string(value) + "'");
   return {static_cast<unsigned>(*number), *frames};
}

// Works in two stages: CLI11 only collects strings, then the parse_ functions above check and
// convert them, so that bad values are reported in mkdisc's own words.
CommandLine parse_command_line(int argc, char **argv)
{
   CommandLine line;
   // CLI11 writes through references to this and the other option variables, so they must outlive
   // app.parse().
   std::vector<std::string> pregaps;
   CLI::App app{"Writes a disc image: a cue sheet and one raw bin file.", "mkdisc"};
   app.add_flag("--recordable", line.recordable, "mark the disc as a recordable CD-R");
   // An option bound to a vector would otherwise also take the arguments after its value, such as
   // OUT.cue. With extra arguments off, each occurrence takes one value and repeats still add up.
   app.add_option("--pregap", pregaps, "give track N a pregap (INDEX 00) of SECONDS")
      ->type_name("N=SECONDS")
      ->allow_extra_args(false);
   std::string first_track;
   std::string catalog;
   std::vector<std::string> isrcs;
   std::array<std::vector<std::string>, kTextKeywords.size()> texts;
   app.add_option("--first-track", first_track, "number the tracks from N")->type_name("N");
   app.add_option("--catalog", catalog, "the disc's media catalogue number")->type_name("DIGITS");
   app.add_option("--isrc", isrcs, "the ISRC of track N")->type_name("N=CODE")->allow_extra_args(false);
   for (std::size_t k = 0; k < kTextKeywords.size(); ++k)
      app.add_option(text_option(k), texts[k], "CD-TEXT of track N or of the disc")
         ->type_name("[N=]TEXT")
         ->allow_extra_args(false);
   app.add_option("ARGS", line.positional)->type_name("OUT.cue TRACK...");
   // Unknown options are collected and reported below in mkdisc's words.
   app.allow_extras();
   try
   {
      app.parse(argc, argv);
   }
   catch (const CLI::CallForHelp &)
   {
      std::fwrite(kUsage.data(), 1, kUsage.size(), stdout);
      std::exit(kExitOk);
   }
   catch (const CLI::ParseError &e)
   {
      // Tested before the loop below, which would give --pregap the general wording for a missing
      // value.
      if (app.get_option("--pregap")->count() == 0 && std::string_view(e.what()).starts_with("--pregap"))
         usage_error("--pregap needs N=SECONDS");
      // CLI11 words a missing value as "--name: 1 required ... missing".
      const std::string_view what = e.what();
      for (const CLI::Option *option : app.get_options())
      {
         const std::string name = option->get_name();
         if (name.starts_with("--") && what.starts_with(name + ":") &&
             what.find("missing") != std::string_view::npos)
            usage_error(name + " needs a value");
      }
      usage_error(e.what());
   }
   for (const std::string &extra : app.remaining())
      if (extra.starts_with("-"))
         usage_error("unknown option " + extra);
   for (const std::string &value : pregaps)
      line.pregaps.push_back(parse_pregap(value));
   // The count is tested, not the string, so that an empty value given on purpose still reaches
   // the parser and is refused.
   if (app.get_option("--first-track")->count() > 0)
      line.first = parse_first_track(first_track);
   if (app.get_option("--catalog")->count() > 0)
      line.catalog = parse_catalog(catalog);
   for (const std::string &value : isrcs)
      line.isrcs.push_back(parse_isrc(value));
   // Groups the texts by keyword but keeps the command line order within each, so a repeated title
   // for the same track ends up as the last one given.
   for (std::size_t k = 0; k < kTextKeywords.size(); ++k)
      for (const std::string &value : texts[k])
      {
         auto [number, text] = parse_text(value);
         line.texts.emplace_back(k, number, std::move(text));
      }
   return line;
}

} // namespace

int main(int argc, char **argv)
{
   const CommandLine line = parse_command_line(argc, argv);
   const auto &positional = line.positional;
   const auto &pregaps = line.pregaps;
   const bool recordable = line.recordable;
   if (positional.size() < 2)
      usage_error("needs OUT.cue and at least one TRACK");
   // The subtraction cannot wrap, as the test above ensures at least two arguments.
   if (positional.size() - 1 > 99)
      usage_error("a disc holds at most 99 tracks");

   const std::string cue_path(positional[0]);
   std::vector<TrackSpec> tracks;
   // All tracks are added before track_numbered hands out references into the vector, which
   // further growth could invalidate.
   for (std::size_t i = 1; i < positional.size(); ++i)
      tracks.push_back(parse_track(positional[i]));
   const unsigned first = line.first;
   // With --first-track 98, three tracks would end at number 100 and are refused.
   if (first + tracks.size() - 1 > 99)
      usage_error("the last track would be number " + std::to_string(first + tracks.size() - 1) +
                  "; track numbers end at 99");
   // The track with disc number `number`, or a usage error naming `option`.
   const auto track_numbered = [&](unsigned number, const char *option) -> TrackSpec & {
      // The order matters: the numbers are unsigned, so `number - first` would wrap for a number
      // below `first`.
      if (number < first || number - first >= tracks.size())
         usage_error(std::string(option) + " names track " + std::to_string(number) +
                     ", which does not exist");
      return tracks[number - first];
   };
   for (const auto &[number, frames] : pregaps)
      track_numbered(number, "--pregap").pregap_frames = frames;
   for (const auto &[number, code] : line.isrcs)
      track_numbered(number, "--isrc").isrc = code;
   Texts disc_text;
   for (const auto &[keyword, number, text] : line.texts)
   {
      const std::string option = text_option(keyword);
      (number == 0 ? disc_text : track_numbered(number, option.c_str()).text)[keyword] = text;
   }

   // Checked before any file is opened, so a disc that is too long leaves existing files
   // untouched. Pregaps count, since they are stored in the bin.
   std::uint64_t total = 0;
   for (const auto &t : tracks)
      total += std::uint64_t{t.pregap_frames} + t.frames;
   // The lead-out's MSF must fit in the TOC's minute byte next to the 2 s lead-in pregap.
   if (total + cd::kMsfOffset > cd::msf_to_frames(cd::kLastMsf))
      usage_error("the disc would be longer than 99:59:74");

   std::string stem = cue_path;
   // Only a .cue or .CUE ending is replaced: "disc.txt" gives "disc.txt.bin". The size test keeps
   // a bare ".cue" from becoming an empty stem.
   if (stem.size() > 4 && (stem.ends_with(".cue") || stem.ends_with(".CUE")))
      stem.resize(stem.size() - 4);
   const std::string bin_path = stem + ".bin";
   // The cue sheet names the bin without its directory, since both lie in the same one:
   // "out/a.cue" refers to "a.bin".
   const auto slash = bin_path.find_last_of('/');
   const std::string bin_name = slash == std::string::npos ? bin_path : bin_path.substr(slash + 1);

   // Disc-wide lines must precede the first TRACK, because a TITLE or PERFORMER after it would
   // belong to that track.
   std::string cue;
   if (recordable)
      cue += "REM RECORDABLE\n";
   if (!line.catalog.empty())
      cue += "CATALOG " + line.catalog + "\n";
   cue += text_lines(disc_text, "");
   cue += "FILE \"" + bin_name + "\" BINARY\n";
   std::uint32_t lba = 0;
   // Also appends the TRACK and INDEX lines to `cue`, so the cue file can be written only after
   // this succeeds.
   if (!write_bin(bin_path, tracks, first, cue, lba))
   {
      std::fprintf(stderr, "mkdisc: cannot write %s: %s\n", bin_path.c_str(), std::strerror(errno));
      return kExitWriteFailed;
   }

   {
      File out(std::fopen(cue_path.c_str(), "wb"));
      // The steps run left to right and stop at the first failure, so fclose is reached only with
      // an open file whose text was accepted in full.
      if (!out || std::fwrite(cue.data(), 1, cue.size(), out.get()) != cue.size() ||
          std::fclose(out.release()) != 0)
      {
         std::fprintf(stderr, "mkdisc: cannot write %s: %s\n", cue_path.c_str(), std::strerror(errno));
         return kExitWriteFailed;
      }
   }
   // `lba` is now the number of frames written, so the printed time is the length of the bin file,
   // pregaps included.
   std::printf("mkdisc: wrote %s and %s: %zu track%s, %s\n", cue_path.c_str(), bin_path.c_str(),
               tracks.size(), tracks.size() == 1 ? "" : "s", msf_text(lba).c_str());
   return kExitOk;
}
