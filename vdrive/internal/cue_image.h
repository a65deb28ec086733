// Cue sheet images. libcdio's own cue reader knows one bin file named like
// the sheet and no PREGAP lines, so sheets go through libcue instead, which
// reads every shape that rips come in.
#ifndef DISCARA_VDRIVE_CUE_IMAGE_H
#define DISCARA_VDRIVE_CUE_IMAGE_H

#include "disc_image.h"

#include <string>

namespace vdrive {

OpenResult open_cue_image(const std::string &path);

} // namespace vdrive

#endif
