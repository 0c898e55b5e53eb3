// desktop/sound_clip_env.cpp: built-ins of the sound, clipboard, environment and timers family.
// Rows whose handler is not written yet stop the script with a fatal error naming the built-in.
#include "engine/builtin_families.h"

static const BuiltinRow kSoundClipEnvRows[] = {
    // name                       min  max handler
    {L"BEEP",                   0,   2, BiNotImplemented},
    {L"CDTRAY",                 2,   2, BiNotImplemented},
    {L"CLIPGET",                0,   0, BiNotImplemented},
    {L"CLIPPUT",                1,   1, BiNotImplemented},
    {L"ENVGET",                 1,   1, BiNotImplemented},
    {L"ENVSET",                 1,   2, BiNotImplemented},
    {L"ENVUPDATE",              0,   0, BiNotImplemented},
    {L"MEMGETSTATS",            0,   0, BiNotImplemented},
    {L"SOUNDPLAY",              1,   2, BiNotImplemented},
    {L"SOUNDSETWAVEVOLUME",     1,   1, BiNotImplemented},
    {L"TIMERDIFF",              1,   1, BiNotImplemented},
    {L"TIMERINIT",              0,   0, BiNotImplemented},
};
std::span<const BuiltinRow> SoundClipEnvBuiltins() { return kSoundClipEnvRows; }
