/*
 * Moves tray and disc by editing the caller's SharedState in place. Eject, load and unload test
 * the lock before moving anything; closing does not. Ejecting clears loaded but keeps disc, so
 * closing the tray can make the same disc ready again.
 */
#include "front_panel.h"

namespace vdrive {
namespace {

bool locked(const SharedState &s)
{
   return s.prevent || s.persistent;
}

// A medium change ends any audio play, as the spindle stops.
void stop_play(SharedState &s)
{
   s.audio = AudioState::kNone;
   s.position = 0;
   s.end = 0;
   s.since = 0;
}

void remove_medium(SharedState &s)
{
   // With nothing loaded, an earlier event stays: unloading after an eject raises no second
   // removal.
   if (!s.loaded)
      return;
   s.loaded = false;
   s.media_event = MediaEvent::kMediaRemoval;
   stop_play(s);
}

void insert_medium(SharedState &s)
{
   s.loaded = true;
   s.media_event = MediaEvent::kNewMedia;
   ++s.generation; // every other initiator gets UNIT ATTENTION 06/28/00 once
   stop_play(s);
}

} // namespace

bool has_disc(const SharedState &s, DriveKind kind)
{
   // An empty name means the setting's own image, which counts as a disc only for kImage.
   if (s.disc.empty())
      return kind == DriveKind::kImage;
   return s.disc != SharedState::kNoDisc;
}

PanelResult panel_eject(SharedState &s)
{
   if (locked(s))
   {
      s.media_event = MediaEvent::kEjectRequest;
      return PanelResult::kLocked;
   }
   if (!s.tray_open)
   {
      s.tray_open = true;
      remove_medium(s);
   }
   return PanelResult::kDone;
}

void panel_close(SharedState &s, DriveKind kind)
{
   if (!s.tray_open)
      return;
   s.tray_open = false;
   if (has_disc(s, kind))
      insert_medium(s);
}

PanelResult panel_load(SharedState &s, const std::string &disc)
{
   if (locked(s))
      return PanelResult::kLocked;
   remove_medium(s);
   s.disc = disc;
   s.tray_open = false;
   // Replaces the kMediaRemoval that remove_medium may have set, so a swap leaves just kNewMedia
   // and raises generation by one.
   insert_medium(s);
   return PanelResult::kDone;
}

PanelResult panel_unload(SharedState &s)
{
   if (locked(s))
      return PanelResult::kLocked;
   remove_medium(s);
   s.disc = SharedState::kNoDisc;
   s.tray_open = false;
   return PanelResult::kDone;
}

} // namespace vdrive
