// tests/unit/container_test.cpp: the compiled-script container: keystream, checksum, EA06 round trips and
// hand-made streams, the token stream of a lexed script, and whole containers written to temporary files,
// intact and damaged.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/lexer.h"
#include "loader/container.h"
#include "loader/container_format.h"
#include "loader/container_writer.h"
#include "loader/source_reader.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Copies the characters byte for byte, with no terminator added.
Bytes ToBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Compresses the input, optionally reports the packed size, then decompresses with the original
// length as the announced size. EXPECT is used here rather than ASSERT because gtest's ASSERT
// macros only compile in functions that return void.
Bytes RoundTrip(const Bytes& input, size_t* packedSize = nullptr) {
    Bytes packed = Ea06Compress(input);
    if (packedSize) *packedSize = packed.size();
    Bytes unpacked;
    EXPECT_TRUE(Ea06Decompress(packed, unpacked, static_cast<uint32_t>(input.size())));
    return unpacked;
}

// An EA06 stream from a header size and bits written as '0' and '1' characters (other characters are
// spacing), padded to whole 16-bit big-endian words.
Bytes HandMade(uint32_t size, std::string_view bitText) {
    // The header is the tag "EA06" followed by the 32-bit size, most significant byte first. For
    // example, a size of 4 gives the bytes 00 00 00 04.
    Bytes out = ToBytes("EA06");
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(size >> shift));
    std::string bits;
    for (char c : bitText)
        if (c == '0' || c == '1') bits += c;
    while (bits.size() % 16) bits += '0';
    // Each group of eight bit characters becomes one byte, first bit highest. For example, "1
    // 01111000" padded with seven zeros gives 1011110000000000, which is the bytes 0xBC 0x00.
    for (size_t i = 0; i < bits.size(); i += 8)
        out.push_back(static_cast<uint8_t>(std::stoi(bits.substr(i, 8), nullptr, 2)));
    return out;
}

// Applying the keystream twice with the same seed restores the data. Seeds 0x1234 and 0xABCD1234
// give identical output while 0x1235 differs, which shows that only the low 16 bits seed the
// stream.
TEST(Keystream, DeterministicSelfInverseAndSeededByLow16Bits) {
    Bytes data = ToBytes("The quick brown fox jumps over the lazy dog");
    Bytes enciphered = data;
    Keystream(0x1234).Apply(enciphered.data(), enciphered.size());
    EXPECT_NE(enciphered, data);
    Bytes again = data;
    Keystream(0xABCD1234).Apply(again.data(), again.size());  // the high bits do not count
    EXPECT_EQ(again, enciphered);
    Keystream(0x1234).Apply(enciphered.data(), enciphered.size());
    EXPECT_EQ(enciphered, data);
    Bytes other = data;
    Keystream(0x1235).Apply(other.data(), other.size());
    EXPECT_NE(other, again);
    // A field read in pieces continues one keystream.
    Bytes pieces = data;
    // One Keystream object applied over 10 bytes and then over the rest must equal a single pass,
    // so its state carries over from one call to the next.
    Keystream split(0x1234);
    split.Apply(pieces.data(), 10);
    split.Apply(pieces.data() + 10, pieces.size() - 10);
    EXPECT_EQ(pieces, again);
}

TEST(Keystream, BytesSpreadOverTheWholeRange) {
    Keystream keys(7);
    int seen[256] = {};
    // 65536 draws over 256 values average 256 per value. Each value must appear more than 128
    // times, half of that average, so no byte value is missing or rare.
    for (int i = 0; i < 65536; ++i) ++seen[keys.NextByte()];
    for (int count : seen) EXPECT_GT(count, 128);
}

// Checks a known value, then that an empty input gives 1 (a starts at 1 and b at 0). It also
// checks that passing the checksum of a prefix as the third argument continues over the rest, and
// that the result matches a reference loop that puts b in the high 16 bits and a in the low 16
// bits.
TEST(Adler32, PublishedValuesAndContinuation) {
    Bytes wiki = ToBytes("Wikipedia");
    EXPECT_EQ(Adler32(wiki.data(), wiki.size()), 0x11E60398u);
    EXPECT_EQ(Adler32(nullptr, 0), 1u);
    // With 200000 bytes of 0xFF, b grows to about 255 * 200000^2 / 2, roughly 5.1e12. That is far
    // beyond 32 bits, so an implementation that reduced only at the end would overflow.
    Bytes big(200000, 0xFF);  // long enough to need the modulus inside the loop
    uint32_t whole = Adler32(big.data(), big.size());
    EXPECT_EQ(Adler32(big.data() + 77777, big.size() - 77777, Adler32(big.data(), 77777)), whole);
    uint32_t a = 1, b = 0;
    for (uint8_t byte : big) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    EXPECT_EQ(whole, (b << 16) | a);
}

// Random data cannot be matched, so the packed size is bounded by 9 bits per byte plus a small
// allowance. For 100000 bytes that is under 112516 bytes.
TEST(Ea06, RoundTripsRandomRepetitiveAndEmptyData) {
    std::mt19937 random(12345);
    Bytes noise(100000);
    for (uint8_t& b : noise) b = static_cast<uint8_t>(random());
    size_t packed = 0;
    EXPECT_EQ(RoundTrip(noise, &packed), noise);
    EXPECT_LT(packed, noise.size() * 9 / 8 + 16);  // a literal costs 9 bits

    // The lines repeat with a period of 37, so nearly all the text can be coded as long matches,
    // and the packed size must fall below one twentieth of the input.
    std::string text;
    for (int i = 0; i < 4000; ++i)
        text += "ConsoleWrite(\"line " + std::to_string(i % 37) + "\" & @CRLF)\r\n";
    Bytes repetitive = ToBytes(text);
    EXPECT_EQ(RoundTrip(repetitive, &packed), repetitive);
    EXPECT_LT(packed, repetitive.size() / 20);

    // One MiB of zeros must pack below 1048576 / 200 = 5242 bytes.
    Bytes zeros(1 << 20, 0);
    EXPECT_EQ(RoundTrip(zeros, &packed), zeros);
    EXPECT_LT(packed, zeros.size() / 200);

    // The empty input and a two-byte input are both too short to hold a match, so they test the
    // edges of the format.
    EXPECT_EQ(RoundTrip(Bytes()), Bytes());
    EXPECT_EQ(RoundTrip(ToBytes("ab")), ToBytes("ab"));
}

// The lengths sit on both sides of each boundary of the length classes shown in MatchLengthCodes,
// and 808/809 and 40000 push well beyond them. The data is 1 + length copies of 'r' ended by '!',
// so after one literal the run can be coded as a match at offset 1.
TEST(Ea06, RunsOfEveryLengthClassRoundTrip) {
    for (uint32_t length :
         {3u, 5u, 6u, 12u, 13u, 43u, 44u, 298u, 299u, 553u, 554u, 555u, 808u, 809u, 40000u}) {
        Bytes data(1 + length, 'r');
        data.push_back('!');
        EXPECT_EQ(RoundTrip(data), data) << length;
    }
}

// Literal "x", then a match of offset 1 whose length is coded by the bits given: the output is a run of x.
TEST(Ea06, MatchLengthCodes) {
    // After the literal "1 01111000", the bits "0 000000000000001" are a match flag and a 15-bit
    // offset of 1. Each extension adds the next field's value to the class base. For example, "11
    // 110" gives 6 + 6 = 12, "11 111 11110" gives 13 + 30 = 43, and the last case gives 554 + 1 =
    // 555.
    struct Case {
        const char* lengthBits;
        uint32_t length;
    } cases[] = {
        {"00", 3},
        {"10", 5},
        {"11 000", 6},
        {"11 110", 12},
        {"11 111 00000", 13},
        {"11 111 11110", 43},
        {"11 111 11111 00000000", 44},
        {"11 111 11111 11111110", 298},
        {"11 111 11111 11111111 00000000", 299},
        {"11 111 11111 11111111 11111110", 553},
        {"11 111 11111 11111111 11111111 00000000", 554},
        {"11 111 11111 11111111 11111111 00000001", 555},
    };
    for (const Case& c : cases) {
        // The header announces 1 + length bytes, so the match must exactly fill the output. An
        // offset of 1 reproduces the run only if the copy reads bytes it has just written.
        Bytes stream = HandMade(1 + c.length, std::string("1 01111000 0 000000000000001 ") + c.lengthBits);
        Bytes out;
        ASSERT_TRUE(Ea06Decompress(stream, out, 1 + c.length)) << c.length;
        EXPECT_EQ(out, Bytes(1 + c.length, 'x')) << c.length;
    }
}

// A stream is refused when the caller's size differs from the one it announces, and when byte 3,
// the '6' of the tag, is changed. It is also refused when it is cut to 10 bytes, just past the
// 8-byte header, or to 5 bytes, inside the header.
TEST(Ea06, DamagedStreamsAreRefused) {
    Bytes good = Ea06Compress(ToBytes("abcabcabcabcabc"));
    Bytes out;
    ASSERT_TRUE(Ea06Decompress(good, out, 15));
    EXPECT_FALSE(Ea06Decompress(good, out, 16));  // another size than the record announces
    Bytes badTag = good;
    badTag[3] = '5';
    EXPECT_FALSE(Ea06Decompress(badTag, out, 15));
    EXPECT_FALSE(Ea06Decompress(Bytes(good.begin(), good.begin() + 10), out, 15));  // cut short
    EXPECT_FALSE(Ea06Decompress(Bytes(good.begin(), good.begin() + 5), out, 15));   // header cut short
    // Matches reaching before the first byte, or with offset 0, or past the end.
    EXPECT_FALSE(Ea06Decompress(HandMade(4, "1 01111000 0 000000000000010 00"), out, 4));
    EXPECT_FALSE(Ea06Decompress(HandMade(4, "1 01111000 0 000000000000000 00"), out, 4));
    EXPECT_FALSE(Ea06Decompress(HandMade(3, "1 01111000 0 000000000000001 00"), out, 3));
}

// Random damage to packed data must give a refusal or exactly the announced size, never a stray access.
TEST(Ea06, MutatedStreamsAreHandled) {
    // The text repeats so that the packed form is mostly matches, which makes the bit flips land
    // in offsets and lengths rather than only in literals.
    std::string text;
    for (int i = 0; i < 300; ++i) text += "abc" + std::to_string(i % 7) + "defabc";
    Bytes packed = Ea06Compress(ToBytes(text));
    std::mt19937 random(4242);
    for (int round = 0; round < 3000; ++round) {
        Bytes damaged = packed;
        // Each round flips 1 to 4 bits (1 + round % 4). The flips start at byte 8 so the 8-byte
        // header, and with it the announced size, stay intact.
        for (int k = 0; k < 1 + round % 4; ++k)
            damaged[8 + random() % (damaged.size() - 8)] ^= 1 << (random() % 8);
        Bytes out;
        bool unpacked = Ea06Decompress(damaged, out, static_cast<uint32_t>(text.size()));
        EXPECT_TRUE(!unpacked || out.size() == text.size());
    }
}

// --- Token stream --------------------------------------------------------------------------------------

void LexInto(ScriptLoader& loader, const std::vector<std::wstring>& lines) {
    // Lines are numbered from 1, in the order given. AllocateTokens runs once, after every line is
    // appended and before any lexing, because LexLine fills Tokens(i) in place. The second
    // argument to LexLine is true only for the last line.
    for (size_t i = 0; i < lines.size(); ++i) loader.lines.Append(lines[i], static_cast<int>(i + 1), 0);
    loader.lines.AllocateTokens();
    for (int i = 1; i <= loader.lines.Count(); ++i) {
        LexError error;
        ASSERT_TRUE(LexLine(*loader.lines.Text(i), i == loader.lines.Count(), loader.lines.Tokens(i), error))
            << i;
    }
}

// The script covers hex, an integer beyond 32 bits, several float spellings, a non-ASCII
// character, member and index access, &=, <> and an empty last line. Source text, line numbers and
// columns do not survive the stream, so the loaded side must show null text, line -1 and column
// -1.
TEST(TokenStream, ScriptRoundTripsWithDirectives) {
    ScriptLoader source;
    LexInto(source, {L"Func Greet($name, $n = 0x10)", L"ConsoleWrite(\"hi \" & $name & @CRLF)", L"EndFunc",
                     L"$big = 9999999999 + 1.5e3 - .25", L"If Not $big Then Greet(\"\xE9\")",
                     L"$o.Member[1] &= 'q' <> 2", L""});
    source.noTrayIcon = true;
    source.requireAdmin = true;
    source.startupFunctions = {L"FIRST", L"SECOND"};
    Bytes stream = SerializeScript(source);

    ScriptLoader loaded;
    ASSERT_TRUE(ParseTokenStream(stream, loaded));
    ASSERT_TRUE(loaded.lines.IsCompiled());
    ASSERT_EQ(loaded.lines.Count(), source.lines.Count());
    EXPECT_TRUE(loaded.noTrayIcon);
    EXPECT_TRUE(loaded.requireAdmin);
    EXPECT_EQ(loaded.startupFunctions, source.startupFunctions);
    for (int i = 1; i <= source.lines.Count(); ++i) {
        EXPECT_EQ(loaded.lines.Text(i), nullptr);
        EXPECT_EQ(loaded.lines.LineNumber(i), -1);
        const TokenList& want = source.lines.Tokens(i);
        const TokenList& got = loaded.lines.Tokens(i);
        ASSERT_EQ(got.size(), want.size()) << i;
        for (size_t k = 0; k < want.size(); ++k) {
            EXPECT_EQ(got[k].kind, want[k].kind) << i << ":" << k;
            EXPECT_EQ(got[k].column, -1);
            // Kinds that carry text are compared by their text; every other kind is compared by
            // its 64-bit value.
            if (KindCarriesText(want[k].kind))
                EXPECT_EQ(got[k].Text().view(), want[k].Text().view());
            else
                EXPECT_EQ(got[k].value.i64, want[k].value.i64) << i << ":" << k;
        }
    }
}

// Each round overwrites one byte with a random value, which may equal the old one. Any stream that
// is still accepted must give every line a non-empty token list ending in EndOfLine.
TEST(TokenStream, MutatedStreamsAreHandled) {
    ScriptLoader source;
    LexInto(source, {L"Func F($a, $b = \"x\")", L"Return $a & $b[1] + 1.5", L"EndFunc", L"F(2, @CRLF)"});
    Bytes stream = SerializeScript(source);
    std::mt19937 random(777);
    for (int round = 0; round < 3000; ++round) {
        Bytes damaged = stream;
        damaged[random() % damaged.size()] = static_cast<uint8_t>(random());
        ScriptLoader loaded;
        if (!ParseTokenStream(damaged, loaded)) continue;
        for (int i = 1; i <= loaded.lines.Count(); ++i) {  // every line ends with exactly one end of line
            const TokenList& t = loaded.lines.Tokens(i);
            ASSERT_FALSE(t.empty());
            EXPECT_EQ(t.back().kind, TokenKind::EndOfLine);
        }
    }
}

// Even with no lines added, the stream carries the directives and loads as one line holding a
// single token.
TEST(TokenStream, DirectivesOfAnEmptyScriptStillArrive) {
    ScriptLoader source;
    source.noTrayIcon = true;
    ScriptLoader loaded;
    ASSERT_TRUE(ParseTokenStream(SerializeScript(source), loaded));
    EXPECT_TRUE(loaded.noTrayIcon);
    ASSERT_EQ(loaded.lines.Count(), 1);
    EXPECT_EQ(loaded.lines.Tokens(1).size(), 1u);
}

// A stream of one line made of the given bytes after the line count.
Bytes OneLine(const Bytes& body) {
    // The line count is 32 bits, least significant byte first, so {1, 0, 0, 0} is one line.
    Bytes stream = {1, 0, 0, 0};
    for (uint8_t b : body) stream.push_back(b);
    return stream;
}

// Each body starts with a kind byte, and 127 ends the line. A name is a 32-bit length followed by
// UTF-16 units whose low byte is XORed with that length. For example, "ABS" is stored as 'A' ^ 3,
// 0, 'B' ^ 3, 0, 'S' ^ 3, 0.
TEST(TokenStream, DamagedStreamsAreRefused) {
    // Names are stored with each unit combined with the count: "ABS" is a built-in, "NOPE" none.
    struct Case {
        Bytes body;
        bool accepted;
        const char* what;
    } cases[] = {
        {{74, 127}, true, "minus and the end of the line"},
        {{74}, false, "no end of line"},
        {{7, 0, 0, 0, 0, 127}, false, "no such kind"},
        {{0, 99, 0, 0, 0, 127}, false, "keyword index out of range"},
        {{1, 0xFF, 0xFF, 0, 0, 127}, false, "built-in index out of range"},
        {{100, 127}, false, "no such operator"},
        {{54, 0xFF, 0xFF, 0, 0, 127}, false, "text longer than the data"},
        {{49, 3, 0, 0, 0, 'A' ^ 3, 0, 'B' ^ 3, 0, 'S' ^ 3, 0, 127}, true, "known built-in name"},
        {{49, 4, 0, 0, 0, 'N' ^ 4, 0, 'O' ^ 4, 0, 'P' ^ 4, 0, 'E' ^ 4, 0, 127}, false, "unknown name"},
        {{48, 2, 0, 0, 0, 'I' ^ 2, 0, 'F' ^ 2, 0, 127}, true, "known keyword"},
        {{48, 2, 0, 0, 0, 'i' ^ 2, 0, 'f' ^ 2, 0, 127}, false, "keyword names compare exactly"},
    };
    for (const Case& c : cases) {
        ScriptLoader loader;
        EXPECT_EQ(ParseTokenStream(OneLine(c.body), loader), c.accepted) << c.what;
    }
    ScriptLoader loader;
    // The count 0x7FFFFFFF announces far more lines than the one remaining byte could hold, and
    // the stream must be refused.
    EXPECT_FALSE(ParseTokenStream(Bytes{0xFF, 0xFF, 0xFF, 0x7F, 127}, loader));  // more lines than bytes
}

// --- Whole containers ----------------------------------------------------------------------------------

class ContainerFileTest : public testing::Test {
protected:
    // The temporary base name joins the process id with a counter shared by all fixture instances,
    // so tests in this process, and test processes running side by side, never share file names.
    void SetUp() override {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        static int serial = 0;
        base_ = std::wstring(temp) + L"kx_container_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
                std::to_wstring(++serial);
    }
    void TearDown() override {
        // Deletes every path registered by Write and ReadBack, including extraction targets.
        for (const std::wstring& path : written_) DeleteFileW(path.c_str());
    }
    // CREATE_ALWAYS truncates any earlier file of the same name. The path is registered for
    // cleanup before it is returned.
    std::wstring Write(const std::wstring& suffix, const Bytes& bytes) {
        std::wstring path = base_ + suffix;
        HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_NE(file, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
        CloseHandle(file);
        written_.push_back(path);
        return path;
    }
    // The path is registered before the open, so that extracted files are cleaned up even when the
    // read fails, in which case an empty result is returned. Only the low 32 bits of the size are
    // read.
    Bytes ReadBack(const std::wstring& path) {
        written_.push_back(path);
        HANDLE file =
            CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE) return Bytes();
        Bytes bytes(GetFileSize(file, nullptr));
        DWORD got = 0;
        ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
        CloseHandle(file);
        return bytes;
    }

    // A container behind a prefix of junk bytes, holding a text record and a repetitive file.
    Bytes MakeFile(size_t prefixSize) {
        Bytes file(prefixSize);
        std::mt19937 random(99);
        for (uint8_t& b : file) b = static_cast<uint8_t>(random());
        ContainerWriter writer;
        writer.AddRecord(L"first.txt", L"C:\\src\\first.txt", text_, false, FILETIME{}, FILETIME{});
        writer.AddRecord(L"data\\runs.bin", L"C:\\src\\data\\runs.bin", runs_, true, kCreated, kWritten);
        file.insert(file.end(), writer.Bytes().begin(), writer.Bytes().end());
        return file;
    }

    static constexpr FILETIME kCreated = {0x12345600, 0x01D00000};
    static constexpr FILETIME kWritten = {0x65432100, 0x01D10000};
    Bytes text_ = ToBytes("plain text record");
    Bytes runs_ = Bytes(300000, 'z');
    std::wstring base_;
    std::vector<std::wstring> written_;
};

TEST_F(ContainerFileTest, RecordsAreFoundAcrossABlockBoundaryAndRead) {
    // The 20 bytes of signature and marker start 10 bytes before the end of the first 64 KiB block.
    std::wstring path = Write(L".k3x", MakeFile(65536 - 10));
    CompiledContainer container;
    ASSERT_EQ(container.Open(path), kContainerOk);
    Bytes data;
    ASSERT_EQ(container.FindRecord(L"data\\runs.bin"), kContainerOk);
    ASSERT_EQ(container.ReadRecord(data), kContainerOk);
    EXPECT_EQ(data, runs_);
    ASSERT_EQ(container.FindRecord(L"first.txt"), kContainerOk);
    ASSERT_EQ(container.ReadRecord(data), kContainerOk);
    EXPECT_EQ(data, text_);
    EXPECT_EQ(container.FindRecord(L"FIRST.TXT"), kContainerNoRecord);  // names compare exactly
    EXPECT_EQ(container.FindRecord(L"missing"), kContainerNoRecord);
    // ContainerHasRecord opens the file by path on its own. kNoCmdExecuteRecordName was never
    // added, so it must be absent.
    EXPECT_TRUE(ContainerHasRecord(path, L"first.txt"));
    EXPECT_FALSE(ContainerHasRecord(path, kNoCmdExecuteRecordName));
}

// Extraction must write the data and set the last-write time to kWritten. A second extraction to
// the same destination replaces the earlier file.
TEST_F(ContainerFileTest, ExtractionWritesDataAndTimes) {
    std::wstring path = Write(L".k3x", MakeFile(100));
    CompiledContainer container;
    ASSERT_EQ(container.Open(path), kContainerOk);
    std::wstring destination = base_ + L".out";
    ASSERT_EQ(container.FindRecord(L"data\\runs.bin"), kContainerOk);
    ASSERT_EQ(container.ExtractRecord(destination), kContainerOk);
    EXPECT_EQ(ReadBack(destination), runs_);
    WIN32_FILE_ATTRIBUTE_DATA info;
    ASSERT_TRUE(GetFileAttributesExW(destination.c_str(), GetFileExInfoStandard, &info));
    EXPECT_EQ(CompareFileTime(&info.ftLastWriteTime, &kWritten), 0);
    ASSERT_EQ(container.FindRecord(L"first.txt"), kContainerOk);  // stored as is, replacing the file
    ASSERT_EQ(container.ExtractRecord(destination), kContainerOk);
    EXPECT_EQ(ReadBack(destination), text_);
}

// Each kind of damage maps to its own code. A missing file gives CannotOpen. 200000 bytes of 'j',
// or 19 bytes, which is shorter than the 20 of signature and marker, give NoSignature. Byte 23,
// just past those 20 bytes when there is no prefix, gives BadVersion.
TEST_F(ContainerFileTest, DamagedAndForeignFilesGiveTheirErrorCodes) {
    Bytes good = MakeFile(0);
    CompiledContainer container;
    EXPECT_EQ(container.Open(base_ + L".none"), kContainerCannotOpen);
    EXPECT_EQ(container.Open(Write(L".junk", Bytes(200000, 'j'))), kContainerNoSignature);
    EXPECT_EQ(container.Open(Write(L".short", Bytes(good.begin(), good.begin() + 19))),
              kContainerNoSignature);
    Bytes version = good;
    version[23] = '7';
    EXPECT_EQ(container.Open(Write(L".version", version)), kContainerBadVersion);

    // The last byte of the last record's data: the checksum no longer matches.
    Bytes flipped = good;
    // The last byte belongs to the runs record's data. Open and FindRecord still succeed, but
    // ReadRecord and ExtractRecord must report the checksum, and extraction must leave no file
    // behind.
    flipped.back() ^= 0x40;
    ASSERT_EQ(container.Open(Write(L".flip", flipped)), kContainerOk);
    Bytes data;
    ASSERT_EQ(container.FindRecord(L"data\\runs.bin"), kContainerOk);
    EXPECT_EQ(container.ReadRecord(data), kContainerBadChecksum);
    ASSERT_EQ(container.FindRecord(L"data\\runs.bin"), kContainerOk);
    EXPECT_EQ(container.ExtractRecord(base_ + L".flip.out"), kContainerBadChecksum);
    EXPECT_EQ(GetFileAttributesW((base_ + L".flip.out").c_str()), INVALID_FILE_ATTRIBUTES);

    // Cut anywhere: records end early or their data is missing, never a read past the end.
    for (size_t cut : {good.size() - 1, good.size() / 2, size_t(60), size_t(45), size_t(40)}) {
        std::wstring cutPath = Write(L".cut" + std::to_wstring(cut), Bytes(good.begin(), good.begin() + cut));
        ASSERT_EQ(container.Open(cutPath), kContainerOk) << cut;
        int found = container.FindRecord(L"data\\runs.bin");
        if (found == kContainerOk)
            EXPECT_NE(container.ReadRecord(data), kContainerOk) << cut;
        else
            EXPECT_EQ(found, kContainerNoRecord) << cut;
    }
}

// A container with a script record must load as two lines. The same container with one bit flipped
// 3 bytes from the end must fail and leave the loader with no lines. A plain text file must be
// reported as NotContainer, and a container without the script record must fail.
TEST_F(ContainerFileTest, CompiledScriptLoadsAndDamageFails) {
    ScriptLoader source;
    LexInto(source, {L"$x = 1", L"ConsoleWrite($x)"});
    ContainerWriter writer;
    writer.AddRecord(kScriptRecordName, L"C:\\s.kx3", SerializeScript(source), true, FILETIME{}, FILETIME{});
    Bytes good = writer.Bytes();
    ScriptLoader loaded;
    EXPECT_EQ(LoadCompiledScript(Write(L".k3x", good), loaded), CompiledLoad::Loaded);
    EXPECT_EQ(loaded.lines.Count(), 2);

    Bytes damaged = good;
    damaged[damaged.size() - 3] ^= 1;
    ScriptLoader failed;
    EXPECT_EQ(LoadCompiledScript(Write(L".bad", damaged), failed), CompiledLoad::Failed);
    EXPECT_EQ(failed.lines.Count(), 0);
    EXPECT_EQ(LoadCompiledScript(Write(L".kx3", ToBytes("ConsoleWrite(1)\r\n")), failed),
              CompiledLoad::NotContainer);
    ContainerWriter noScript;
    noScript.AddRecord(L"other", L"", ToBytes("x"), false, FILETIME{}, FILETIME{});
    EXPECT_EQ(LoadCompiledScript(Write(L".noscript", noScript.Bytes()), failed), CompiledLoad::Failed);
}

}  // namespace
