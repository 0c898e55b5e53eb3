// system/text_file.h: one open file with its 64 KiB read buffer and text encoding: opening with the
// script's mode bits (byte-order marks, detection), reading bytes, lines and counts, writing, seeking.
#pragma once
#include <windows.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "system/win_handles.h"

enum class TextEncoding : int32_t { Ansi = 0, Utf16Le = 1, Utf16Be = 2, Utf8 = 4 };

// Open mode bits as scripts give them to FILEOPEN, plus the two internal flags.
constexpr uint32_t kOpenAppend = 1;       // write at the end, creating the file when missing
constexpr uint32_t kOpenErase = 2;        // write into an emptied or new file
constexpr uint32_t kOpenCreatePath = 8;   // with 1 or 2: create the missing folders first
constexpr uint32_t kOpenBinary = 16;      // no detection, no conversion
constexpr uint32_t kOpenUtf16Le = 32;
constexpr uint32_t kOpenUtf16Be = 64;
constexpr uint32_t kOpenUtf8Bom = 128;
constexpr uint32_t kOpenUtf8 = 256;       // UTF-8 without a byte-order mark
constexpr uint32_t kOpenReadFlag = 0x2000;  // set on read-only opens
constexpr uint32_t kOpenFullScan = 0x4000;  // detection tests the whole file, not the first 64 KiB

// The UTF-8 test of detection, fed in pieces. The data passes when it holds at least one multi-byte
// sequence and every byte of 0x80 or more belongs to a valid one; a sequence cut off by the end passes.
class Utf8Scan {
public:
    // Returns false as soon as the data can no longer pass.
    bool Feed(std::span<const uint8_t> bytes);
    bool Passed() const { return !failed_ && multiByte_; }

private:
    int pending_ = 0;  // continuation bytes still expected
    bool multiByte_ = false;
    bool failed_ = false;
};

// Decodes bytes of a byte encoding (ANSI or UTF-8) and appends them to text.
void AppendDecodedBytes(TextEncoding encoding, const uint8_t* bytes, size_t count, std::wstring& text);

class TextFile {
public:
    static constexpr size_t kBufferBytes = 65536;

    TextFile();
    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;
    ~TextFile() = default;  // closes the file; writes are never held back, so nothing is lost

    // Opens path with mode bits; 0 on success, else the system error code (the file stays closed).
    DWORD Open(std::wstring_view path, uint32_t mode);
    void Close() { handle_.Reset(); }
    bool IsOpen() const { return handle_.Valid(); }

    uint32_t Mode() const { return mode_; }
    bool IsBinary() const { return (mode_ & kOpenBinary) != 0; }
    bool IsWritable() const { return (mode_ & (kOpenAppend | kOpenErase)) != 0; }
    TextEncoding Encoding() const { return encoding_; }
    int BomLength() const { return bomLength_; }
    // The encoding as FILEGETENCODING reports it: 0, 32, 64, 128 or 256 (binary files: 0).
    int32_t EncodingFlag() const;

    // Logical position of the next byte.
    int64_t Position() const { return bufferStart_ + int64_t(index_); }
    // Size of the file, or -1.
    int64_t Size() const;
    // Moves to offset from origin (0 start, 1 current, 2 end); inside the buffer no system call is made.
    bool Seek(int64_t offset, int origin);
    // Moves to just after the byte-order mark.
    bool Rewind() { return Seek(bomLength_, 0); }

    // Up to count bytes; fewer at the end of the file.
    size_t ReadBytes(uint8_t* target, size_t count);
    // Reads count units (16-bit units for UTF-16, bytes otherwise) and appends their text; returns the
    // units read.
    size_t ReadText(size_t count, std::wstring& text);
    // The next line without its terminator (CR, LF or CR LF); false at the end of the file.
    bool ReadLine(std::wstring& line);
    // The same on raw bytes, for binary files.
    bool ReadLineBytes(std::vector<uint8_t>& line);

    // Writes bytes at the logical position, unbuffered; false on a failed or short write.
    bool WriteBytes(const void* data, size_t count);
    // Writes text in the file's encoding.
    bool WriteText(std::wstring_view text);
    bool Flush() { return FlushFileBuffers(handle_.Get()) != FALSE; }

private:
    bool Ensure(size_t count);  // at least count unread bytes in the buffer, unless the file ends
    void DiscardBuffer();       // the system's pointer then stands at the logical position
    bool NextByteLine(std::span<const uint8_t>& lineBytes);
    bool ReadLineUtf16(std::wstring& line);
    uint16_t UnitAt(size_t byteIndex) const;
    void Detect(uint32_t mode);
    bool WriteMark(uint32_t mode);
    void ReleaseLargeScratch();

    UniqueHandle handle_;
    std::unique_ptr<uint8_t[]> buffer_;
    size_t fill_ = 0;   // valid bytes in buffer_
    size_t index_ = 0;  // next byte to deliver
    int64_t bufferStart_ = 0;  // file offset of buffer_[0]; the system's pointer is at bufferStart_ + fill_
    uint32_t mode_ = 0;
    TextEncoding encoding_ = TextEncoding::Ansi;
    int bomLength_ = 0;
    std::vector<uint8_t> scratch_;
};
