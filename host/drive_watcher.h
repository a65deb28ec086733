#ifndef KOVRA_HOST_DRIVE_WATCHER_H
#define KOVRA_HOST_DRIVE_WATCHER_H

// Follows the disc in a CD drive's tray, as a CD player's display does: a
// thread of its own asks the drive about its medium once a second, through
// a descriptor of its own, so that the plug-in's reads never wait for it
// beyond the drive's own time for one short command.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace kovra_host {

enum class DriveCondition
{
   kUnknown,    // not asked yet, or the drive's last answer could not be read
   kNoDevice,   // there is no /dev/sgN, or the device went away
   kNoAccess,   // /dev/sgN is there but may not be opened (its permissions)
   kNotCdDrive, // a SCSI device of another type (INQUIRY peripheral type not 05h)
   kNoDisc,     // a CD drive without a disc, tray open or closed
   kDisc,       // a disc in the drive, ready or still spinning up
};

// A short name for messages: "no disc", "not a CD drive".
[[nodiscard]] std::string_view condition_name(DriveCondition condition);

// What a disc's CD-TEXT says of the whole disc, in UTF-8.
struct DiscText
{
   std::string title;
   std::string performer;

   friend bool operator==(const DiscText &, const DiscText &) = default;
};

struct DriveReport
{
   DriveCondition condition = DriveCondition::kUnknown;
   // Counts the discs seen since the watcher started: one more each time a
   // disc is there after none was (or before the first answer), and each
   // time the drive reports a medium change while a disc is there, so that
   // a disc swapped between two polls counts too. 0 until the first disc.
   std::uint64_t disc_generation = 0;
   std::string device; // "/dev/sg4"
   // The audio tracks of the disc in the drive, from its table of contents;
   // nothing while there is no disc or the drive cannot tell yet.
   std::optional<unsigned> audio_tracks;
   // Its length in frames of 1/75 s, from the first track's start to the
   // lead-out, with the audio tracks.
   std::optional<std::uint32_t> disc_frames;
   // Its CD-TEXT, read with the table of contents; empty without.
   DiscText text;

   friend bool operator==(const DriveReport &, const DriveReport &) = default;
};

class DriveWatcher
{
public:
   using Callback = std::function<void(const DriveReport &)>;

   // Watches /dev/sgN (N from 0) from a thread of its own. The first poll
   // is made at once, the next ones a second after the start of the one
   // before. on_change (may be empty) runs on the watcher's thread, one call
   // at a time: once the first poll is done, then whenever the condition or
   // the generation changes. It must not throw nor destroy the watcher.
   // Nothing when N is negative or the thread cannot be started.
   [[nodiscard]] static std::unique_ptr<DriveWatcher> start(int number, Callback on_change);

   // Stops the thread and waits for it: at once between two polls, else
   // when the command in progress ends (each has a 2-second timeout).
   ~DriveWatcher();
   DriveWatcher(const DriveWatcher &) = delete;
   DriveWatcher &operator=(const DriveWatcher &) = delete;

   // The latest report, from any thread; condition kUnknown before the
   // first poll is done.
   [[nodiscard]] DriveReport current() const;

private:
   DriveWatcher(std::string device, Callback on_change);
   void run();

   const std::string device_;
   const Callback on_change_;
   mutable std::mutex mutex_;
   std::condition_variable wake_;
   bool stopping_ = false;
   DriveReport report_;
   std::thread thread_;
};

} // namespace kovra_host

#endif
