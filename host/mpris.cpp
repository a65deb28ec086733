// MPRIS 2 through sd-bus, on a thread of its own that owns the bus
// connection: it answers the desktop's calls and, a tenth of a second at
// the latest after a change, sends the PropertiesChanged signals.

#include "mpris.h"

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

#include <systemd/sd-bus.h>

#include "kovra.h"

namespace kovra_host {

namespace {

// Both interfaces hang on this one object path, which each PropertiesChanged signal must name too.
constexpr const char *kObjectPath = "/org/mpris/MediaPlayer2";
constexpr const char *kRootInterface = "org.mpris.MediaPlayer2";
constexpr const char *kPlayerInterface = "org.mpris.MediaPlayer2.Player";
constexpr const char *kBusName = "org.mpris.MediaPlayer2.discara";
// Sent as mpris:trackid whatever disc is in, so a client cannot tell two discs apart by the id;
// the titles, track count and length do that.
constexpr const char *kNoTrack = "/org/mpris/MediaPlayer2/TrackList/NoTrack";
// Bounds how long the bus thread sleeps, and so also how long the destructor may wait for an idle
// thread to notice stop_.
constexpr uint64_t kWaitMicroseconds = 100000;

// Bits of the joypad bitmask: the button with id n is bit n, so several could be joined with | in
// one press.
constexpr uint32_t kButtonB = 1u << KOVRA_DEVICE_ID_JOYPAD_B;
constexpr uint32_t kButtonLeft = 1u << KOVRA_DEVICE_ID_JOYPAD_LEFT;
constexpr uint32_t kButtonRight = 1u << KOVRA_DEVICE_ID_JOYPAD_RIGHT;

// The player as the bus sees it. Other threads only leave state behind (status, disc, volume
// flag), and the bus thread reads it when it answers a call or announces a change. Requests go the
// other way through commands_, which are called on the bus thread, so each command must be fit to
// run there. The object's address is registered with sd-bus as userdata, so it must not move while
// connected.
class BusPlayer final : public Mpris
{
public:
   explicit BusPlayer(MprisCommands commands) : commands_(std::move(commands)) {}

   // The order matters: the thread is joined first because it uses the connection until it ends,
   // then the slots go, which unregisters the callbacks holding this object, and the connection
   // goes last. It also cleans up after a connect that failed halfway, when there is no thread to
   // join and some pointers may still be null.
   ~BusPlayer() override
   {
      stop_ = true;
      if (thread_.joinable())
         thread_.join();
      if (slot_root_)
         sd_bus_slot_unref(slot_root_);
      if (slot_player_)
         sd_bus_slot_unref(slot_player_);
      if (bus_)
         sd_bus_flush_close_unref(bus_);
   }

   // Runs on the caller's thread up to the start of serve(), after which the connection belongs to
   // the bus thread alone. On false, why says which step failed, and the destructor releases what
   // was already made.
   [[nodiscard]] bool connect(std::string &why)
   {
      int r = sd_bus_open_user(&bus_);
      if (r < 0)
         return fail(why, "no session bus", r);
      // The objects are registered before the name is requested, so a client that sees the name
      // appear finds them in place.
      r = sd_bus_add_object_vtable(bus_, &slot_root_, kObjectPath, kRootInterface, kRootVtable, this);
      if (r >= 0)
         r =
            sd_bus_add_object_vtable(bus_, &slot_player_, kObjectPath, kPlayerInterface, kPlayerVtable, this);
      if (r < 0)
         return fail(why, "the player's object could not be made", r);
      // A second player takes a name of its own, as the interface allows.
      name_ = kBusName;
      // Without flags the request neither queues nor replaces an owner: a name held by another
      // connection comes back as -EEXIST.
      r = sd_bus_request_name(bus_, name_.c_str(), 0);
      if (r == -EEXIST)
      {
         // The process id keeps it unique: process 4321 asks for the usual name followed by
         // ".instance4321". A second refusal is final.
         name_ += ".instance" + std::to_string(getpid());
         r = sd_bus_request_name(bus_, name_.c_str(), 0);
      }
      if (r < 0)
         return fail(why, "the name " + name_ + " could not be had", r);
      // Last, since from here on serve() uses bus_ without a lock and bus_name() reads name_
      // without one; neither may change any more.
      thread_ = std::thread([this] { serve(); });
      return true;
   }

   // Only stores the text; the bus thread compares it with the last one announced. A status that
   // changes and changes back between two looks sends no signal.
   void set_status(const std::string &status) override
   {
      std::lock_guard lock(mutex_);
      status_ = status;
   }

   // All four values change under one lock, so a Metadata answer never mixes two discs. An empty
   // title or performer, or a zero count or length, means unknown and is left out or replaced in
   // get_metadata.
   void set_disc(unsigned tracks, int64_t microseconds, const std::string &title,
                 const std::string &performer) override
   {
      std::lock_guard lock(mutex_);
      tracks_ = tracks;
      length_ = microseconds;
      title_ = title;
      performer_ = performer;
      // A counter rather than a comparison of fields: a new disc with the same texts and length is
      // announced as well.
      disc_changes_++;
   }

   // Carries no value: the signal fetches the volume through get_volume when it is sent.
   void volume_changed() override { volume_dirty_ = true; }

   std::string bus_name() const override { return name_; }

private:
   // sd-bus returns errors as negative errno values, hence the sign change for strerror. The
   // constant false lets connect() report and leave in one statement.
   static bool fail(std::string &why, const std::string &what, int error)
   {
      why = what + ": " + std::string(strerror(-error));
      return false;
   }

   void serve()
   {
      while (!stop_)
      {
         // Each call handles at most one step of work, so it is repeated until nothing is left;
         // the method and property callbacks run inside it.
         while (sd_bus_process(bus_, nullptr) > 0)
         {}
         announce();
         // Wakes early for bus traffic. Changes made by other threads do not wake it, which is why
         // the wait has a limit.
         sd_bus_wait(bus_, kWaitMicroseconds);
      }
   }

   // The PropertiesChanged signals of what changed since the last look.
   void announce()
   {
      bool status = false;
      bool disc = false;
      {
         // The lock must be released before the signals are sent: emitting one calls the
         // property's getter on this same thread, and get_status and get_metadata take mutex_
         // again, which would deadlock.
         std::lock_guard lock(mutex_);
         status = status_ != announced_status_;
         disc = disc_changes_ != announced_disc_changes_;
         announced_status_ = status_;
         announced_disc_changes_ = disc_changes_;
      }
      // Read and cleared in one step, so a change that comes just afterwards sets the flag again
      // and is announced on the next round.
      const bool volume = volume_dirty_.exchange(false);
      if (status)
         sd_bus_emit_properties_changed(bus_, kObjectPath, kPlayerInterface, "PlaybackStatus", nullptr);
      if (disc)
         sd_bus_emit_properties_changed(bus_, kObjectPath, kPlayerInterface, "Metadata", nullptr);
      if (volume)
         sd_bus_emit_properties_changed(bus_, kObjectPath, kPlayerInterface, "Volume", nullptr);
   }

   // The userdata is the pointer given to sd_bus_add_object_vtable, a BusPlayer, so the cast must
   // stay in step with the `this` passed there.
   static BusPlayer &of(void *userdata) { return *static_cast<BusPlayer *>(userdata); }

   // A command that was not supplied is skipped, and the caller on the bus still gets a normal
   // reply.
   void press(uint32_t buttons)
   {
      if (commands_.press)
         commands_.press(buttons);
   }
   // Counts as not playing when there is no such command; then play() presses each time and
   // pause() never does.
   bool playing() const { return commands_.playing && commands_.playing(); }

   // org.mpris.MediaPlayer2
   static int raise(sd_bus_message *m, void *userdata, sd_bus_error *)
   {
      if (of(userdata).commands_.raise)
         of(userdata).commands_.raise();
      return sd_bus_reply_method_return(m, "");
   }
   static int quit(sd_bus_message *m, void *userdata, sd_bus_error *)
   {
      if (of(userdata).commands_.quit)
         of(userdata).commands_.quit();
      return sd_bus_reply_method_return(m, "");
   }

   // org.mpris.MediaPlayer2.Player: each a press of the button that does
   // the same; Stop pauses, as the player has no stop of its own.
   static int next(sd_bus_message *m, void *userdata, sd_bus_error *)
   {
      of(userdata).press(kButtonRight);
      return sd_bus_reply_method_return(m, "");
   }
   static int previous(sd_bus_message *m, void *userdata, sd_bus_error *)
   {
      of(userdata).press(kButtonLeft);
      return sd_bus_reply_method_return(m, "");
   }
   static int play_pause(sd_bus_message *m, void *userdata, sd_bus_error *)
   {
      of(userdata).press(kButtonB);
      return sd_bus_reply_method_return(m, "");
   }
   // The button toggles, so it is pressed only when nothing plays; otherwise a Play during
   // playback would pause it.
   static int play(sd_bus_message *m, void *userdata, sd_bus_error *)
   {
      if (!of(userdata).playing())
         of(userdata).press(kButtonB);
      return sd_bus_reply_method_return(m, "");
   }
   // The mirror of play(): without the check, a Pause while paused would start playback.
   static int pause(sd_bus_message *m, void *userdata, sd_bus_error *)
   {
      if (of(userdata).playing())
         of(userdata).press(kButtonB);
      return sd_bus_reply_method_return(m, "");
   }
   // Shared by the calls that would move the position or open something else; they get an error
   // reply instead of a silent success.
   static int not_supported(sd_bus_message *m, void *, sd_bus_error *)
   {
      return sd_bus_reply_method_errorf(m, SD_BUS_ERROR_NOT_SUPPORTED, "the player does not seek");
   }

   static int get_true(sd_bus *, const char *, const char *, const char *, sd_bus_message *reply, void *,
                       sd_bus_error *)
   {
      // The value's C type must match the type letter, as the arguments are variadic: "b" takes an
      // int, "d" a double and "x" a 64-bit integer.
      return sd_bus_message_append(reply, "b", 1);
   }
   static int get_false(sd_bus *, const char *, const char *, const char *, sd_bus_message *reply, void *,
                        sd_bus_error *)
   {
      return sd_bus_message_append(reply, "b", 0);
   }
   static int get_one(sd_bus *, const char *, const char *, const char *, sd_bus_message *reply, void *,
                      sd_bus_error *)
   {
      return sd_bus_message_append(reply, "d", 1.0);
   }
   static int get_identity(sd_bus *, const char *, const char *, const char *, sd_bus_message *reply, void *,
                           sd_bus_error *)
   {
      return sd_bus_message_append(reply, "s", "Discara");
   }
   static int get_desktop_entry(sd_bus *, const char *, const char *, const char *, sd_bus_message *reply,
                                void *, sd_bus_error *)
   {
      return sd_bus_message_append(reply, "s", "discara");
   }
   static int get_none(sd_bus *, const char *, const char *, const char *, sd_bus_message *reply, void *,
                       sd_bus_error *)
   {
      // The 0 is the element count: an empty array of strings.
      return sd_bus_message_append(reply, "as", 0);
   }
   static int get_status(sd_bus *, const char *, const char *, const char *, sd_bus_message *reply,
                         void *userdata, sd_bus_error *)
   {
      // Held until the text is in the message, since set_status could otherwise replace the string
      // while it is read.
      std::lock_guard lock(of(userdata).mutex_);
      return sd_bus_message_append(reply, "s", of(userdata).status_.c_str());
   }
   static int get_position(sd_bus *, const char *, const char *, const char *, sd_bus_message *reply, void *,
                           sd_bus_error *)
   {
      // The cast is needed: a plain 0 would be passed as an int where "x" reads 64 bits.
      return sd_bus_message_append(reply, "x", int64_t(0));
   }
   static int get_volume(sd_bus *, const char *, const char *, const char *, sd_bus_message *reply,
                         void *userdata, sd_bus_error *)
   {
      const auto &c = of(userdata).commands_;
      // Per cent to the interface's scale: 55 becomes 0.55. Without a volume command it reads as
      // full volume.
      return sd_bus_message_append(reply, "d", c.volume ? c.volume() / 100.0 : 1.0);
   }
   static int set_volume(sd_bus *, const char *, const char *, const char *, sd_bus_message *value,
                         void *userdata, sd_bus_error *error)
   {
      double volume = 0;
      const int r = sd_bus_message_read(value, "d", &volume);
      if (r < 0)
         return r;
      BusPlayer &self = of(userdata);
      // The error set here is what the client receives as the reply to its write.
      if (!self.commands_.set_volume)
         return sd_bus_error_set(error, SD_BUS_ERROR_NOT_SUPPORTED, "no sound device");
      // The interface's 0.0 to 1.0; louder is not offered.
      const double clamped = volume < 0 ? 0 : volume > 1 ? 1 : volume;
      // The half rounds to the nearest per cent: 0.29 * 100 comes out just under 29 in floating
      // point and would be cut to 28 without it.
      self.commands_.set_volume(unsigned(clamped * 100 + 0.5));
      // Announces the volume on the next round, even when the clamped value equals the old one.
      self.volume_dirty_ = true;
      return 0;
   }
   static int get_metadata(sd_bus *, const char *, const char *, const char *, sd_bus_message *reply,
                           void *userdata, sd_bus_error *)
   {
      unsigned tracks = 0;
      int64_t length = 0;
      std::string title;
      std::string performer;
      {
         // Copied out together so that the message is built from one consistent disc without
         // holding up set_disc.
         std::lock_guard lock(of(userdata).mutex_);
         tracks = of(userdata).tracks_;
         length = of(userdata).length_;
         title = of(userdata).title_;
         performer = of(userdata).performer_;
      }
      // The disc is the item: its CD-TEXT title (or "Audio CD") and
      // performer, and how many tracks it has.
      int r = sd_bus_message_open_container(reply, 'a', "{sv}");
      // From here each step runs only if the one before succeeded, so r ends as the first error,
      // and sd-bus turns a negative result into an error reply.
      if (r >= 0)
         r = sd_bus_message_append(reply, "{sv}", "mpris:trackid", "o", kNoTrack);
      if (r >= 0)
         r = sd_bus_message_append(reply, "{sv}", "xesam:title", "s",
                                   title.empty() ? "Audio CD" : title.c_str());
      if (r >= 0 && !title.empty())
         r = sd_bus_message_append(reply, "{sv}", "xesam:album", "s", title.c_str());
      // The interface wants a list of artists, so the one performer goes in as an array of one
      // element.
      if (r >= 0 && !performer.empty())
         r = sd_bus_message_append(reply, "{sv}", "xesam:artist", "as", 1, performer.c_str());
      if (r >= 0 && !performer.empty())
         r = sd_bus_message_append(reply, "{sv}", "xesam:albumArtist", "as", 1, performer.c_str());
      if (r >= 0 && tracks > 0)
         r = sd_bus_message_append(reply, "{sv}", "xesam:trackCount", "i", int(tracks));
      // In microseconds: a disc of one hour gives 3600000000, which is why it is sent as 64 bits.
      if (r >= 0 && length > 0)
         r = sd_bus_message_append(reply, "{sv}", "mpris:length", "x", length);
      if (r >= 0)
         r = sd_bus_message_close_container(reply);
      return r;
   }

   // Static because sd-bus keeps using the tables for as long as the slots live; defined below the
   // class, where its callbacks can be named.
   static const sd_bus_vtable kRootVtable[];
   static const sd_bus_vtable kPlayerVtable[];

   MprisCommands commands_;
   sd_bus *bus_ = nullptr;
   sd_bus_slot *slot_root_ = nullptr;
   sd_bus_slot *slot_player_ = nullptr;
   std::string name_;
   std::thread thread_;
   std::atomic<bool> stop_{false};
   std::atomic<bool> volume_dirty_{false};

   mutable std::mutex mutex_;
   // Guarded by mutex_, as is everything below. Both statuses start equal, so nothing is announced
   // until the first real change.
   std::string status_ = "Stopped";
   std::string announced_status_ = "Stopped";
   unsigned tracks_ = 0;
   int64_t length_ = 0;
   std::string title_;
   std::string performer_;
   uint64_t disc_changes_ = 0;
   uint64_t announced_disc_changes_ = 0;
};

// clang-format off
const sd_bus_vtable BusPlayer::kRootVtable[] = {
   SD_BUS_VTABLE_START(0),
   SD_BUS_METHOD("Raise", "", "", BusPlayer::raise, SD_BUS_VTABLE_UNPRIVILEGED),
   SD_BUS_METHOD("Quit", "", "", BusPlayer::quit, SD_BUS_VTABLE_UNPRIVILEGED),
   SD_BUS_PROPERTY("CanQuit", "b", BusPlayer::get_true, 0, SD_BUS_VTABLE_PROPERTY_CONST),
   SD_BUS_PROPERTY("CanRaise", "b", BusPlayer::get_true, 0, SD_BUS_VTABLE_PROPERTY_CONST),
   SD_BUS_PROPERTY("HasTrackList", "b", BusPlayer::get_false, 0, SD_BUS_VTABLE_PROPERTY_CONST),
   SD_BUS_PROPERTY("Identity", "s", BusPlayer::get_identity, 0, SD_BUS_VTABLE_PROPERTY_CONST),
   SD_BUS_PROPERTY("DesktopEntry", "s", BusPlayer::get_desktop_entry, 0, SD_BUS_VTABLE_PROPERTY_CONST),
   SD_BUS_PROPERTY("SupportedUriSchemes", "as", BusPlayer::get_none, 0, SD_BUS_VTABLE_PROPERTY_CONST),
   SD_BUS_PROPERTY("SupportedMimeTypes", "as", BusPlayer::get_none, 0, SD_BUS_VTABLE_PROPERTY_CONST),
   SD_BUS_VTABLE_END,
};

// The 0 after each getter is an offset added to the userdata, so the getters receive the BusPlayer
// itself. The properties announce() signals must keep the EMITS_CHANGE flag, which makes the
// signal carry the new value; CONST ones may be cached by clients and must not change during the
// run.
const sd_bus_vtable BusPlayer::kPlayerVtable[] = {
   SD_BUS_VTABLE_START(0),
   SD_BUS_METHOD("Next", "", "", BusPlayer::next, SD_BUS_VTABLE_UNPRIVILEGED),
   SD_BUS_METHOD("Previous", "", "", BusPlayer::previous, SD_BUS_VTABLE_UNPRIVILEGED),
   SD_BUS_METHOD("Pause", "", "", BusPlayer::pause, SD_BUS_VTABLE_UNPRIVILEGED),
   SD_BUS_METHOD("PlayPause", "", "", BusPlayer::play_pause, SD_BUS_VTABLE_UNPRIVILEGED),
   SD_BUS_METHOD("Stop", "", "", BusPlayer::pause, SD_BUS_VTABLE_UNPRIVILEGED),
   SD_BUS_METHOD("Play", "", "", BusPlayer::play, SD_BUS_VTABLE_UNPRIVILEGED),
   SD_BUS_METHOD("Seek", "x", "", BusPlayer::not_supported, SD_BUS_VTABLE_UNPRIVILEGED),
   SD_BUS_METHOD("SetPosition", "ox", "", BusPlayer::not_supported, SD_BUS_VTABLE_UNPRIVILEGED),
   SD_BUS_METHOD("OpenUri", "s", "", BusPlayer::not_supported, SD_BUS_VTABLE_UNPRIVILEGED),
   SD_BUS_PROPERTY("PlaybackStatus", "s", BusPlayer::get_status, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
   SD_BUS_PROPERTY("Rate", "d", BusPlayer::get_one, 0, SD_BUS_VTABLE_PROPERTY_CONST),
   SD_BUS_PROPERTY("MinimumRate", "d", BusPlayer::get_one, 0, SD_BUS_VTABLE_PROPERTY_CONST),
   SD_BUS_PROPERTY("MaximumRate", "d", BusPlayer::get_one, 0, SD_BUS_VTABLE_PROPERTY_CONST),
   SD_BUS_PROPERTY("Metadata", "a{sv}", BusPlayer::get_metadata, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
   SD_BUS_WRITABLE_PROPERTY("Volume", "d", BusPlayer::get_volume, BusPlayer::set_volume, 0,
                            SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
   SD_BUS_PROPERTY("Position", "x", BusPlayer::get_position, 0, SD_BUS_VTABLE_PROPERTY_EMITS_INVALIDATION),
   SD_BUS_PROPERTY("CanGoNext", "b", BusPlayer::get_true, 0, SD_BUS_VTABLE_PROPERTY_CONST),
   SD_BUS_PROPERTY("CanGoPrevious", "b", BusPlayer::get_true, 0, SD_BUS_VTABLE_PROPERTY_CONST),
   SD_BUS_PROPERTY("CanPlay", "b", BusPlayer::get_true, 0, SD_BUS_VTABLE_PROPERTY_CONST),
   SD_BUS_PROPERTY("CanPause", "b", BusPlayer::get_true, 0, SD_BUS_VTABLE_PROPERTY_CONST),
   SD_BUS_PROPERTY("CanSeek", "b", BusPlayer::get_false, 0, SD_BUS_VTABLE_PROPERTY_CONST),
   SD_BUS_PROPERTY("CanControl", "b", BusPlayer::get_true, 0, SD_BUS_VTABLE_PROPERTY_CONST),
   SD_BUS_VTABLE_END,
};
// clang-format on

} // namespace

// Gives a player that is already serving, or null with why set. Destroying the result stops the
// thread and leaves the bus.
std::unique_ptr<Mpris> Mpris::start(MprisCommands commands, std::string &why)
{
   auto player = std::make_unique<BusPlayer>(std::move(commands));
   // On failure the half-connected player is destroyed here, which releases its slots and
   // connection.
   if (!player->connect(why))
      return nullptr;
   return player;
}

} // namespace kovra_host
