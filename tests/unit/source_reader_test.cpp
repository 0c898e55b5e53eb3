// tests/unit/source_reader_test.cpp: the source reader on fixture files written to a temporary folder:
// comments and quotes, continuation lines, encodings and line ends, includes, comment blocks, directives
// and the load-error reports (captured from standard output, so no message box can appear).
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "loader/source_reader.h"

namespace {

// The byte forms a fixture file can be written in; the UTF-16 forms and Utf8Bom start with a
// byte-order mark.
enum class Encoding { Ansi, Utf8, Utf8Bom, Utf16Le, Utf16Be };

// Uses the usual two passes: first ask for the byte count, then convert into a string of that
// size. An empty view returns at once without calling the conversion.
std::string Narrow(std::wstring_view text, UINT codePage) {
    if (text.empty()) return std::string();
    int n = WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                nullptr);
    std::string out(n, '\0');
    WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr,
                        nullptr);
    return out;
}

std::string Encode(std::wstring_view text, Encoding encoding) {
    switch (encoding) {
        case Encoding::Ansi:
            return Narrow(text, CP_ACP);
        case Encoding::Utf8:
            return Narrow(text, CP_UTF8);
        case Encoding::Utf8Bom:
            // The UTF-8 byte-order mark goes before the converted text.
            return "\xEF\xBB\xBF" + Narrow(text, CP_UTF8);
        case Encoding::Utf16Le:
        case Encoding::Utf16Be: {
            bool big = encoding == Encoding::Utf16Be;
            std::string out = big ? "\xFE\xFF" : "\xFF\xFE";
            for (wchar_t c : text) {
                // Each UTF-16 unit is split into two bytes and written low-first for little-endian
                // or high-first for big-endian; for example, 'A' (0x0041) gives 41 00 or 00 41.
                // Surrogate pairs go out one unit at a time.
                char low = static_cast<char>(c & 0xFF), high = static_cast<char>(c >> 8);
                out += big ? high : low;
                out += big ? low : high;
            }
            return out;
        }
    }
    return std::string();
}

// Non-ASCII text that the ANSI code page of this run can carry without loss.
std::wstring AnsiSample() {
    // The samples are tried in order, and the first one the ANSI code page maps without loss is
    // used. Without any, the test falls back to ASCII text.
    for (const wchar_t* sample : {L"\x4E2D\x6587 \x00E9", L"\x00E9 \x00FC \x00DF"}) {
        BOOL lossy = FALSE;
        // WC_NO_BEST_FIT_CHARS makes an unmappable character set the lossy flag instead of being
        // replaced by a lookalike. The count itself is not used.
        WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, sample, -1, nullptr, 0, nullptr, &lossy);
        if (!lossy) return sample;
    }
    return L"plain";
}

class SourceReaderTest : public testing::Test {
protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        static int serial = 0;
        // The process id and a serial number that rises with each test make every test's folder
        // unique within the run.
        dir_ = std::wstring(temp) + L"kx_source_reader_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
               std::to_wstring(++serial) + L"\\";
        // ASSERT fails the test if the folder already exists, since old fixtures could change the
        // results.
        ASSERT_TRUE(CreateDirectoryW(dir_.c_str(), nullptr));
        loader_.errorStdOut = true;  // a message box would wait forever
    }
    void TearDown() override {
        std::error_code ignored;
        // Removes the whole folder, report file included; errors are ignored so a failed cleanup
        // does not fail a test.
        std::filesystem::remove_all(std::filesystem::path(dir_), ignored);
    }

    void Write(const std::wstring& name, std::wstring_view text, Encoding encoding = Encoding::Ansi) {
        std::wstring path = dir_ + name;
        // Names such as "one\\twin.kx3" need their subfolder created first.
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::string bytes = Encode(text, encoding);
        // CREATE_ALWAYS overwrites, so one name can be reused from case to case within a test.
        HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
        CloseHandle(file);
    }

    // Loads a main script the way start-up does; load-error reports land in report_.
    bool Load(const std::wstring& name) {
        std::wstring path = dir_ + name;
        // CREATE_ALWAYS empties the report at each Load, so report_ holds only this load's
        // messages.
        HANDLE sink = CreateFileW((dir_ + L"report.out").c_str(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        HANDLE savedOut = GetStdHandle(STD_OUTPUT_HANDLE);
        // The loader writes its reports to standard output, so the process handle points at the
        // file while the script is read.
        SetStdHandle(STD_OUTPUT_HANDLE, sink);
        int index = loader_.RegisterFile(path);
        // The main script is read with an empty second field and a depth of 0.
        bool ok = loader_.ReadSourceFile(path, index, IncludeContext{path, L"", 0});
        // Standard output is restored before the report is read back.
        SetStdHandle(STD_OUTPUT_HANDLE, savedOut);
        char buffer[4096];
        DWORD got = 0;
        // The file position is at the end after the writes, so it is rewound before reading.
        SetFilePointer(sink, 0, nullptr, FILE_BEGIN);
        // At most 4096 bytes are read; a longer report is cut off.
        ReadFile(sink, buffer, sizeof buffer, &got, nullptr);
        CloseHandle(sink);
        report_.assign(buffer, got);
        return ok;
    }

    std::vector<std::wstring> Texts() const {
        std::vector<std::wstring> texts;
        // Lines are numbered from 1 to Count().
        for (int i = 1; i <= loader_.lines.Count(); ++i) texts.push_back(*loader_.lines.Text(i));
        return texts;
    }
    std::vector<int> LineNumbers() const {
        std::vector<int> numbers;
        for (int i = 1; i <= loader_.lines.Count(); ++i) numbers.push_back(loader_.lines.LineNumber(i));
        return numbers;
    }
    std::vector<int> FileIndices() const {
        std::vector<int> indices;
        for (int i = 1; i <= loader_.lines.Count(); ++i) indices.push_back(loader_.lines.FileIndex(i));
        return indices;
    }

    std::wstring dir_;
    // The loader lives for the whole test. Tests clear only its lines between loads, so its file
    // list and other state carry over.
    ScriptLoader loader_;
    std::string report_;
};

using Lines = std::vector<std::wstring>;
using Numbers = std::vector<int>;

TEST_F(SourceReaderTest, CommentsQuotesDirectivesAndEmptyLines) {
    Write(L"main.kx3",
          L"$s = \"a;b\" ; note\r\n"
          L"   $t = 'it''s;' ;x\r\n"
          L"$u = \"say 'hi'\"; done\r\n"
          L"#notrayicon ; note\r\n"
          L"#REQUIREADMIN\r\n"
          L"#NoKorvex3Execute\r\n"
          L"\r\n"
          L"  ; only a comment\r\n"
          L"#pragma x \"open ; quotes mean nothing here\r\n"
          L"#ce\r\n"
          L"#OnKorvexStartRegister \"MyStart\" \r\n"
          L"#onkorvexstartregister   Other ; note\r\n"
          L"\r\n"
          L"$v = 1\t\r\n");
    ASSERT_TRUE(Load(L"main.kx3")) << report_;
    // A comment after ';' outside quotes is cut together with the spaces before it, and leading
    // spaces go too. Semicolons inside either kind of quote stay, as do doubled '' inside single
    // quotes.
    EXPECT_EQ(Texts(), (Lines{L"$s = \"a;b\"", L"$t = 'it''s;'", L"$u = \"say 'hi'\"", L"$v = 1"}));
    EXPECT_EQ(LineNumbers(), (Numbers{1, 2, 3, 14}));
    EXPECT_TRUE(loader_.noTrayIcon);
    EXPECT_TRUE(loader_.requireAdmin);
    EXPECT_TRUE(loader_.noCmdExecute);
    // Start-function names are taken with or without quotes and in file order, with trailing
    // spaces and comments removed.
    EXPECT_EQ(loader_.startupFunctions, (Lines{L"MyStart", L"Other"}));

    loader_.lines.Clear();
    Write(L"comments.kx3", L"; one\r\n\r\n  ; two\r\n");
    ASSERT_TRUE(Load(L"comments.kx3"));
    // A file of only comments and blank lines may give one empty line or none.
    ASSERT_LE(loader_.lines.Count(), 1);
    if (loader_.lines.Count() == 1) {
        EXPECT_EQ(*loader_.lines.Text(1), L"");
    }
}

// A line that ends in "_" after a space, even before a comment, is joined with the next one, and
// the next line's leading spaces are dropped.
TEST_F(SourceReaderTest, ContinuationJoinsLinesAndKeepsTheFirstNumber) {
    Write(L"main.kx3",
          L"$x = 0\n"
          L"$a = 1 + _\n"
          L"     2 + _   ; note\n"
          L"   3\n"
          L"$b_\n"
          L"$c = \"q\" &\t_\n"
          L"\"r\"\n"
          L"$d = 5 +\u00A0_\n"  // only the low seven bits of the character before "_" count
          L"6\n",
          Encoding::Utf8Bom);
    ASSERT_TRUE(Load(L"main.kx3")) << report_;
    EXPECT_EQ(Texts(),
              (Lines{L"$x = 0", L"$a = 1 + 2 + 3", L"$b_", L"$c = \"q\" &\t\"r\"", L"$d = 5 +\u00A06"}));
    // A joined line keeps the number of its first source line.
    EXPECT_EQ(LineNumbers(), (Numbers{1, 2, 5, 6, 8}));
}

TEST_F(SourceReaderTest, EveryEncodingAndLineEndGivesTheSameLines) {
    std::wstring sample = AnsiSample();
    std::wstring longTail(5000, L'x');
    // Mixes "\r\n", a lone "\r", "\n", a blank line and a line of 5005 characters.
    std::wstring text = L"$a = \"" + sample + L"\"\r\n$b = 2\r$c = 3\n\n$d = " + longTail + L"\r\n$e\r\n";
    // The long line is expected cut to its first 4094 characters.
    Lines expected{L"$a = \"" + sample + L"\"", L"$b = 2", L"$c = 3", (L"$d = " + longTail).substr(0, 4094),
                   L"$e"};
    for (Encoding encoding :
         {Encoding::Ansi, Encoding::Utf8, Encoding::Utf8Bom, Encoding::Utf16Le, Encoding::Utf16Be}) {
        SCOPED_TRACE(static_cast<int>(encoding));
        // Lines are cleared so each encoding is checked alone.
        loader_.lines.Clear();
        Write(L"enc.kx3", text, encoding);
        ASSERT_TRUE(Load(L"enc.kx3")) << report_;
        EXPECT_EQ(Texts(), expected);
        EXPECT_EQ(LineNumbers(), (Numbers{1, 2, 3, 5, 6}));  // the final line break adds no line
    }
}

TEST_F(SourceReaderTest, IncludesResolveAndIncludeOnceStopsRepeats) {
    Write(L"main.kx3",
          L"$m1\n"
          L"#include \"inc.kx3\"\n"
          L"#include 'INC.kx3' ; same file, other case\n"
          L"#include \"se;mi.kx3\"\n"
          L"#include <twin.kx3>\n"
          L"#include \"twin.kx3\"\n"
          L"#include \"sub\\a.kx3\"\n"
          L"$m2\n");
    // #include-once comes after "$before", so the second include of this file still gives
    // "$before" but stops there.
    Write(L"inc.kx3", L"$before\n#include-once\n$after\n");
    // The ';' inside the quoted include name is part of the name, not a comment.
    Write(L"se;mi.kx3", L"$semi");
    Write(L"one\\twin.kx3", L"$one");
    Write(L"two\\twin.kx3", L"$two");
    Write(L"sub\\a.kx3", L"#include \"b.kx3\"");
    Write(L"sub\\b.kx3", L"$sub_b");
    // A decoy: "sub\\a.kx3" includes "b.kx3", which must resolve next to the includer and give
    // "$sub_b".
    Write(L"b.kx3", L"$wrong_b");
    // The first folder does not exist and must simply be passed over.
    loader_.includeDirs = {dir_ + L"missing\\", dir_ + L"one\\", dir_ + L"two\\"};
    // The working folder is saved to check that resolving includes leaves it unchanged.
    std::wstring before = std::filesystem::current_path().wstring();

    ASSERT_TRUE(Load(L"main.kx3")) << report_;
    // <...> searches the folders first to last, "..." last to first; relative paths follow the includer.
    EXPECT_EQ(Texts(), (Lines{L"$m1", L"$before", L"$after", L"$before", L"$semi", L"$one", L"$two",
                              L"$sub_b", L"$m2"}));
    // Each included line keeps its own file's line number.
    EXPECT_EQ(LineNumbers(), (Numbers{1, 1, 3, 1, 1, 1, 1, 1, 8}));
    // File 5, "sub\\a.kx3", holds only an include, so no line carries its index; "b.kx3" is never
    // registered.
    EXPECT_EQ(FileIndices(), (Numbers{0, 1, 1, 1, 2, 3, 4, 6, 0}));
    // The two differently cased paths count as one file that was included twice.
    EXPECT_EQ(loader_.files[1].count, 2);
    EXPECT_EQ(std::filesystem::current_path().wstring(), before);
}

TEST_F(SourceReaderTest, RecursiveIncludeHitsTheDepthLimitUnlessIncludedOnce) {
    Write(L"self.kx3", L"$x\n#include \"self.kx3\"\n$never\n");
    // The file includes itself until the depth limit stops the load.
    EXPECT_FALSE(Load(L"self.kx3"));
    EXPECT_NE(report_.find("self.kx3 (2) : ==> #include depth exceeded.  Make sure there are no recursive"),
              std::string::npos)
        << report_;
    // Each copy adds its "$x" before it reaches its include, and "$never" is never reached.
    EXPECT_EQ(loader_.lines.Count(), 47);  // the main script and 46 nested copies
    EXPECT_EQ(Texts().back(), L"$x");

    // The depth is back to 0 after a failed read, so the same loader reads on.
    loader_.lines.Clear();
    // #include-once at the top stops the second read before it adds any line.
    Write(L"once.kx3", L"#include-once\n$y\n#include \"once.kx3\"\n$z\n");
    ASSERT_TRUE(Load(L"once.kx3")) << report_;
    EXPECT_EQ(Texts(), (Lines{L"$y", L"$z"}));
}

TEST_F(SourceReaderTest, NestedCommentBlocksSkipEverythingInside) {
    Write(L"main.kx3",
          L"$a\n"
          L"#cs\n"
          L"$hidden \"open\n"
          L"  #CS nested\n"
          L"#ce\n"
          L"still hidden _\n"
          L"#comments-end ; done\n"
          L"$b\n"
          L"#csv starts a block too\n"
          L"#ce\n"
          L"#ce\n"
          L"$c\n");
    // Blocks nest, and "#comments-end" closes one like "#ce". "#csv" opens a block too. An open
    // quote and a trailing "_" inside a block raise no error.
    ASSERT_TRUE(Load(L"main.kx3")) << report_;
    EXPECT_EQ(Texts(), (Lines{L"$a", L"$b", L"$c"}));
    // The lines that remain keep their own source numbers.
    EXPECT_EQ(LineNumbers(), (Numbers{1, 8, 12}));
}

// Each case shows that reading stops at the first error. Only "$ok" is kept, and the report names
// the file and line where the error occurred.
TEST_F(SourceReaderTest, LoadErrorsAreReportedWhereTheyOccurAndStopReading) {
    struct Case {
        const wchar_t* text;
        const char* expected;  // file (line) : ==> message
    } cases[] = {
        {L"$ok\n$s = \"abc _\n$never", "err.kx3 (2) : ==> Unterminated string"},
        {L"$ok\n$s = 'it''s\n$never", "err.kx3 (2) : ==> Unterminated string"},
        {L"$ok\n#include inc.kx3\n$never", "err.kx3 (2) : ==> Cannot parse #include"},
        {L"$ok\n#include \"inc.kx3\" x\n$never", "err.kx3 (2) : ==> Cannot parse #include"},
        {L"$ok\n#include <inc.kx3\n$never", "err.kx3 (2) : ==> Cannot parse #include"},
        {L"$ok\n#include \"missing.kx3\"\n$never", "err.kx3 (2) : ==> Error opening the file"},
        {L"$ok\n#include \"bad.kx3\"\n$never", "bad.kx3 (1) : ==> Unterminated string"},
        {L"$ok\n#cs\n#cs\n#ce\n$x", "err.kx3 (5) : ==> Unterminated group of comments"},
    };
    // Written once and shared by every case; an error inside an included file is reported with
    // that file's name and line.
    Write(L"bad.kx3", L"$q = \"");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        // Only the lines are cleared between cases; the loader's other state carries over.
        loader_.lines.Clear();
        Write(L"err.kx3", c.text);
        EXPECT_FALSE(Load(L"err.kx3"));
        EXPECT_NE(report_.find(c.expected), std::string::npos) << report_;
        EXPECT_EQ(Texts(), (Lines{L"$ok"}));
    }
    EXPECT_FALSE(Load(L"nowhere.kx3"));
    EXPECT_NE(report_.find("nowhere.kx3 (0) : ==> Error opening the file"), std::string::npos) << report_;
}

TEST_F(SourceReaderTest, IncludeDirListSplitsTheRegistryValue) {
    const wchar_t* kKey = L"Software\\Korvex v3\\Korvex";
    HKEY parent = nullptr;
    bool parentExisted =
        RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Korvex v3", 0, KEY_READ, &parent) == ERROR_SUCCESS;
    if (parent) RegCloseKey(parent);
    HKEY key = nullptr;
    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key,
                              &disposition),
              ERROR_SUCCESS);
    DWORD oldType = 0, oldSize = 0;
    // The first query only learns the type and size; the buffer gets two spare bytes before the
    // second query reads the data.
    bool hadValue = RegQueryValueExW(key, L"Include", nullptr, &oldType, nullptr, &oldSize) == ERROR_SUCCESS;
    std::vector<BYTE> oldData(oldSize + 2);
    if (hadValue) RegQueryValueExW(key, L"Include", nullptr, &oldType, oldData.data(), &oldSize);

    // Contains an empty entry between ";;" and an entry that already ends in a backslash, followed
    // by 300 short entries that overflow the list.
    std::wstring value = L"C:\\one;;C:\\two\\";
    for (int i = 0; i < 300; ++i) value += L";d" + std::to_wstring(i);
    RegSetValueExW(key, L"Include", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    // The list is built while the test value is in place; the registry is restored right
    // afterwards.
    loader_.BuildIncludeDirList();

    // The original value is put back with its own type, or the test value is deleted if there was
    // none.
    if (hadValue)
        RegSetValueExW(key, L"Include", 0, oldType, oldData.data(), oldSize);
    else
        RegDeleteValueW(key, L"Include");
    RegCloseKey(key);
    if (disposition == REG_CREATED_NEW_KEY) RegDeleteKeyW(HKEY_CURRENT_USER, kKey);
    if (!parentExisted) RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\Korvex v3");

    // The list is full. The program's Include folder comes first, then "C:\\one", the empty entry
    // and "C:\\two". "d0" lands at 4, and the last one kept is "d251" at 255, so d252 to d299 are
    // dropped.
    ASSERT_EQ(loader_.includeDirs.size(), kMaxIncludeDirs);
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring exeDir(exe);
    // Keeps the path up to and including its last backslash, which gives the program's folder.
    exeDir.resize(exeDir.find_last_of(L'\\') + 1);
    EXPECT_EQ(loader_.includeDirs[0], exeDir + L"Include\\");
    EXPECT_EQ(loader_.includeDirs[1], L"C:\\one\\");
    // The empty entry stays as an empty string and gets no backslash added.
    EXPECT_EQ(loader_.includeDirs[2], L"");
    // An entry that already ends in a backslash gets no second one.
    EXPECT_EQ(loader_.includeDirs[3], L"C:\\two\\");
    EXPECT_EQ(loader_.includeDirs[4], L"d0\\");
    EXPECT_EQ(loader_.includeDirs.back(), L"d251\\");
}

}  // namespace
