// The entry points a test plug-in has no use for, doing nothing: reset,
// controller ports, region, save states, memory and cheats. Linked into
// every test plug-in beside the entry points it does implement.

#include "kovra.h"

extern "C" {
void kovra_reset(void) {}
void kovra_set_controller_port_device(unsigned, unsigned) {}
unsigned kovra_get_region(void)
{
   return 0;
}
size_t kovra_serialize_size(void)
{
   return 0;
}
bool kovra_serialize(void *, size_t)
{
   return false;
}
bool kovra_unserialize(const void *, size_t)
{
   return false;
}
void *kovra_get_memory_data(unsigned)
{
   return nullptr;
}
size_t kovra_get_memory_size(unsigned)
{
   return 0;
}
void kovra_cheat_reset(void) {}
}
