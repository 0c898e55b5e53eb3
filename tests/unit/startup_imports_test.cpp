// tests/unit/startup_imports_test.cpp: the system libraries that only some built-ins need are not among
// korvex.exe's start-up imports. Each one loaded at start costs every script milliseconds (tens of them
// under Wine), so they are delay-loaded on first use; a plain import creeping back would be silent. The
// test reads the import table from the file beside the test program.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// The names of the libraries in the import directory of a PE file, in lower case; empty when the file
// cannot be read or is no image of this program's kind.
std::vector<std::string> ImportedLibraries(const std::wstring& path) {
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    const std::vector<char> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto read = [&file](size_t offset, void* out, size_t size) {
        if (offset > file.size() || size > file.size() - offset) return false;
        std::memcpy(out, file.data() + offset, size);
        return true;
    };
    IMAGE_DOS_HEADER dos;
    IMAGE_NT_HEADERS nt;
    if (!read(0, &dos, sizeof(dos)) || dos.e_magic != IMAGE_DOS_SIGNATURE ||
        !read(size_t(dos.e_lfanew), &nt, sizeof(nt)) || nt.Signature != IMAGE_NT_SIGNATURE ||
        nt.OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR_MAGIC)
        return {};
    std::vector<IMAGE_SECTION_HEADER> sections(nt.FileHeader.NumberOfSections);
    const size_t sectionTable = size_t(dos.e_lfanew) + offsetof(IMAGE_NT_HEADERS, OptionalHeader) +
                                nt.FileHeader.SizeOfOptionalHeader;
    if (!read(sectionTable, sections.data(), sections.size() * sizeof(IMAGE_SECTION_HEADER))) return {};
    auto offsetOf = [&sections](DWORD rva) -> size_t {
        for (const IMAGE_SECTION_HEADER& s : sections) {
            const DWORD size = std::max(s.Misc.VirtualSize, s.SizeOfRawData);
            if (rva >= s.VirtualAddress && rva - s.VirtualAddress < size)
                return s.PointerToRawData + (rva - s.VirtualAddress);
        }
        return SIZE_MAX;
    };
    std::vector<std::string> names;
    const DWORD directory = nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress;
    for (size_t at = offsetOf(directory);; at += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
        IMAGE_IMPORT_DESCRIPTOR entry;
        if (!read(at, &entry, sizeof(entry)) || entry.Name == 0) break;
        std::string name;
        char c;
        for (size_t p = offsetOf(entry.Name); read(p, &c, 1) && c != '\0'; ++p)
            name += char(std::tolower(static_cast<unsigned char>(c)));
        names.push_back(name);
    }
    return names;
}

TEST(StartupImports, LibrariesOfSomeBuiltInsLoadOnFirstUse) {
#ifdef KORVEX_PLAIN_IMPORTS
    GTEST_SKIP() << "the development build imports every library at start (see CMakeLists.txt)";
#endif
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring folder = self;
    folder.erase(folder.find_last_of(L'\\') + 1);
    const std::vector<std::string> names = ImportedLibraries(folder + L"korvex.exe");
    auto imported = [&names](const char* name) {
        return std::find(names.begin(), names.end(), name) != names.end();
    };
    // The table was read: what every start needs is there.
    ASSERT_TRUE(imported("kernel32.dll"));
    EXPECT_TRUE(imported("user32.dll"));
    EXPECT_TRUE(imported("shell32.dll"));  // the tray icon
    for (const char* name :
         {"comdlg32.dll", "mpr.dll", "ole32.dll", "oleaut32.dll", "userenv.dll", "winmm.dll", "wininet.dll",
          "ws2_32.dll"})
        EXPECT_FALSE(imported(name)) << name;
}

}  // namespace
