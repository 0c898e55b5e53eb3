// tests/unit/text_file_test.cpp: the buffered file on files written to a temporary folder: the UTF-8
// test, encoding detection and marks, lines cut at every kind of terminator across buffer refills,
// counted reads, seeks inside and outside the buffer, and writing in each encoding.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "system/text_file.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

class TextFileTest : public testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() / ("korvex_text_file_" + std::to_string(GetCurrentProcessId()));
        fs::create_directories(folder_);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    std::wstring Write(const std::string& bytes, const char* name = "f.txt") {
        fs::path path = folder_ / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path.wstring();
    }
    std::string Read(const std::wstring& path) {
        std::ifstream in(fs::path(path), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    fs::path folder_;
};

std::vector<std::wstring> AllLines(TextFile& file) {
    std::vector<std::wstring> lines;
    std::wstring line;
    while (file.ReadLine(line)) lines.push_back(line);
    return lines;
}

TEST(Utf8Scan, PassesOnlyValidMultiByteData) {
    struct {
        std::string bytes;
        bool passes;
    } cases[] = {
        {"", false},                     // no data
        {"plain ascii", false},          // no multi-byte sequence
        {"h\xC3\xA9llo", true},          // two-byte sequence
        {"\xE2\x82\xAC \xF0\x9F\x98\x80", true},
        {"ab\xE2\x82", true},            // cut off by the end of the data
        {"\xC3\x41", false},             // continuation missing
        {"\xC0\x80", false},             // C0 and C1 never lead
        {"\xF5\x80\x80\x80", false},     // beyond F4
        {"a\x80", false},                // stray continuation byte
        {"\xC3\xA9\xFF", false},
    };
    for (const auto& c : cases) {
        Utf8Scan scan;
        scan.Feed({reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size()});
        EXPECT_EQ(scan.Passed(), c.passes) << testing::PrintToString(c.bytes);
    }
    // A sequence split between two pieces is still one sequence.
    Utf8Scan split;
    const uint8_t first[] = {'x', 0xE2};
    const uint8_t second[] = {0x82, 0xAC};
    split.Feed(first);
    split.Feed(second);
    EXPECT_TRUE(split.Passed());
}

TEST_F(TextFileTest, DetectionByMarksModesAndContent) {
    std::string asciiChunk(TextFile::kBufferBytes, 'a');
    struct {
        std::string bytes;
        uint32_t mode;
        int32_t flag;
        const wchar_t* firstLine;
    } cases[] = {
        {"\xFF\xFE" "h\0i\0"s, 0, 32, L"hi"},
        {"\xFE\xFF" "\0h\0i"s, 0, 64, L"hi"},
        {"\xEF\xBB\xBFh\xC3\xA9", 0, 128, L"h\u00E9"},
        {"h\xC3\xA9", 0, 256, L"h\u00E9"},
        {"hi", 0, 0, L"hi"},
        {"\xFF\xFE" "h\0i\0"s, kOpenUtf8, 32, L"hi"},  // the mark wins over the mode
        {"h\0i\0"s, kOpenUtf16Le, 32, L"hi"},
        {"hi", kOpenUtf8, 256, L"hi"},
        {"", 0, 0, nullptr},
        // Plain ASCII for the first 64 KiB hides later UTF-8 unless the whole file is scanned.
        {asciiChunk + "\xC3\xA9", kOpenFullScan, 256, nullptr},
        {asciiChunk + "\xC3\xA9", 0, 0, nullptr},
    };
    for (const auto& c : cases) {
        TextFile file;
        ASSERT_EQ(file.Open(Write(c.bytes), c.mode), 0u);
        EXPECT_EQ(file.EncodingFlag(), c.flag) << testing::PrintToString(c.bytes.substr(0, 8));
        std::wstring line;
        if (c.firstLine) {
            ASSERT_TRUE(file.ReadLine(line));
            EXPECT_EQ(line, c.firstLine);
        }
    }
    TextFile binary;
    ASSERT_EQ(binary.Open(Write("\xFF\xFE" "a\0"s), kOpenBinary), 0u);
    EXPECT_EQ(binary.EncodingFlag(), 0);
    EXPECT_EQ(binary.Position(), 0);
}

// Lines of every length around the 64 KiB refills, with CR, LF and CR LF ends and a multi-byte
// character that straddles refills, read back exactly.
TEST_F(TextFileTest, LinesAcrossBufferRefills) {
    const char* ends[] = {"\r", "\n", "\r\n"};
    std::string bytes;
    std::vector<std::wstring> expected;
    for (int i = 0; bytes.size() < 3 * TextFile::kBufferBytes; ++i) {
        std::string text(size_t(i * 37 % 1500), char('a' + i % 26));
        std::wstring wide(text.begin(), text.end());
        if (i % 3 == 0) {
            text += "\xC3\xA9";
            wide += L'\u00E9';
        }
        bytes += text + ends[i % 3];
        expected.push_back(wide);
    }
    // A CR exactly at the end of the first buffer with its LF at the start of the next.
    std::string head(TextFile::kBufferBytes - 1, 'x');
    head += "\r\n";
    expected.insert(expected.begin(), std::wstring(TextFile::kBufferBytes - 1, L'x'));
    bytes = head + bytes + "last";
    expected.push_back(L"last");

    TextFile file;
    ASSERT_EQ(file.Open(Write(bytes), kOpenUtf8), 0u);
    EXPECT_EQ(AllLines(file), expected);
    EXPECT_EQ(file.Position(), int64_t(bytes.size()));
}

TEST_F(TextFileTest, LineEndsInEveryEncoding) {
    // LF CR is two ends; a lone CR is one; a final line without an end still counts.
    const std::vector<std::wstring> expected = {L"a", L"", L"b", L"c", L"d"};
    const std::wstring text = L"a\n\rb\rc\r\nd";
    struct {
        uint32_t mode;
    } modes[] = {{kOpenErase},
                 {kOpenErase | kOpenUtf8},
                 {kOpenErase | kOpenUtf8Bom},
                 {kOpenErase | kOpenUtf16Le},
                 {kOpenErase | kOpenUtf16Be}};
    for (const auto& m : modes) {
        std::wstring path = Write("");
        {
            TextFile out;
            ASSERT_EQ(out.Open(path, m.mode), 0u);
            ASSERT_TRUE(out.WriteText(text));
        }
        TextFile in;
        ASSERT_EQ(in.Open(path, 0), 0u);
        EXPECT_EQ(AllLines(in), expected) << "mode " << m.mode;
        std::wstring line;
        EXPECT_FALSE(in.ReadLine(line));
    }
}

TEST_F(TextFileTest, WritesMarksAndBytesExactly) {
    char ansi[8] = {};
    int ansiLength = WideCharToMultiByte(CP_ACP, 0, L"\u00E9", 1, ansi, 8, nullptr, nullptr);
    struct {
        uint32_t mode;
        std::string bytes;
    } cases[] = {
        {kOpenErase, "h" + std::string(ansi, size_t(ansiLength))},
        {kOpenErase | kOpenUtf8, "h\xC3\xA9"},
        {kOpenErase | kOpenUtf8Bom, "\xEF\xBB\xBFh\xC3\xA9"},
        {kOpenErase | kOpenUtf16Le, "\xFF\xFEh\0\xE9\0"s},
        {kOpenErase | kOpenUtf16Be, "\xFE\xFF\0h\0\xE9"s},
    };
    for (const auto& c : cases) {
        std::wstring path = Write("");
        {
            TextFile out;
            ASSERT_EQ(out.Open(path, c.mode), 0u);
            ASSERT_TRUE(out.WriteText(L"h\u00E9"));
        }
        EXPECT_EQ(Read(path), c.bytes) << "mode " << c.mode;
    }
    // Appending to an existing UTF-16 file keeps its encoding and writes no second mark.
    std::wstring path = Write("\xFF\xFE" "a\0"s);
    TextFile append;
    ASSERT_EQ(append.Open(path, kOpenAppend), 0u);
    ASSERT_TRUE(append.WriteText(L"b"));
    EXPECT_EQ(Read(path), "\xFF\xFE" "a\0b\0"s);
}

TEST_F(TextFileTest, CountedReadsAndSeeks) {
    std::string bytes(TextFile::kBufferBytes * 2 + 10, '.');
    bytes.replace(0, 6, "h\xC3\xA9llo");
    bytes[TextFile::kBufferBytes + 5] = 'X';
    TextFile file;
    ASSERT_EQ(file.Open(Write(bytes), kOpenUtf8), 0u);
    std::wstring text;
    EXPECT_EQ(file.ReadText(3, text), 3u);  // three bytes, not three characters
    EXPECT_EQ(text, L"h\u00E9");
    EXPECT_TRUE(file.Seek(-2, 1));  // inside the buffer
    EXPECT_EQ(file.Position(), 1);
    EXPECT_TRUE(file.Seek(TextFile::kBufferBytes + 5, 0));  // outside it
    uint8_t byte = 0;
    EXPECT_EQ(file.ReadBytes(&byte, 1), 1u);
    EXPECT_EQ(byte, 'X');
    EXPECT_TRUE(file.Seek(-4, 2));
    std::vector<uint8_t> rest(100);
    EXPECT_EQ(file.ReadBytes(rest.data(), rest.size()), 4u);
    EXPECT_FALSE(file.Seek(-1, 0));
    EXPECT_FALSE(file.Seek(0, 7));
    // A large read past the buffer delivers every byte.
    EXPECT_TRUE(file.Seek(0, 0));
    std::vector<uint8_t> all(bytes.size() + 5);
    ASSERT_EQ(file.ReadBytes(all.data(), all.size()), bytes.size());
    EXPECT_EQ(std::string(all.begin(), all.begin() + bytes.size()), bytes);
}

TEST_F(TextFileTest, CreatesMissingFoldersOnlyWhenAsked) {
    std::wstring path = (folder_ / "new" / "deeper" / "f.txt").wstring();
    TextFile file;
    EXPECT_NE(file.Open(path, kOpenErase), 0u);
    EXPECT_EQ(file.Open(path, kOpenErase | kOpenCreatePath), 0u);
    EXPECT_TRUE(file.IsWritable());
}

}  // namespace
