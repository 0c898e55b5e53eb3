// tests/unit/file_handles_test.cpp: the table of open files (numbering, reuse, what counts as a handle,
// closing everything when it is destroyed) and, with the built korvex.exe, that a file a script leaves
// open is complete on disk when the process ends normally or after a fatal error.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "system/file_handles.h"

namespace {

namespace fs = std::filesystem;

fs::path TestFolder() {
    fs::path folder =
            fs::temp_directory_path() / ("korvex_file_handles_" + std::to_string(GetCurrentProcessId()));
    fs::create_directories(folder);
    return folder;
}

std::unique_ptr<TextFile> OpenFile(const fs::path& path, uint32_t mode) {
    auto file = std::make_unique<TextFile>();
    EXPECT_EQ(file->Open(path.wstring(), mode), 0u);
    return file;
}

// Whether another handle could take the file for itself, which it cannot while a handle is still open.
bool OpenedExclusively(const fs::path& path) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    CloseHandle(h);
    return true;
}

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(FileHandleTable, NumbersKindsAndReuse) {
    fs::path folder = TestFolder();
    FileHandleTable table;
    int32_t first = table.AddFile(OpenFile(folder / "a.txt", kOpenErase));
    int32_t second = table.AddSearch(std::make_unique<FileSearch>());
    int32_t third = table.AddFile(OpenFile(folder / "b.txt", kOpenErase));
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
    EXPECT_EQ(third, 3);

    struct {
        Variant handle;
        bool file;
        bool search;
    } lookups[] = {
        {Variant::FromInt32(1), true, false},       {Variant::FromInt64(3), true, false},
        {Variant::FromDouble(1.0), true, false},    {Variant::FromInt32(2), false, true},
        {Variant::FromString(L"1"), false, false},  {Variant::FromInt32(0), false, false},
        {Variant::FromInt32(4), false, false},      {Variant::FromInt32(-1), false, false},
        {Variant::FromInt64(int64_t(1) << 32 | 1), false, false},
    };
    for (size_t i = 0; i < std::size(lookups); ++i) {
        EXPECT_EQ(table.File(lookups[i].handle) != nullptr, lookups[i].file) << "lookup " << i;
        EXPECT_EQ(table.Search(lookups[i].handle) != nullptr, lookups[i].search) << "lookup " << i;
    }

    // The lowest free cell is taken again.
    EXPECT_TRUE(table.Close(Variant::FromInt32(1)));
    EXPECT_FALSE(table.Close(Variant::FromInt32(1)));
    EXPECT_TRUE(table.Close(Variant::FromInt32(2)));
    EXPECT_EQ(table.AddFile(OpenFile(folder / "c.txt", kOpenErase)), 1);
    EXPECT_EQ(table.AddSearch(std::make_unique<FileSearch>()), 2);
    EXPECT_EQ(table.AddFile(OpenFile(folder / "d.txt", kOpenErase)), 4);
    table.CloseAll();
    fs::remove_all(folder);
}

TEST(FileHandleTable, DestructionClosesFilesWithTheirData) {
    fs::path folder = TestFolder();
    fs::path path = folder / "left_open.txt";
    {
        FileHandleTable table;
        auto file = OpenFile(path, kOpenErase | kOpenUtf8Bom);
        ASSERT_TRUE(file->WriteText(L"written\r\n"));
        table.AddFile(std::move(file));
        EXPECT_FALSE(OpenedExclusively(path));
    }
    EXPECT_TRUE(OpenedExclusively(path));
    EXPECT_EQ(ReadAll(path), "\xEF\xBB\xBFwritten\r\n");
    fs::remove_all(folder);
}

// Runs korvex.exe from the folder of this test program on a script; returns its exit code, or -1.
DWORD RunKorvex(const fs::path& script) {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    fs::path exe = fs::path(self).parent_path() / "korvex.exe";
    if (!fs::exists(exe)) return DWORD(-1);
    std::wstring commandLine =
            L"\"" + exe.wstring() + L"\" /ErrorStdOut /Korvex3ExecuteScript \"" + script.wstring() + L"\"";
    // The error report of the fatal run goes to the null device rather than into this test's output.
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    HANDLE nul = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = nul;
    startup.hStdError = nul;
    PROCESS_INFORMATION process{};
    BOOL started = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                  &startup, &process);
    CloseHandle(nul);
    if (!started) return DWORD(-1);
    if (WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0) TerminateProcess(process.hProcess, 259);
    DWORD code = DWORD(-1);
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return code;
}

// A script writes to files it never closes, in several encodings, and then ends or stops with a fatal
// error; everything it wrote must be on disk afterwards.
TEST(FileHandleTable, NothingIsLostAtProcessEnd) {
    fs::path folder = TestFolder();
    struct {
        const char* name;
        const char* ending;  // the script's last line
        DWORD exitCode;
    } runs[] = {
        {"normal", "", 0},
        {"fatal", "Local $a[2]\r\n$a[5] = 1\r\n", 1},  // an index out of range stops the script
    };
    for (const auto& run : runs) {
        fs::path ansi = folder / (std::string(run.name) + "_ansi.txt");
        fs::path wide = folder / (std::string(run.name) + "_utf16.txt");
        fs::path script = folder / (std::string(run.name) + ".kx3");
        std::ofstream(script, std::ios::binary)
            << "Local $h = FileOpen(\"" << ansi.string() << "\", 2)\r\n"
            << "FileWrite($h, \"first \")\r\n"
            << "FileWriteLine($h, \"line\")\r\n"
            << "Local $w = FileOpen(\"" << wide.string() << "\", 2 + 32)\r\n"
            << "FileWriteLine($w, \"wide\")\r\n"
            << run.ending;
        DWORD code = RunKorvex(script);
        if (code == DWORD(-1)) GTEST_SKIP() << "korvex.exe is not built next to the tests";
        EXPECT_EQ(code, run.exitCode) << run.name;
        EXPECT_EQ(ReadAll(ansi), "first line\r\n") << run.name;
        EXPECT_EQ(ReadAll(wide), std::string("\xFF\xFEw\0i\0d\0e\0\r\0\n\0", 14)) << run.name;
    }
    fs::remove_all(folder);
}

}  // namespace
