// tests/unit/pipe_reader_test.cpp: the reader thread of a pipe: every byte arrives in order and the reader
// ends with the writer; text reads hold back a double-byte character cut between two writes; a zero-length
// write is not the end; a forced stop ends a reader whose writer never writes.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#include "system/pipe_reader.h"

namespace {

struct Pipe {
    UniqueHandle read;
    UniqueHandle write;
    Pipe() {
        HANDLE r = nullptr;
        HANDLE w = nullptr;
        EXPECT_TRUE(CreatePipe(&r, &w, nullptr, 0));
        read.Reset(r);
        write.Reset(w);
    }
};

void Write(HANDLE h, std::string_view bytes) {
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(h, bytes.data(), DWORD(bytes.size()), &written, nullptr));
    ASSERT_EQ(written, bytes.size());
}

std::string Take(PipeReader& reader, bool keepDanglingLead) {
    std::vector<uint8_t> bytes;
    reader.Read(bytes, false, keepDanglingLead);
    return std::string(bytes.begin(), bytes.end());
}

// Waits (at most 5 s) until the reader holds at least count bytes, and returns a copy of them.
std::string PeekAtLeast(PipeReader& reader, size_t count) {
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 1000; ++i) {
        reader.Read(bytes, true, false);
        if (bytes.size() >= count) break;
        Sleep(5);
    }
    return std::string(bytes.begin(), bytes.end());
}

TEST(PipeReader, DeliversEveryByteAndEndsWithTheWriter) {
    Pipe pipe;
    auto reader = PipeReader::Start(pipe.read.Get(), false);
    ASSERT_TRUE(reader);
    std::string sent;
    for (int i = 0; i < 300000; ++i) sent += char(i * 7 % 251);
    std::string received;
    // Three times the pipe's own buffer: the writer only gets through because the thread drains it.
    for (size_t at = 0; at < sent.size(); at += 4096)
        Write(pipe.write.Get(), std::string_view(sent).substr(at, 4096));
    pipe.write.Reset();
    for (int i = 0; i < 1000 && reader->Alive(); ++i) {
        received += Take(*reader, false);
        Sleep(5);
    }
    EXPECT_TRUE(reader->Finished());
    EXPECT_FALSE(reader->Alive());
    EXPECT_EQ(received.size(), sent.size());
    EXPECT_TRUE(received == sent);
}

TEST(PipeReader, HoldsBackADoubleByteCharacterCutBetweenWrites) {
    if (GetACP() != 936) GTEST_SKIP() << "needs the code page 936";
    Pipe pipe;
    auto reader = PipeReader::Start(pipe.read.Get(), false);
    ASSERT_TRUE(reader);
    Write(pipe.write.Get(), "a\xD6\xD0\xD6");  // "a", a whole character, the lead byte of the next
    ASSERT_EQ(PeekAtLeast(*reader, 4).size(), 4u);
    EXPECT_EQ(Take(*reader, true), "a\xD6\xD0");
    Write(pipe.write.Get(), "\xD0");
    ASSERT_EQ(PeekAtLeast(*reader, 2).size(), 2u);
    EXPECT_EQ(Take(*reader, true), "\xD6\xD0");
    Write(pipe.write.Get(), "b\xD6");
    ASSERT_EQ(PeekAtLeast(*reader, 2).size(), 2u);
    EXPECT_EQ(Take(*reader, false), "b\xD6");  // binary reads take every byte
    pipe.write.Reset();
}

// Windows hands a zero-length write to the reader as an empty read; Wine 8 drops it.
TEST(PipeReader, ZeroLengthWriteIsNotTheEnd) {
    Pipe pipe;
    auto reader = PipeReader::Start(pipe.read.Get(), false);
    ASSERT_TRUE(reader);
    DWORD written = 0;
    WriteFile(pipe.write.Get(), "", 0, &written, nullptr);
    Sleep(50);
    EXPECT_FALSE(reader->Finished());
    Write(pipe.write.Get(), "after");
    EXPECT_EQ(PeekAtLeast(*reader, 5), "after");
    pipe.write.Reset();
}

TEST(PipeReader, ForceStopEndsAReaderWhoseWriterIsSilent) {
    Pipe pipe;
    auto reader = PipeReader::Start(pipe.read.Get(), false);
    ASSERT_TRUE(reader);
    Write(pipe.write.Get(), "kept");
    ASSERT_EQ(PeekAtLeast(*reader, 4), "kept");
    const DWORD start = GetTickCount();
    reader->ForceStop();
    EXPECT_LT(GetTickCount() - start, 1500u);
    EXPECT_TRUE(reader->Finished());
    EXPECT_TRUE(reader->Alive());  // the bytes that arrived before are still there to be read
    EXPECT_EQ(Take(*reader, false), "kept");
    EXPECT_FALSE(reader->Alive());
}

}  // namespace
