/* kovra.h is for hosts written in C too: this file only has to compile as
 * C11 with every warning an error. */
#include "kovra.h"

int kovra_header_controller_type(void);

int kovra_header_controller_type(void)
{
   kovra_controller_description desc = {"Controller", KOVRA_DEVICE_SUBCLASS(KOVRA_DEVICE_JOYPAD, 1)};
   return (int)desc.id;
}
