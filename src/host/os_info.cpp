// host/os_info.cpp: reads the OS version record. The manifest declares no OS compatibility, so
// Windows 8 and later all report 6.2, which is what the version flags expect.
#include "host/os_info.h"

#include <windows.h>

// Worked example: version 5.2 on a workstation sets isXP, isXPOrLater and isNT5OrLater but not
// is2003; any 6.x sets isNT5OrLater, and isEmbedded is only ever set on major version 5.
void SetVersionFlags(OsInfo& info, bool workstation, uint16_t suiteMask) {
    uint32_t ma = info.major, mi = info.minor;
    info.is2000 = ma == 5 && mi == 0;
    info.isNT5OrLater = (ma == 5 && mi <= 2) || ma == 6;
    // Version 5.2 counts as XP only for a workstation product; a 5.2 server sets is2003 instead.
    info.isXP = (ma == 5 && mi == 1) || (ma == 5 && mi == 2 && workstation);
    info.isXPOrLater = (ma == 5 && (mi == 1 || mi == 2)) || ma == 6;
    info.is2003 = ma == 5 && mi == 2 && !workstation;
    info.isVista = ma == 6 && mi == 0 && workstation;
    info.is2008 = ma == 6 && mi == 0 && !workstation;
    info.is7 = ma == 6 && mi == 1 && workstation;
    info.is2008R2 = ma == 6 && mi == 1 && !workstation;
    info.is8 = ma == 6 && mi == 2;
    info.isEmbedded = ma == 5 && (suiteMask & VER_SUITE_EMBEDDEDNT) != 0;
}

OsInfo ReadOsInfo() {
    OsInfo info;
    OSVERSIONINFOEXW v{};
    v.dwOSVersionInfoSize = sizeof(v);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    // The size field is that of the extended record, so the call also fills the product type and
    // suite mask read below.
    GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&v));
#pragma GCC diagnostic pop
    info.major = v.dwMajorVersion;
    info.minor = v.dwMinorVersion;
    info.build = v.dwBuildNumber;
    info.servicePack = v.szCSDVersion;
    SetVersionFlags(info, v.wProductType == VER_NT_WORKSTATION, v.wSuiteMask);

    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    using IsWow64Fn = BOOL(WINAPI*)(HANDLE, PBOOL);
    using NativeInfoFn = void(WINAPI*)(LPSYSTEM_INFO);
    // The function is looked up at run time; when it is absent or fails, isWow64 keeps its false
    // default.
    auto isWow64 = reinterpret_cast<IsWow64Fn>(reinterpret_cast<void*>(GetProcAddress(kernel, "IsWow64Process")));
    BOOL wow = FALSE;
    if (isWow64 && isWow64(GetCurrentProcess(), &wow)) info.isWow64 = wow != FALSE;
    auto native = reinterpret_cast<NativeInfoFn>(reinterpret_cast<void*>(GetProcAddress(kernel, "GetNativeSystemInfo")));
    SYSTEM_INFO si{};
    // Under WOW64 the plain call reports the emulated architecture, so the native one is asked
    // for.
    if (info.isWow64 && native)
        native(&si);
    else
        GetSystemInfo(&si);
    info.processorArchitecture = si.wProcessorArchitecture;
    return info;
}
