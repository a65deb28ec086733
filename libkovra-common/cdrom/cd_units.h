#ifndef KOVRA_CD_UNITS_H
#define KOVRA_CD_UNITS_H

/* The CD's units and names on the plug-in's side, in one place: raw frames
 * of 2352 bytes, minute:second:frame addresses with 75 frames a second, and
 * the "cdrom://" paths of a drive's cue sheet and track files. C++ only;
 * the C functions of cdrom.h and vfs_implementation_cdrom.h are built on
 * it. */

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string_view>

#include "vfs_implementation_cdrom.h"

namespace cd_units {

/* Bytes in one raw CD frame. */
inline constexpr size_t kFrameSize = CDROM_FRAME_SIZE;
static_assert(kFrameSize == 2352);

inline constexpr uint32_t kFramesPerSecond = 75;
inline constexpr uint32_t kSecondsPerMinute = 60;
inline constexpr uint32_t kFramesPerMinute = kFramesPerSecond * kSecondsPerMinute;
inline constexpr uint8_t kLastFrame = kFramesPerSecond - 1;
inline constexpr uint8_t kLastSecond = kSecondsPerMinute - 1;

/* A minute:second:frame address as MMC writes it: 00:00:00 is frame 0. */
struct Msf
{
   uint8_t min = 0;
   uint8_t sec = 0;
   uint8_t frame = 0;

   friend constexpr bool operator==(const Msf &, const Msf &) = default;
};

/* Frame count of an address, without any offset. */
constexpr uint32_t msf_to_frames(Msf msf)
{
   return (static_cast<uint32_t>(msf.min) * kSecondsPerMinute + msf.sec) * kFramesPerSecond + msf.frame;
}

/* Address of a frame count, without any offset; the minute keeps only its
 * low eight bits. */
constexpr Msf frames_to_msf(uint32_t frames)
{
   return Msf{static_cast<uint8_t>(frames / kFramesPerMinute),
              static_cast<uint8_t>((frames / kFramesPerSecond) % kSecondsPerMinute),
              static_cast<uint8_t>(frames % kFramesPerSecond)};
}

/* The address one frame on. A frame or second out of range steps to 0
 * without a carry; the minute wraps as an 8-bit value. */
constexpr Msf next_msf(Msf msf)
{
   if (msf.frame == kLastFrame)
   {
      if (msf.sec >= kLastSecond)
         ++msf.min;
      msf.sec = msf.sec < kLastSecond ? static_cast<uint8_t>(msf.sec + 1) : 0;
   }
   msf.frame = msf.frame < kLastFrame ? static_cast<uint8_t>(msf.frame + 1) : 0;
   return msf;
}

/* 00:02:00: where the disc's first track starts as MMC counts addresses. */
inline constexpr Msf kFirstTrackStart{0, 2, 0};
inline constexpr uint32_t kFirstTrackStartFrames = msf_to_frames(kFirstTrackStart);
static_assert(kFirstTrackStartFrames == 150);
static_assert(frames_to_msf(kFirstTrackStartFrames) == kFirstTrackStart);
static_assert(next_msf(Msf{0, 59, kLastFrame}) == Msf{1, 0, 0});

/* ---- "cdrom://" paths ----
 * A drive's cue sheet is "cdrom://driveN.cue", its track TT
 * "cdrom://driveN-trackTT.bin" (TT two decimal digits). The backend sees
 * the part after the scheme. */

inline constexpr std::string_view kScheme = "cdrom://";
inline constexpr std::string_view kDrivePrefix = "drive";
inline constexpr std::string_view kTrackInfix = "-track";
inline constexpr std::string_view kCueExtension = "cue";
inline constexpr std::string_view kTrackExtension = "bin";
inline constexpr size_t kTrackDigits = 2;

/* Positions in the part after the scheme. */
inline constexpr size_t kDriveDigitAt = kDrivePrefix.size();
inline constexpr size_t kTrackInfixAt = kDriveDigitAt + 1;
inline constexpr size_t kTrackNumberAt = kTrackInfixAt + kTrackInfix.size();
/* "driveN.cue" and "driveN-trackTT.bin". */
inline constexpr size_t kCueNameLength = kTrackInfixAt + 1 + kCueExtension.size();
inline constexpr size_t kTrackNameLength = kTrackNumberAt + kTrackDigits + 1 + kTrackExtension.size();
static_assert(kDriveDigitAt == 5 && kTrackNumberAt == 12);
static_assert(kCueNameLength == 10 && kTrackNameLength == 18);

/* Writes "cdrom://driveN.cue" into out with snprintf's rules (cut to fit,
 * always terminated when out is not empty); a drive of '\0' adds nothing.
 * Returns the length of the whole path. */
inline int format_cue_path(std::span<char> out, char drive)
{
   const char digit[2] = {drive, '\0'};
   return std::snprintf(out.data(), out.size(), "%.*s%.*s%s.%.*s", static_cast<int>(kScheme.size()),
                        kScheme.data(), static_cast<int>(kDrivePrefix.size()), kDrivePrefix.data(), digit,
                        static_cast<int>(kCueExtension.size()), kCueExtension.data());
}

/* Writes "cdrom://driveN-trackTT.bin" into out with snprintf's rules;
 * tracks past 99 take three digits. Returns the length of the whole path. */
inline int format_track_path(std::span<char> out, char drive, unsigned track)
{
   return std::snprintf(out.data(), out.size(), "%.*s%.*s%c%.*s%0*u.%.*s", static_cast<int>(kScheme.size()),
                        kScheme.data(), static_cast<int>(kDrivePrefix.size()), kDrivePrefix.data(), drive,
                        static_cast<int>(kTrackInfix.size()), kTrackInfix.data(),
                        static_cast<int>(kTrackDigits), track, static_cast<int>(kTrackExtension.size()),
                        kTrackExtension.data());
}

/* What the part after the scheme names. */
struct CdPath
{
   char drive = 0; /* '0'..'9', or 0 for none */
   bool has_track = false;
   unsigned track = 0;
};

/* Reads an unsigned number as scanf's "%02u" does: blanks skipped, then at
 * most two characters of an optional sign and digits; a minus negates the
 * number as unsigned arithmetic does. False when no digit is there. */
constexpr bool scan_track_number(std::string_view text, unsigned &number)
{
   size_t at = 0;
   while (at < text.size() && (text[at] == ' ' || (text[at] >= '\t' && text[at] <= '\r')))
      ++at;
   size_t width = kTrackDigits;
   bool negative = false;
   if (at < text.size() && (text[at] == '+' || text[at] == '-'))
   {
      negative = text[at] == '-';
      ++at;
      --width;
   }
   unsigned value = 0;
   size_t digits = 0;
   while (digits < width && at < text.size() && text[at] >= '0' && text[at] <= '9')
   {
      value = value * 10 + static_cast<unsigned>(text[at] - '0');
      ++at;
      ++digits;
   }
   if (digits == 0)
      return false;
   number = negative ? 0u - value : value;
   return true;
}

/* The drive digit and track number of a name after the scheme: a track
 * number only for a name of track-file length or more with "-track" in its
 * place, a drive digit for any name of cue-sheet length or more that
 * begins "drive". The extension is not looked at. */
constexpr CdPath parse_cd_path(std::string_view name)
{
   CdPath parsed;
   if (name.size() < kCueNameLength || !name.starts_with(kDrivePrefix))
      return parsed;
   if (name.size() >= kTrackNameLength && name.substr(kTrackInfixAt, kTrackInfix.size()) == kTrackInfix)
      parsed.has_track = scan_track_number(name.substr(kTrackNumberAt), parsed.track);
   const char digit = name[kDriveDigitAt];
   if (digit >= '0' && digit <= '9')
      parsed.drive = digit;
   return parsed;
}

static_assert(parse_cd_path("drive3-track07.bin").drive == '3');
static_assert(parse_cd_path("drive3-track07.bin").track == 7);
static_assert(!parse_cd_path("drive3.cue").has_track);

} // namespace cd_units

#endif
