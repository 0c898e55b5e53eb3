// system/ini_registry.cpp: built-ins of the INI files and registry family. INI files go through the
// system's private-profile functions on full paths; registry keys are named as text with an optional
// machine, a root (with "64" for the 64-bit view) and a subkey.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <string>
#include <string_view>
#include <vector>

#include "engine/builtin_args.h"
#include "engine/builtin_families.h"
#include "engine/script_engine.h"
#include "system/fs_internal.h"
#include "system/win_handles.h"

namespace {

constexpr DWORD kSectionChars = 32767;  // section data and section-name lists
constexpr DWORD kValueChars = 65535;    // single values

Variant EmptyText() { return Variant::FromString(KString()); }

int SetResult(Variant& result, bool ok) {
    result.SetInt32(ok ? 1 : 0);
    return kBuiltinDone;
}

// --- INI files ------------------------------------------------------------------------------------------

// The system caches profile files; every write is followed by a flush so that the file on disk is current.
void FlushIni(const std::wstring& path) {
    WritePrivateProfileStringW(nullptr, nullptr, nullptr, path.c_str());
}

// What a section name, key or value may hold so that it reads back as itself and changes no other entry:
// a line end would start new entries or sections, a NUL would cut the text so it names another entry, "="
// in a key and "[" or "]" in a section name would split the entry, and a key starting with "[" would read
// as a section.
enum class IniPart { Section, Key, Value };

bool IniTextAllowed(std::wstring_view text, IniPart part) {
    if (text.find_first_of(std::wstring_view(L"\r\n\0", 3)) != std::wstring_view::npos) return false;
    switch (part) {
    case IniPart::Section: return text.find_first_of(L"[]") == std::wstring_view::npos;
    case IniPart::Key: {
        size_t first = text.find_first_not_of(L" \t");
        return text.find(L'=') == std::wstring_view::npos && (first == text.npos || text[first] != L'[');
    }
    case IniPart::Value: return true;
    }
    return false;
}

// The full name of the INI file in argument 0; false for a name that cannot be used as given (one that
// cannot be made full would reach the system's INI code, which overflows its buffer with it).
bool IniFile(const ArgumentList& args, std::wstring& path) { return FullPath(ArgText(args, 0).view(), path); }

// A section's lines, each ending with a zero; empty when the section is missing or empty.
std::wstring ReadSection(const std::wstring& path, const KString& section) {
    std::wstring data(kSectionChars, L'\0');
    DWORD n = GetPrivateProfileSectionW(section.c_str(), data.data(), kSectionChars, path.c_str());
    data.resize(n);
    return data;
}

// INIREAD(file, section, key, default): the value, or the default when there is none.
int BiIniRead(ScriptEngine&, ArgumentList& args, Variant& result) {
    std::wstring path;
    KString section = ArgText(args, 1);
    KString key = ArgText(args, 2);
    // A NUL would cut the names so that another entry is read.
    if (!IniFile(args, path) || HoldsNul(section.view()) || HoldsNul(key.view())) {
        result = Variant::FromString(ArgText(args, 3));
        return kBuiltinDone;
    }
    std::wstring value(kValueChars, L'\0');
    DWORD n = GetPrivateProfileStringW(section.c_str(), key.c_str(), ArgText(args, 3).c_str(), value.data(),
                                       kValueChars, path.c_str());
    result = Variant::FromString(std::wstring_view(value.data(), n));
    return kBuiltinDone;
}

// INIWRITE(file, section, key, value): 1 when written; 0 with @error 1 for a file name that cannot be used
// or text that would not read back as itself.
int BiIniWrite(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    std::wstring path;
    KString section = ArgText(args, 1);
    KString key = ArgText(args, 2);
    KString value = ArgText(args, 3);
    if (!IniFile(args, path) || !IniTextAllowed(section.view(), IniPart::Section) ||
        !IniTextAllowed(key.view(), IniPart::Key) || !IniTextAllowed(value.view(), IniPart::Value))
        return BuiltinFail(engine, result, 1);
    bool ok = WritePrivateProfileStringW(section.c_str(), key.c_str(), value.c_str(), path.c_str());
    FlushIni(path);
    return SetResult(result, ok);
}

// INIDELETE(file, section [, key]): deletes the key, or the whole section when the key is missing or
// Default; 0 when the file does not exist, and with @error 1 for names that cannot be used.
int BiIniDelete(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    std::wstring path;
    bool wholeSection = !args.Has(2) || args[2].Type() == VariantType::Keyword;
    KString section = ArgText(args, 1);
    KString key = wholeSection ? KString() : ArgText(args, 2);
    // A NUL would cut the names so that another entry is deleted.
    if (!IniFile(args, path) || HoldsNul(section.view()) || HoldsNul(key.view()))
        return BuiltinFail(engine, result, 1);
    if (!PathExists(path)) return SetResult(result, false);
    bool ok = WritePrivateProfileStringW(section.c_str(), wholeSection ? nullptr : key.c_str(),
                                         nullptr, path.c_str());
    FlushIni(path);
    return SetResult(result, ok);
}

// INIREADSECTIONNAMES(file): [n, name1, ...]; @error 1 when the file has no sections.
int BiIniReadSectionNames(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    std::wstring path;
    if (!IniFile(args, path)) return BuiltinFail(engine, result, 1);
    std::wstring data(kSectionChars, L'\0');
    DWORD n = GetPrivateProfileSectionNamesW(data.data(), kSectionChars, path.c_str());
    data.resize(n);
    std::vector<std::wstring_view> names;
    for (size_t at = 0; at < data.size();) {
        size_t end = data.find(L'\0', at);
        if (end == std::wstring::npos) end = data.size();
        if (end > at) names.push_back(std::wstring_view(data).substr(at, end - at));
        at = end + 1;
    }
    if (names.empty()) {
        engine.SetErrorValue(1, false);
        return kBuiltinDone;
    }
    result = Variant::MakeArray({int32_t(names.size() + 1)});
    result.Array().Write(0).SetInt32(int32_t(names.size()));
    for (size_t i = 0; i < names.size(); ++i)
        result.Array().Write(int32_t(i + 1)) = Variant::FromString(names[i]);
    return kBuiltinDone;
}

// INIREADSECTION(file, section): rows [n, ""], [key, value]...; lines starting with ";" or without "=" are
// skipped; @error 1 when nothing usable is there.
int BiIniReadSection(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    std::wstring path;
    KString section = ArgText(args, 1);
    if (!IniFile(args, path) || HoldsNul(section.view())) return BuiltinFail(engine, result, 1);
    std::wstring data = ReadSection(path, section);
    std::vector<std::pair<std::wstring_view, std::wstring_view>> pairs;
    for (size_t at = 0; at < data.size();) {
        size_t end = data.find(L'\0', at);
        if (end == std::wstring::npos) end = data.size();
        std::wstring_view line = std::wstring_view(data).substr(at, end - at);
        at = end + 1;
        size_t equals = line.find(L'=');
        if (line.empty() || line[0] == L';' || equals == std::wstring_view::npos) continue;
        pairs.emplace_back(line.substr(0, equals), line.substr(equals + 1));
    }
    if (pairs.empty()) {
        engine.SetErrorValue(1, false);
        return kBuiltinDone;
    }
    int32_t rows = int32_t(pairs.size() + 1);
    result = Variant::MakeArray({rows, 2});
    ArrayObject& table = result.Array();
    table.Write(0).SetInt32(rows - 1);
    for (int32_t i = 1; i < rows; ++i) {
        table.Write(i * 2) = Variant::FromString(pairs[size_t(i - 1)].first);
        table.Write(i * 2 + 1) = Variant::FromString(pairs[size_t(i - 1)].second);
    }
    return kBuiltinDone;
}

// INIRENAMESECTION(file, old, new [, overwrite]): 1 when renamed; an existing new section needs an
// overwrite above 0 (else @error 1). Names that cannot be used give @error 1 too.
int BiIniRenameSection(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    std::wstring path;
    KString oldName = ArgText(args, 1);
    KString newName = ArgText(args, 2);
    if (!IniFile(args, path) || HoldsNul(oldName.view()) || !IniTextAllowed(newName.view(), IniPart::Section))
        return BuiltinFail(engine, result, 1);
    std::wstring data = ReadSection(path, oldName);
    if (data.empty()) return SetResult(result, false);
    if (!ReadSection(path, newName).empty() && ArgOptInt32(args, 3, 0) <= 0)
        return BuiltinFail(engine, result, 1);
    data.push_back(L'\0');  // the list ends with two zeros
    WritePrivateProfileSectionW(newName.c_str(), data.c_str(), path.c_str());
    WritePrivateProfileStringW(oldName.c_str(), nullptr, nullptr, path.c_str());
    FlushIni(path);
    return SetResult(result, true);
}

// One "key=value" line of section data (a line without "=" is a key alone).
bool SectionLineAllowed(std::wstring_view line) {
    size_t equals = line.find(L'=');
    if (equals == std::wstring_view::npos) return IniTextAllowed(line, IniPart::Key);
    return IniTextAllowed(line.substr(0, equals), IniPart::Key) &&
           IniTextAllowed(line.substr(equals + 1), IniPart::Value);
}

// The lines of INIWRITESECTION's data, each ending with a zero and the list with another; false for a
// value that is neither a two-column array nor a text, or for a line that would not read back as itself.
bool SectionLines(Variant& data, int32_t firstRow, std::wstring& lines) {
    if (data.Type() == VariantType::Array) {
        ArrayObject& table = data.Array();
        if (table.DimensionCount() != 2 || table.DimensionSize(1) != 2) return false;
        for (int32_t row = firstRow < 0 ? 1 : firstRow; row < table.DimensionSize(0); ++row) {
            std::wstring_view key = table.Read(row * 2).ToTextView();
            std::wstring_view value = table.Read(row * 2 + 1).ToTextView();
            if (!IniTextAllowed(key, IniPart::Key) || !IniTextAllowed(value, IniPart::Value)) return false;
            lines.append(key);
            lines += L'=';
            lines.append(value);
            lines += L'\0';
        }
    } else if (data.Type() == VariantType::String) {
        // Leading line feeds are skipped; after that a line feed ends a line and two in a row end the data.
        // A carriage return before a line feed (or at the end) belongs to the line end.
        std::wstring_view text = data.ToTextView();
        size_t at = text.find_first_not_of(L'\n');
        size_t lineStart = lines.size();
        for (; at != std::wstring_view::npos && at < text.size(); ++at) {
            if (text[at] != L'\n') {
                if (text[at] != L'\r' || (at + 1 < text.size() && text[at + 1] != L'\n')) lines += text[at];
                continue;
            }
            if (!SectionLineAllowed(std::wstring_view(lines).substr(lineStart))) return false;
            lines += L'\0';
            lineStart = lines.size();
            if (at + 1 < text.size() && text[at + 1] == L'\n') break;
        }
        if (!lines.empty() && lines.back() != L'\0') {
            if (!SectionLineAllowed(std::wstring_view(lines).substr(lineStart))) return false;
            lines += L'\0';
        }
    } else {
        return false;
    }
    lines += L'\0';
    return true;
}

// INIWRITESECTION(file, section, data [, first row]): replaces a section with the lines of data (a
// two-column array from row 1 or the given row, or "key=value" lines separated by line feeds).
int BiIniWriteSection(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    std::wstring lines;
    std::wstring path;
    KString section = ArgText(args, 1);
    if (!SectionLines(args[2], ArgOptInt32(args, 3, 1), lines) || !IniFile(args, path) ||
        !IniTextAllowed(section.view(), IniPart::Section))
        return BuiltinFail(engine, result, 1);
    bool ok = WritePrivateProfileSectionW(section.c_str(), lines.c_str(), path.c_str());
    FlushIni(path);
    return SetResult(result, ok);
}

// --- Registry keys --------------------------------------------------------------------------------------

enum class KeyAccess { Read, Write, Delete };

struct RootName {
    const wchar_t* name;
    HKEY key;
};
const RootName kRootNames[] = {
    {L"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE}, {L"HKLM", HKEY_LOCAL_MACHINE},
    {L"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},   {L"HKCR", HKEY_CLASSES_ROOT},
    {L"HKEY_CURRENT_CONFIG", HKEY_CURRENT_CONFIG}, {L"HKCC", HKEY_CURRENT_CONFIG},
    {L"HKEY_CURRENT_USER", HKEY_CURRENT_USER},   {L"HKCU", HKEY_CURRENT_USER},
    {L"HKEY_USERS", HKEY_USERS},                 {L"HKU", HKEY_USERS},
};

// A key named by the script: [\\machine\]root[64][\subkey].
struct KeyPath {
    std::wstring machine;
    HKEY root = nullptr;
    std::wstring subkey;
    REGSAM view = 0;  // KEY_WOW64_64KEY for a root ending in "64" on 64-bit Windows
};

bool ParseKeyPath(std::wstring_view text, bool windows64, KeyPath& path) {
    if (text.size() > 2 && text[0] == L'\\' && text[1] == L'\\') {
        size_t end = text.find(L'\\', 2);
        path.machine = std::wstring(L"\\\\") +
                       std::wstring(text.substr(2, end == std::wstring_view::npos ? end : end - 2));
        text = end == std::wstring_view::npos ? std::wstring_view() : text.substr(end + 1);
    }
    if (!text.empty() && text.back() == L'\\') text.remove_suffix(1);
    size_t cut = text.find(L'\\');
    std::wstring root(text.substr(0, cut));
    for (wchar_t& c : root) c = wchar_t(towupper(c));
    if (root.size() > 2 && root.ends_with(L"64")) {
        root.resize(root.size() - 2);
        if (windows64) path.view = KEY_WOW64_64KEY;
    }
    if (cut != std::wstring_view::npos) path.subkey = text.substr(cut + 1);
    for (const RootName& r : kRootNames) {
        if (root == r.name) path.root = r.key;
    }
    return path.root != nullptr;
}

// An opened key with what went wrong when it could not be opened: @error 2 for an unknown root, 3 for a
// failed remote connection, 1 for a key that cannot be opened or created; @extended the system error.
class RegistryKey {
public:
    bool Open(const ScriptEngine& engine, std::wstring_view text, KeyAccess access) {
        if (!ParseKeyPath(text, engine.os.isWow64, path_)) return Failed(2, 0);
        HKEY base = path_.root;
        if (!path_.machine.empty()) {
            LONG status = RegConnectRegistryW(path_.machine.c_str(), path_.root, remote_.Out());
            if (status != ERROR_SUCCESS) return Failed(3, status);
            base = remote_.Get();
        }
        LONG status;
        if (access == KeyAccess::Write) {
            status = RegCreateKeyExW(base, path_.subkey.c_str(), 0, const_cast<wchar_t*>(L""),
                                     REG_OPTION_NON_VOLATILE, KEY_WRITE | path_.view, nullptr, key_.Out(),
                                     nullptr);
        } else {
            REGSAM mask =
                    access == KeyAccess::Read ? KEY_READ : KEY_READ | KEY_CREATE_SUB_KEY | KEY_SET_VALUE;
            status = RegOpenKeyExW(base, path_.subkey.c_str(), 0, mask | path_.view, key_.Out());
        }
        return status == ERROR_SUCCESS || Failed(1, status);
    }
    HKEY Get() const { return key_.Get(); }
    const KeyPath& Path() const { return path_; }
    HKEY Base() const { return remote_.Valid() ? remote_.Get() : path_.root; }
    int Fail(ScriptEngine& engine, Variant& result, Variant failValue) const {
        return BuiltinFail(engine, result, error_, extended_, std::move(failValue));
    }

private:
    bool Failed(int32_t error, LONG status) {
        error_ = error;
        extended_ = int32_t(status);
        return false;
    }

    KeyPath path_;
    UniqueHKey remote_;
    UniqueHKey key_;
    int32_t error_ = 0;
    int32_t extended_ = 0;
};

// --- Registry values ------------------------------------------------------------------------------------

// The text of REG_SZ data, up to its first zero.
std::wstring_view RegistryText(const std::vector<uint8_t>& data) {
    std::wstring_view text(reinterpret_cast<const wchar_t*>(data.data()), data.size() / 2);
    return text.substr(0, text.find(L'\0'));
}

// REGREAD(key, value name): the value (strings unexpanded, REG_DWORD as an unsigned number, REG_QWORD as
// a 64-bit integer, REG_MULTI_SZ joined with line feeds, REG_BINARY as binary); @extended = its type.
// "" with @error 1, 2 or 3 for the key, -1 for a missing value, -2 for another type.
int BiRegRead(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    RegistryKey key;
    if (!key.Open(engine, ArgText(args, 0).view(), KeyAccess::Read))
        return key.Fail(engine, result, EmptyText());
    KString name = ArgText(args, 1);
    DWORD type = 0;
    DWORD size = 0;
    std::vector<uint8_t> data;
    LONG status = RegQueryValueExW(key.Get(), name.c_str(), nullptr, &type, nullptr, &size);
    while (status == ERROR_SUCCESS || status == ERROR_MORE_DATA) {
        data.resize(size + sizeof(wchar_t));  // room for a missing terminator
        DWORD got = size;
        status = RegQueryValueExW(key.Get(), name.c_str(), nullptr, &type, data.data(), &got);
        if (status == ERROR_SUCCESS) {
            data.resize(got);
            break;
        }
        if (status == ERROR_MORE_DATA) size = got;
    }
    if (status != ERROR_SUCCESS) return BuiltinFail(engine, result, -1, int32_t(status), EmptyText());
    switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ: result = Variant::FromString(RegistryText(data)); break;
    case REG_BINARY: result = Variant::FromBinary(std::move(data)); break;
    case REG_DWORD: {
        uint32_t value = 0;
        std::memcpy(&value, data.data(), std::min<size_t>(data.size(), 4));
        result.SetDouble(double(value));
        break;
    }
    case REG_QWORD: {
        // Read back as the 64-bit integer REGWRITE stores, so that every type it writes round-trips.
        int64_t value = 0;
        std::memcpy(&value, data.data(), std::min<size_t>(data.size(), 8));
        result.SetInt64(value);
        break;
    }
    case REG_MULTI_SZ: {
        std::wstring text(reinterpret_cast<const wchar_t*>(data.data()), data.size() / 2);
        while (!text.empty() && text.back() == L'\0') text.pop_back();
        for (wchar_t& c : text) {
            if (c == L'\0') c = L'\n';
        }
        result = Variant::FromString(std::wstring_view(text));
        break;
    }
    default: return BuiltinFail(engine, result, -2, int32_t(type), EmptyText());
    }
    SetExtendedInfo(engine, int32_t(type));
    return kBuiltinDone;
}

struct ValueTypeName {
    const wchar_t* name;
    DWORD type;
};
constexpr ValueTypeName kValueTypes[] = {
    {L"REG_SZ", REG_SZ},       {L"REG_EXPAND_SZ", REG_EXPAND_SZ}, {L"REG_MULTI_SZ", REG_MULTI_SZ},
    {L"REG_DWORD", REG_DWORD}, {L"REG_QWORD", REG_QWORD},         {L"REG_BINARY", REG_BINARY},
};

// The bytes a value of a type is stored as.
std::vector<uint8_t> EncodeValue(DWORD type, const Variant& value) {
    auto bytesOf = [](const void* p, size_t n) {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        return std::vector<uint8_t>(b, b + n);
    };
    switch (type) {
    case REG_DWORD: {
        int32_t v = value.ToInt32();
        return bytesOf(&v, 4);
    }
    case REG_QWORD: {
        int64_t v = value.ToInt64();
        return bytesOf(&v, 8);
    }
    case REG_BINARY: {
        Variant copy = value;
        copy.ToBinary();
        return copy.BinaryBytes();
    }
    default: break;
    }
    std::wstring text(value.ToTextView());
    if (type == REG_MULTI_SZ) {
        for (wchar_t& c : text) {
            if (c == L'\n') c = L'\0';
        }
        text += L'\0';  // with the string's own terminator below, the list ends with two
    }
    return bytesOf(text.c_str(), (text.size() + 1) * sizeof(wchar_t));
}

// REGWRITE(key [, value name, type, value]): creates the key, and writes the value when given; 1 or 0.
int BiRegWrite(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    DWORD type = REG_NONE;
    if (args.Has(1)) {
        std::wstring typeName = args.Has(2) ? ArgText(args, 2).str() : std::wstring();
        for (wchar_t& c : typeName) c = wchar_t(towupper(c));
        for (const ValueTypeName& t : kValueTypes) {
            if (typeName == t.name) type = t.type;
        }
        if (type == REG_NONE) return SetResult(result, false);
    }
    RegistryKey key;
    if (!key.Open(engine, ArgText(args, 0).view(), KeyAccess::Write))
        return key.Fail(engine, result, Variant());
    if (!args.Has(1)) return SetResult(result, true);
    std::vector<uint8_t> data = EncodeValue(type, args.Has(3) ? args[3] : Variant::FromString(KString()));
    LONG status =
            RegSetValueExW(key.Get(), ArgText(args, 1).c_str(), 0, type, data.data(), DWORD(data.size()));
    if (status != ERROR_SUCCESS) return BuiltinFail(engine, result, 0, int32_t(status));
    return SetResult(result, true);
}

using RegDeleteKeyExFn = LONG(WINAPI*)(HKEY, LPCWSTR, REGSAM, DWORD);

LONG DeleteOneKey(HKEY parent, const wchar_t* name, REGSAM view) {
    // Looked up at run time: systems before the 64-bit views have only RegDeleteKeyW.
    static const auto deleteKeyEx = reinterpret_cast<RegDeleteKeyExFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"advapi32.dll"), "RegDeleteKeyExW")));
    return deleteKeyEx ? deleteKeyEx(parent, name, view, 0) : RegDeleteKeyW(parent, name);
}

// Deletes a key after its subkeys, depth first.
LONG DeleteKeyTree(HKEY parent, const wchar_t* name, REGSAM view) {
    {
        UniqueHKey key;
        LONG status = RegOpenKeyExW(parent, name, 0, KEY_READ | view, key.Out());
        if (status != ERROR_SUCCESS) return status;
        wchar_t child[256];
        for (;;) {
            DWORD length = 256;
            status = RegEnumKeyExW(key.Get(), 0, child, &length, nullptr, nullptr, nullptr, nullptr);
            if (status == ERROR_NO_MORE_ITEMS) break;
            if (status == ERROR_SUCCESS) status = DeleteKeyTree(key.Get(), child, view);
            if (status != ERROR_SUCCESS) return status;
        }
    }
    return DeleteOneKey(parent, name, view);
}

// REGDELETE(key [, value name]): 1 when deleted; a missing value gives 0 without error; a failed
// deletion 2 with @error -2.
int BiRegDelete(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    std::wstring text = ArgText(args, 0).str();
    if (args.Has(1)) {
        RegistryKey key;
        if (!key.Open(engine, text, KeyAccess::Delete))
            return key.Fail(engine, result, Variant::FromInt32(0));
        LONG status = RegDeleteValueW(key.Get(), ArgText(args, 1).c_str());
        if (status == ERROR_FILE_NOT_FOUND) return SetResult(result, false);
        if (status != ERROR_SUCCESS)
            return BuiltinFail(engine, result, -2, int32_t(status), Variant::FromInt32(2));
        return SetResult(result, true);
    }
    // The key is deleted through its parent; a root itself cannot be deleted.
    KeyPath full;
    if (!ParseKeyPath(text, engine.os.isWow64, full))
        return BuiltinFail(engine, result, 2, 0, Variant::FromInt32(0));
    if (full.subkey.empty()) return BuiltinFail(engine, result, -2, 0, Variant::FromInt32(2));
    if (text.back() == L'\\') text.pop_back();
    size_t cut = text.rfind(L'\\');
    std::wstring leaf = text.substr(cut + 1);
    RegistryKey parent;
    if (!parent.Open(engine, std::wstring_view(text).substr(0, cut), KeyAccess::Delete))
        return parent.Fail(engine, result, Variant::FromInt32(0));
    LONG status = DeleteKeyTree(parent.Get(), leaf.c_str(), parent.Path().view);
    if (status != ERROR_SUCCESS)
        return BuiltinFail(engine, result, -2, int32_t(status), Variant::FromInt32(2));
    return SetResult(result, true);
}

// REGENUMKEY(key, n): the name of the n-th subkey (from 1); "" with @error -1 when there is none.
int BiRegEnumKey(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    RegistryKey key;
    if (!key.Open(engine, ArgText(args, 0).view(), KeyAccess::Read))
        return key.Fail(engine, result, EmptyText());
    wchar_t name[256];
    DWORD length = 256;
    LONG status = RegEnumKeyExW(key.Get(), DWORD(ArgInt32(args, 1) - 1), name, &length, nullptr, nullptr,
                                nullptr, nullptr);
    if (status != ERROR_SUCCESS) return BuiltinFail(engine, result, -1, int32_t(status), EmptyText());
    result = Variant::FromString(std::wstring_view(name, length));
    return kBuiltinDone;
}

// REGENUMVAL(key, n): the name of the n-th value (from 1), @extended = its type; "" with @error -1.
int BiRegEnumVal(ScriptEngine& engine, ArgumentList& args, Variant& result) {
    RegistryKey key;
    if (!key.Open(engine, ArgText(args, 0).view(), KeyAccess::Read))
        return key.Fail(engine, result, EmptyText());
    std::vector<wchar_t> name(16384);
    DWORD length = DWORD(name.size());
    DWORD type = 0;
    LONG status = RegEnumValueW(key.Get(), DWORD(ArgInt32(args, 1) - 1), name.data(), &length, nullptr, &type,
                                nullptr, nullptr);
    if (status != ERROR_SUCCESS) return BuiltinFail(engine, result, -1, int32_t(status), EmptyText());
    result = Variant::FromString(std::wstring_view(name.data(), length));
    SetExtendedInfo(engine, int32_t(type));
    return kBuiltinDone;
}

}  // namespace

static const BuiltinRow kIniRegistryRows[] = {
    // name                        min  max handler
    {L"INIDELETE",               2,   3, BiIniDelete},
    {L"INIREAD",                 4,   4, BiIniRead},
    {L"INIREADSECTION",          2,   2, BiIniReadSection},
    {L"INIREADSECTIONNAMES",     1,   1, BiIniReadSectionNames},
    {L"INIRENAMESECTION",        3,   4, BiIniRenameSection},
    {L"INIWRITE",                4,   4, BiIniWrite},
    {L"INIWRITESECTION",         3,   4, BiIniWriteSection},
    {L"REGDELETE",               1,   2, BiRegDelete},
    {L"REGENUMKEY",              2,   2, BiRegEnumKey},
    {L"REGENUMVAL",              2,   2, BiRegEnumVal},
    {L"REGREAD",                 2,   2, BiRegRead},
    {L"REGWRITE",                1,   4, BiRegWrite},
};
std::span<const BuiltinRow> IniRegistryBuiltins() { return kIniRegistryRows; }
