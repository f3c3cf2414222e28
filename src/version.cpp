// The library's version at run time: that of the mesk.h it was built with.
#include "mesk.h"

#include <cstdint>

// Two steps, so that the macros are replaced by their values before these are spelled.
#define MESK_SPELL(x)       #x
#define MESK_SPELL_VALUE(x) MESK_SPELL(x)

extern "C" const char *mesk_version(void) {
    return MESK_SPELL_VALUE(MESK_VERSION_MAJOR) "." MESK_SPELL_VALUE(
        MESK_VERSION_MINOR) "." MESK_SPELL_VALUE(MESK_VERSION_PATCH);
}

extern "C" uint32_t mesk_version_number(void) {
    return MESK_VERSION;
}
