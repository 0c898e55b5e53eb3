// host/os_info.h: what the system says about itself, read once at start; the start-up check and
// the OS macros read it.
#pragma once
#include <cstdint>
#include <string>

struct OsInfo {
    uint32_t major = 0;
    uint32_t minor = 0;
    uint32_t build = 0;
    std::wstring servicePack;
    bool is2000 = false;
    bool isNT5OrLater = false;
    bool isXP = false;
    bool isXPOrLater = false;
    bool is2003 = false;
    bool isVista = false;
    bool is2008 = false;
    bool is7 = false;
    bool is2008R2 = false;
    bool is8 = false;
    bool isWow64 = false;
    bool isEmbedded = false;
    uint16_t processorArchitecture = 0;
};

// Reads the version, product type, WOW64 state and processor architecture.
OsInfo ReadOsInfo();
// Derives the version flags from the version numbers and whether the product is a workstation.
void SetVersionFlags(OsInfo& info, bool workstation, uint16_t suiteMask);
