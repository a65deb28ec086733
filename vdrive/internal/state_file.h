// What a drive keeps for every process that opens it: tray, medium, lock,
// medium changes, the waiting media event and audio play, in a small file
// per drive in the folder vdrive under $XDG_RUNTIME_DIR (or $TMPDIR, or
// /tmp), named after the drive's setting. Reads and writes happen under a
// lock file; a write replaces the file in one rename, so a reader never
// sees half of one.
//
// The folder is the user's own: made 0700, and refused when it belongs to
// someone else, others may write to it or it is a symbolic link, since
// whoever may write in it could put a link where the drive opens its
// files. Every file in it is opened relative to the folder's descriptor,
// without following links, and used only when it is a regular file. A
// refused folder, a lock held elsewhere for kLockWait and a lock file that
// cannot be opened all leave the drive with its state in the process.
// There is no second name to fall back on (a /tmp/vdrive-UID would be as
// easy to take first): where someone else took the folder, the user's
// XDG_RUNTIME_DIR or TMPDIR names one of their own.
#ifndef DISCARA_VDRIVE_STATE_FILE_H
#define DISCARA_VDRIVE_STATE_FILE_H

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include <sys/stat.h>
#include <time.h>

namespace vdrive {

enum class AudioState : std::uint8_t
{
   kNone = 0, // no play since the last stop
   kPlaying = 1,
   kPaused = 2,
   kCompleted = 3, // the play reached its end; reported once
};

// GET EVENT STATUS NOTIFICATION media event codes.
enum class MediaEvent : std::uint8_t
{
   kNone = 0,
   kEjectRequest = 1,
   kNewMedia = 2,
   kMediaRemoval = 3,
};

struct SharedState
{
   bool tray_open = false;
   bool loaded = false;
   bool prevent = false;         // PREVENT ALLOW MEDIUM REMOVAL
   bool persistent = false;      // and its persistent form
   std::uint32_t generation = 0; // medium changes so far
   MediaEvent media_event = MediaEvent::kNone;
   AudioState audio = AudioState::kNone;
   std::int32_t position = 0; // the play position at `since` (or where it stopped)
   std::int32_t end = 0;      // where the play ends, exclusive
   std::int64_t since = 0;    // steady clock, nanoseconds
   // The disc in the drive when it is not the one its setting names, put
   // there by the front panel (vdrive load, unload): the image's full path,
   // or kNoDisc. Empty for the drive's own disc.
   std::string disc;
   static constexpr const char *kNoDisc = "none";
   friend bool operator==(const SharedState &, const SharedState &) = default;
};

class StateFile
{
public:
   // `setting` is the drive's VDRIVE entry ("1=/discs/a.cue"); `image`
   // identifies the image file's contents (empty for no image).
   StateFile(const std::string &setting, std::string image);
   ~StateFile();
   StateFile(const StateFile &) = delete;
   StateFile &operator=(const StateFile &) = delete;

   // Takes the lock, waiting at most kLockWait for another process that
   // holds it; false (said once on standard error) when the folder or the
   // lock file cannot be used or the lock stays held.
   bool lock();
   // A change holds the lock for microseconds: one held this long belongs
   // to a process that was stopped (SIGSTOP, a debugger) or to a hand.
   static constexpr std::chrono::seconds kLockWait{3};
   void unlock();
   // The state as the file has it, or nothing for a missing, corrupt or
   // foreign file (the last two reported on standard error, once). A file
   // this process has read or written before, and which has not been
   // replaced or changed since, is answered from memory: every command
   // reads the state, and reading and parsing it each time cost more than
   // the command.
   std::optional<SharedState> read();
   // Without the lock: the state this process read or wrote last, when the
   // file is still that state (no write counted since, the same file under
   // the name, unchanged); nothing when that cannot be told without the
   // lock. What it returns was the drive's state at the moment of the call,
   // so a command that only reads the state may answer from it.
   std::optional<SharedState> peek();
   // The same for the reads of the disc, one command after another: the
   // write count alone tells of every drive process's change; the file
   // itself, which only a hand changes otherwise, is looked at on every
   // kRecheckEvery-th call.
   std::optional<SharedState> peek_for_reads();
   static constexpr unsigned kRecheckEvery = 75; // a second of audio read at single speed
   // Replaces the file with `state` (with the lock held). False when it
   // could not be written (said once on standard error): the file and the
   // write count are as they were, and no other process hears of a change.
   [[nodiscard]] bool write(const SharedState &state);
   const std::string &path() const { return path_; }

private:
   // What tells a state read before from a newer one: the count of writes
   // kept in the lock file, which every write of a drive process raises
   // under the lock after its rename, and the change time and size of the
   // file read (held open), which tell of a file changed in place by
   // anyone else. A file replaced under the name has no links left.
   struct Version
   {
      std::uint64_t writes = 0;
      off_t size = 0;
      timespec changed{};
      bool operator==(const Version &other) const;
   };
   // The folder and the lock file, opened on the first lock.
   bool open_files();
   // The write count as the lock file holds it, read with the lock held;
   // nothing when the file is too short to hold one.
   std::optional<std::uint64_t> stored_writes() const;
   // The same, a lock file cut short given a fresh count first, so that
   // the reads without the lock can trust the count again.
   std::optional<std::uint64_t> count_writes();
   // The count without the lock, through the mapping.
   std::optional<std::uint64_t> mapped_writes() const;
   // The first lock's work: a count in the lock file, its mapping, and the
   // temporary files of killed writers gone.
   void prepare();
   // The version of the held file at `writes`, if it is still the one
   // under the name.
   std::optional<Version> current_version(std::optional<std::uint64_t> writes) const;
   // Holds `fd` as the file the cached state came from.
   void hold(int fd, const SharedState &state, std::uint64_t writes);
   void forget();
   // A new temporary file beside the state file, its name in `name`.
   int create_temporary(std::string &name) const;
   std::optional<SharedState> parse(const char *text, std::size_t size);
   // Reports a state file that gives way to the defaults; nothing.
   std::optional<SharedState> reject(const std::string &why);
   void report_unusable(const std::string &problem, const std::string &hint = {});

   std::optional<Version> cached_version_;
   SharedState cached_{};
   int held_fd_ = -1;                           // the file cached_ came from
   unsigned unchecked_reads_ = 0;               // peek_for_reads answers since the file was looked at
   const std::uint64_t *write_count_ = nullptr; // mapped from the lock file; null when it cannot be
   std::string folder_;                         // where the files are, for the messages
   std::string name_;                           // the state file's name in it
   std::string path_;                           // the two joined, for the messages
   std::string setting_;
   std::string image_;
   int folder_fd_ = -1;
   int lock_fd_ = -1;
   bool prepared_ = false;
   bool reported_ = false;       // that the file cannot be used, or gives way to the defaults
   bool write_reported_ = false; // that a write failed
};

// The identity of an image file for the state file: device, inode, size
// and modification time, so that a rewritten image is another disc.
std::string image_identity(const std::string &path);

} // namespace vdrive

#endif
