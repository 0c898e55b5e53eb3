// system/drive_ops.cpp: built-ins of the file-system family that query drives and map network drives.
// Every call suppresses the system's critical-error dialogs, so that an empty drive never asks the user.
#include <windows.h>
#include <winnetwk.h>

#include <cstdio>
#include <cwctype>
#include <string>
#include <vector>

#include "engine/builtin_args.h"
#include "engine/builtin_families.h"
#include "engine/script_engine.h"
#include "system/fs_internal.h"
#include "system/win_handles.h"

namespace {

Variant EmptyText() { return Variant::FromString(KString()); }

int SetResult(Variant& result, bool ok) {
    result.SetInt32(ok ? 1 : 0);
    return kBuiltinDone;
}

// The path argument as a root: a trailing backslash is added when missing.
std::wstring RootArgument(const ArgumentList& args, int i) {
    std::wstring root = ArgText(args, i).str();
    if (root.empty() || root.back() != L'\\') root += L'\\';
    return root;
}

struct DriveTypeName {
    UINT type;
    const wchar_t* name;
};
constexpr DriveTypeName kDriveTypeNames[] = {
    {DRIVE_UNKNOWN, L"Unknown"}, {DRIVE_REMOVABLE, L"Removable"}, {DRIVE_FIXED, L"Fixed"},
    {DRIVE_REMOTE, L"Network"},  {DRIVE_CDROM, L"CDROM"},         {DRIVE_RAMDISK, L"RAMDisk"},
};

// DRIVEGETDRIVE(type): [n, "c:", ...] of the drives of a type ("all", "cdrom", "removable", "fixed",
// "network", "ramdisk", "unknown"); "" with @error 1 when none or for another name.
int BiDriveGetDrive(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    std::wstring wanted = ArgText(args, 0).str();
    for (wchar_t& c : wanted) c = wchar_t(towlower(c));
    bool all = wanted == L"all";
    int type = -1;
    for (const DriveTypeName& t : kDriveTypeNames) {
        std::wstring name = t.name;
        for (wchar_t& c : name) c = wchar_t(towlower(c));
        if (name == wanted) type = int(t.type);
    }
    if (!all && type < 0) return BuiltinFail(engine, result, 1, 0, EmptyText());
    ErrorModeScope quiet;
    std::vector<std::wstring> drives;
    for (wchar_t letter = L'a'; letter <= L'z'; ++letter) {
        wchar_t root[] = {letter, L':', L'\\', 0};
        UINT driveType = GetDriveTypeW(root);
        if (all ? driveType != DRIVE_NO_ROOT_DIR : int(driveType) == type) drives.push_back({letter, L':'});
    }
    if (drives.empty()) return BuiltinFail(engine, result, 1, 0, EmptyText());
    result = Variant::MakeArray({int32_t(drives.size() + 1)});
    result.Array().Write(0).SetInt32(int32_t(drives.size()));
    for (size_t i = 0; i < drives.size(); ++i)
        result.Array().Write(int32_t(i + 1)) = Variant::FromString(drives[i]);
    return kBuiltinDone;
}

// DRIVEGETTYPE(path): "Removable", "Fixed", "Network", "CDROM", "RAMDisk" or "Unknown"; "" with @error 1.
int BiDriveGetType(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    ErrorModeScope quiet;
    UINT type = GetDriveTypeW(RootArgument(args, 0).c_str());
    for (const DriveTypeName& t : kDriveTypeNames) {
        if (t.type == type) {
            result = Variant::FromString(t.name);
            return kBuiltinDone;
        }
    }
    return BuiltinFail(engine, result, 1, 0, EmptyText());
}

// What GetVolumeInformationW says about a root.
enum class VolumeField { FileSystem, Label, Serial };

int VolumeInformation(ScriptEngine& engine, ArgumentList& args, Variant& result, VolumeField field) {
    ErrorModeScope quiet;
    wchar_t label[MAX_PATH + 1] = {};
    wchar_t fileSystem[MAX_PATH + 1] = {};
    DWORD serial = 0;
    DWORD maxComponent = 0;
    DWORD flags = 0;
    if (!GetVolumeInformationW(RootArgument(args, 0).c_str(), label, MAX_PATH + 1, &serial, &maxComponent,
                               &flags, fileSystem, MAX_PATH + 1)) {
        return BuiltinFail(engine, result, 1, 0, EmptyText());
    }
    wchar_t number[16];
    swprintf(number, 16, L"%lu", static_cast<unsigned long>(serial));
    result = Variant::FromString(field == VolumeField::FileSystem ? fileSystem
                                 : field == VolumeField::Label    ? label
                                                                  : number);
    return kBuiltinDone;
}

// DRIVEGETFILESYSTEM(path): the file-system name ("NTFS"); "" with @error 1.
int BiDriveGetFileSystem(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    return VolumeInformation(engine, args, result, VolumeField::FileSystem);
}

// DRIVEGETLABEL(path): the volume label; "" with @error 1.
int BiDriveGetLabel(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    return VolumeInformation(engine, args, result, VolumeField::Label);
}

// DRIVEGETSERIAL(path): the volume serial number in decimal; "" with @error 1.
int BiDriveGetSerial(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    return VolumeInformation(engine, args, result, VolumeField::Serial);
}

// DRIVESETLABEL(path, label): 1 when the system changed the label.
int BiDriveSetLabel(ScriptEngine&, ArgumentList& args, Variant& result) {
    ErrorModeScope quiet;
    return SetResult(result,
                     SetVolumeLabelW(RootArgument(args, 0).c_str(), ArgText(args, 1).c_str()) != FALSE);
}

int DriveSpace(ScriptEngine& engine, ArgumentList& args, Variant& result, bool total) {
    ErrorModeScope quiet;
    ULARGE_INTEGER available;
    ULARGE_INTEGER totalBytes;
    if (!GetDiskFreeSpaceExW(RootArgument(args, 0).c_str(), &available, &totalBytes, nullptr))
        return BuiltinFail(engine, result, 1);
    result.SetDouble(double(total ? totalBytes.QuadPart : available.QuadPart) / 1048576.0);
    return kBuiltinDone;
}

// DRIVESPACEFREE(path): megabytes available to this user, as a floating-point number; 0 with @error 1.
int BiDriveSpaceFree(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    return DriveSpace(engine, args, result, false);
}

// DRIVESPACETOTAL(path): the drive's size in megabytes; 0 with @error 1.
int BiDriveSpaceTotal(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    return DriveSpace(engine, args, result, true);
}

// DRIVESTATUS(path): "READY", "NOTREADY", "INVALID", "READONLY" or "UNKNOWN"; all but "READY" set
// @error 1. Only a root such as "c:\" is accepted.
int BiDriveStatus(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    std::wstring root = RootArgument(args, 0);
    const wchar_t* state = L"INVALID";
    if (root.size() == 3 && iswalpha(root[0]) && root[1] == L':') {
        ErrorModeScope quiet;
        DWORD sectors, bytes, freeClusters, clusters;
        if (GetDiskFreeSpaceW(root.c_str(), &sectors, &bytes, &freeClusters, &clusters)) {
            result = Variant::FromString(L"READY");
            return kBuiltinDone;
        }
        DWORD error = GetLastError();
        state = error == ERROR_PATH_NOT_FOUND ? L"INVALID"
                : error == ERROR_WRITE_PROTECT ? L"READONLY"
                : error == ERROR_NOT_READY     ? L"NOTREADY"
                                               : L"UNKNOWN";
    }
    return BuiltinFail(engine, result, 1, 0, Variant::FromString(state));
}

// DRIVEMAPADD(device, share [, flags, user, password]): 1, or for the device "*" the drive the system
// chose; 0 with @error 2 access denied, 3 device in use, 4 bad device, 5 bad share, 6 bad password, else 1
// with @extended = the system error.
int BiDriveMapAdd(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    std::wstring device = ArgText(args, 0).str();
    std::wstring share = ArgText(args, 1).str();
    bool anyDevice = device.empty() || device == L"*";
    std::wstring prefix = device.substr(0, 3);
    for (wchar_t& c : prefix) c = wchar_t(towupper(c));
    NETRESOURCEW resource{};
    resource.dwType = prefix == L"LPT" ? RESOURCETYPE_PRINT : RESOURCETYPE_DISK;
    resource.lpLocalName = anyDevice ? nullptr : device.data();
    resource.lpRemoteName = share.data();
    DWORD flags = DWORD(ArgOptInt32(args, 2, 0)) | (device == L"*" ? CONNECT_REDIRECT : 0);
    KString user = args.Has(3) ? ArgText(args, 3) : KString();
    KString password = args.Has(4) ? ArgText(args, 4) : KString();
    wchar_t accessName[MAX_PATH] = {};
    DWORD accessSize = MAX_PATH;
    DWORD outcome = 0;
    ErrorModeScope quiet;
    DWORD error = WNetUseConnectionW(nullptr, &resource, args.Has(4) ? password.c_str() : nullptr,
                                     args.Has(3) ? user.c_str() : nullptr, flags, accessName, &accessSize,
                                     &outcome);
    if (error != NO_ERROR) {
        int32_t code = error == ERROR_ACCESS_DENIED                                               ? 2
                       : error == ERROR_ALREADY_ASSIGNED || error == ERROR_DEVICE_ALREADY_REMEMBERED ? 3
                       : error == ERROR_BAD_DEVICE                                                 ? 4
                       : error == ERROR_BAD_NET_NAME                                               ? 5
                       : error == ERROR_INVALID_PASSWORD                                           ? 6
                                                                                                   : 1;
        return BuiltinFail(engine, result, code, code == 1 ? int32_t(error) : 0);
    }
    if (device == L"*") {
        result = Variant::FromString((outcome & CONNECT_LOCALDRIVE) ? accessName : L"");
        return kBuiltinDone;
    }
    return SetResult(result, true);
}

// DRIVEMAPDEL(device): 1 when the connection was cancelled; 0 with @extended = the system error.
int BiDriveMapDel(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    DWORD error = WNetCancelConnection2W(ArgText(args, 0).c_str(), CONNECT_UPDATE_PROFILE, TRUE);
    // Gives the shell a moment to take note before the script looks at the drive again.
    Sleep(10);
    if (error != NO_ERROR) return BuiltinFail(engine, result, 0, int32_t(error));
    return SetResult(result, true);
}

// DRIVEMAPGET(device): the share a device is connected to; "" with @error 1 and @extended.
int BiDriveMapGet(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    wchar_t remote[1024] = {};
    DWORD size = 1024;
    DWORD error = WNetGetConnectionW(ArgText(args, 0).c_str(), remote, &size);
    if (error != NO_ERROR) return BuiltinFail(engine, result, 1, int32_t(error), EmptyText());
    result = Variant::FromString(remote);
    return kBuiltinDone;
}

}  // namespace

static const BuiltinRow kDriveOpsRows[] = {
    // name                       min  max handler
    {L"DRIVEGETDRIVE",          1,   1, BiDriveGetDrive},
    {L"DRIVEGETFILESYSTEM",     1,   1, BiDriveGetFileSystem},
    {L"DRIVEGETLABEL",          1,   1, BiDriveGetLabel},
    {L"DRIVEGETSERIAL",         1,   1, BiDriveGetSerial},
    {L"DRIVEGETTYPE",           1,   1, BiDriveGetType},
    {L"DRIVEMAPADD",            2,   5, BiDriveMapAdd},
    {L"DRIVEMAPDEL",            1,   1, BiDriveMapDel},
    {L"DRIVEMAPGET",            1,   1, BiDriveMapGet},
    {L"DRIVESETLABEL",          2,   2, BiDriveSetLabel},
    {L"DRIVESPACEFREE",         1,   1, BiDriveSpaceFree},
    {L"DRIVESPACETOTAL",        1,   1, BiDriveSpaceTotal},
    {L"DRIVESTATUS",            1,   1, BiDriveStatus},
};
std::span<const BuiltinRow> DriveOpsBuiltins() { return kDriveOpsRows; }
