// The drive's front panel and the hand at its tray: the eject button, a
// push on the open tray, and a disc put in or taken out. Each works on the
// shared state alone, as a real drive's mechanism does behind the host's
// back; the drive processes hear of it at their next command.
#ifndef DISCARA_VDRIVE_FRONT_PANEL_H
#define DISCARA_VDRIVE_FRONT_PANEL_H

#include "settings.h"
#include "state_file.h"

#include <string>

namespace vdrive {

enum class PanelResult
{
   kDone,
   kLocked, // PREVENT ALLOW MEDIUM REMOVAL holds the tray shut
};

// Whether a disc lies in the drive or on its open tray: the setting's own
// image, or the one put in since.
bool has_disc(const SharedState &state, DriveKind kind);

// The eject button. On a locked drive the tray stays shut and the host
// gets an eject request event, as a real drive gives one.
PanelResult panel_eject(SharedState &state);
// A push on the open tray: it closes, and a disc on it becomes ready.
void panel_close(SharedState &state, DriveKind kind);
// Another disc into the drive (`disc` as SharedState::disc names it: its
// full path, or empty for the setting's own), the tray closed after it: a
// new medium, which every initiator hears of once.
PanelResult panel_load(SharedState &state, const std::string &disc);
// The disc taken out, the tray closed again with nothing on it.
PanelResult panel_unload(SharedState &state);

} // namespace vdrive

#endif
