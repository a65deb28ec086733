#ifndef KOVRA_HOST_MPRIS_H
#define KOVRA_HOST_MPRIS_H

// The player on the session bus, where a desktop's media keys, panels and
// playerctl find media players: the MPRIS 2 interfaces
// org.mpris.MediaPlayer2 and org.mpris.MediaPlayer2.Player on
// /org/mpris/MediaPlayer2, under the name org.mpris.MediaPlayer2.discara.
// What the player does is learnt from what it delivers, and the commands
// go to it as the joypad presses that do the same.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace kovra_host {

// What the bus asks of the host; called on the bus's own thread.
struct MprisCommands
{
   std::function<void(uint32_t buttons)> press; // a joypad press: down, then up
   std::function<bool()> playing;               // whether the player plays now
   std::function<void()> quit;
   std::function<void()> raise;
   std::function<void(unsigned percent)> set_volume; // nothing when there is no volume
   std::function<unsigned()> volume;
};

class Mpris
{
public:
   // Connects to the session bus and takes the player's name there, on a
   // thread of its own. Nothing, with why set, when there is no session
   // bus or the name cannot be had.
   static std::unique_ptr<Mpris> start(MprisCommands commands, std::string &why);
   virtual ~Mpris() = default;

   // From any thread; the bus hears of a change within a tenth of a second.
   // status: "Playing", "Paused" or "Stopped".
   virtual void set_status(const std::string &status) = 0;
   // The disc: its audio tracks and its length in microseconds (0 when not
   // known), and its CD-TEXT title and performer (empty when it has none).
   virtual void set_disc(unsigned tracks, int64_t microseconds, const std::string &title,
                         const std::string &performer) = 0;
   // The volume changed by other means (the keys).
   virtual void volume_changed() = 0;
   // The name the player has on the bus.
   virtual std::string bus_name() const = 0;
};

} // namespace kovra_host

#endif
