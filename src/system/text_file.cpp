// system/text_file.cpp: the buffered file. Reads go through one 64 KiB buffer and are decoded in bulk;
// lines are cut in the buffer and copied aside only when they run across a refill. Writes go straight
// to the system so that nothing a script wrote can be lost when the process ends.
#include "system/text_file.h"

#include <algorithm>
#include <cstring>

#include "system/file_ops.h"

namespace {

// Byte values of carriage return (13) and line feed (10); the UTF-16 paths compare whole units
// against the same constants.
constexpr uint8_t kCr = 13;
constexpr uint8_t kLf = 10;
// One gibibyte per system call keeps every count well inside the DWORD the calls take; larger
// transfers loop in chunks of this size.
constexpr DWORD kMaxIoChunk = 1u << 30;  // ReadFile and WriteFile take 32-bit counts

// ORs all bytes together instead of testing each one, so a single comparison at the end reveals
// whether any byte had its high bit set.
bool IsAscii(const uint8_t* bytes, size_t count) {
    uint8_t any = 0;
    for (size_t i = 0; i < count; ++i) any |= bytes[i];
    return any < 0x80;
}

// Same test for wide text: any unit at or above 0x80 rules out the byte-for-byte path in
// WriteText.
bool IsAscii(std::wstring_view text) {
    wchar_t any = 0;
    for (wchar_t c : text) any |= c;
    return any < 0x80;
}

const uint8_t* FindLineEnd(const uint8_t* p, const uint8_t* end) {
    while (p != end) {
        uint8_t c = *p;
        // The c <= kCr test rejects most bytes with one comparison before the two exact ones.
        if (c <= kCr && (c == kCr || c == kLf)) break;
        ++p;
    }
    return p;
}

// The order settles conflicting flags: a UTF-8 flag beats either UTF-16 flag, and no encoding flag
// at all means ANSI.
TextEncoding EncodingFromMode(uint32_t mode) {
    if (mode & (kOpenUtf8Bom | kOpenUtf8)) return TextEncoding::Utf8;
    if (mode & kOpenUtf16Le) return TextEncoding::Utf16Le;
    if (mode & kOpenUtf16Be) return TextEncoding::Utf16Be;
    return TextEncoding::Ansi;
}

// The folder part of a path (drive and directory), with its trailing separator.
std::wstring FolderOf(const std::wstring& path) {
    // Either separator counts; for example "C:\a\b.txt" gives "C:\a\", and a bare name with no
    // separator gives an empty string.
    size_t cut = path.find_last_of(L"\\/");
    return cut == std::wstring::npos ? std::wstring() : path.substr(0, cut + 1);
}

}  // namespace

// --- UTF-8 test and decoding ----------------------------------------------------------------------------

bool Utf8Scan::Feed(std::span<const uint8_t> bytes) {
    // A failure sticks: once a bad byte is seen, every later call returns false at once.
    if (failed_) return false;
    for (uint8_t b : bytes) {
        // pending_ counts the continuation bytes still owed and carries over between calls, so a
        // sequence split across two buffer fills is still checked as one.
        if (pending_ > 0) {
            if (b < 0x80 || b > 0xBF) {
                failed_ = true;
                return false;
            }
            --pending_;
        } else if (b >= 0x80) {
            // Lead bytes C0, C1 and F5 to FF are rejected outright, as is any continuation byte
            // (80 to BF) appearing where a lead byte belongs.
            if (b >= 0xC2 && b <= 0xDF) {
                pending_ = 1;
            } else if (b >= 0xE0 && b <= 0xEF) {
                pending_ = 2;
            } else if (b >= 0xF0 && b <= 0xF4) {
                pending_ = 3;
            } else {
                failed_ = true;
                return false;
            }
            multiByte_ = true;
        }
    }
    return true;
}

void AppendDecodedBytes(TextEncoding encoding, const uint8_t* bytes, size_t count, std::wstring& text) {
    // Nothing to append for an empty range, and MultiByteToWideChar is never called with a zero
    // count.
    if (count == 0) return;
    size_t start = text.size();
    // Pure ASCII is widened one byte per unit, skipping the conversion call.
    if (IsAscii(bytes, count)) {
        text.resize(start + count);
        wchar_t* out = text.data() + start;
        for (size_t i = 0; i < count; ++i) out[i] = wchar_t(bytes[i]);
        return;
    }
    // Neither encoding makes more UTF-16 units than it had bytes, so one call fills the space.
    UINT codePage = encoding == TextEncoding::Utf8 ? CP_UTF8 : CP_ACP;
    DWORD flags = encoding == TextEncoding::Utf8 ? 0 : MB_PRECOMPOSED;
    // The text grows by count units first and is then cut back to what the conversion made; a
    // failed conversion (made 0) appends nothing.
    text.resize(start + count);
    int made = MultiByteToWideChar(codePage, flags, reinterpret_cast<const char*>(bytes), int(count),
                                   text.data() + start, int(count));
    text.resize(start + size_t(made > 0 ? made : 0));
}

// --- Opening --------------------------------------------------------------------------------------------

TextFile::TextFile() : buffer_(new uint8_t[kBufferBytes]) {}

DWORD TextFile::Open(std::wstring_view path, uint32_t mode) {
    // Any earlier handle is closed and the buffer state reset, so reopening the same object starts
    // clean.
    Close();
    fill_ = index_ = 0;
    bufferStart_ = 0;
    bomLength_ = 0;
    // The system would open the name only up to a NUL: another file.
    if (path.find(L'\0') != std::wstring_view::npos) return ERROR_INVALID_NAME;
    std::wstring name(path);
    bool append = (mode & kOpenAppend) != 0;
    // Append wins when both append and erase are requested.
    bool erase = !append && (mode & kOpenErase) != 0;
    // Folders are created only for write modes; for example "C:\new\x.txt" in erase mode creates
    // "C:\new\" first, and when creation fails without an error code ERROR_PATH_NOT_FOUND is
    // returned.
    if ((mode & kOpenCreatePath) && (append || erase)) {
        std::wstring folder = FolderOf(name);
        if (!folder.empty() && !CreateDirectoryTree(folder)) {
            DWORD error = GetLastError();
            return error != 0 ? error : ERROR_PATH_NOT_FOUND;
        }
    }
    mode &= ~kOpenCreatePath;
    // Reading is the mode when neither write flag is given; the create-path bit is removed so it
    // is not kept in mode_.
    if (!append && !erase) mode |= kOpenReadFlag;

    // Write modes also ask for read access, because Detect and Size read an appended file before
    // writing.
    DWORD access = GENERIC_READ | (append || erase ? GENERIC_WRITE : 0);
    DWORD disposition = append ? OPEN_ALWAYS : erase ? CREATE_ALWAYS : OPEN_EXISTING;
    HANDLE h = CreateFileW(name.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return GetLastError();
    handle_.Reset(h);
    mode_ = mode;
    bool binary = (mode & kOpenBinary) != 0;
    encoding_ = binary ? TextEncoding::Ansi : EncodingFromMode(mode);

    // An erased file is empty, so there is nothing to detect; a binary file keeps ANSI, meaning
    // bytes are handled as they are.
    if (!binary && !erase) Detect(mode);
    // Append moves to the end through Seek, so the buffer that Detect filled stays consistent with
    // the file pointer.
    bool ready = !append || Seek(0, 2);
    // A mark is written only to a new or emptied text file, never into the middle of existing
    // content.
    if (ready && !binary && (erase || (append && Size() == 0))) ready = WriteMark(mode);
    if (ready) return 0;
    DWORD error = GetLastError();
    Close();
    // On any failure the half-opened handle is closed; ERROR_WRITE_FAULT covers a failure that
    // left no system error code.
    return error != 0 ? error : ERROR_WRITE_FAULT;
}

// Byte-order marks win over the mode's encoding; without either, a UTF-8 test decides between UTF-8
// and ANSI. A read-only file keeps the first chunk in the buffer, positioned after the mark.
void TextFile::Detect(uint32_t mode) {
    LARGE_INTEGER zero{};
    DWORD got = 0;
    // A failed seek or read is treated as an empty file, so the encoding falls back to the one the
    // mode names.
    if (!SetFilePointerEx(handle_.Get(), zero, nullptr, FILE_BEGIN) ||
        !ReadFile(handle_.Get(), buffer_.get(), DWORD(kBufferBytes), &got, nullptr)) {
        got = 0;
    }
    bufferStart_ = 0;
    fill_ = got;
    index_ = 0;
    const uint8_t* b = buffer_.get();
    if (got >= 2 && b[0] == 0xFF && b[1] == 0xFE) {
        encoding_ = TextEncoding::Utf16Le;
        bomLength_ = 2;
    } else if (got >= 2 && b[0] == 0xFE && b[1] == 0xFF) {
        encoding_ = TextEncoding::Utf16Be;
        bomLength_ = 2;
    } else if (got >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
        encoding_ = TextEncoding::Utf8;
        bomLength_ = 3;
    } else if (EncodingFromMode(mode) == TextEncoding::Ansi && got > 0) {
        Utf8Scan scan;
        bool going = scan.Feed({b, got});
        // A full scan continues only when the first read filled the buffer, since a shorter read
        // already covered the whole file.
        if ((mode & kOpenFullScan) && got == kBufferBytes) {
            // The rest of the file is read through the same buffer, so the first chunk is gone afterwards.
            while (going && ReadFile(handle_.Get(), buffer_.get(), DWORD(kBufferBytes), &got, nullptr) &&
                   got > 0) {
                bufferStart_ += int64_t(fill_);
                fill_ = got;
                going = scan.Feed({b, got});
            }
            // After a full scan the buffer is empty and bufferStart_ sits at the end of the file,
            // so the Seek below goes to the system.
            bufferStart_ += int64_t(fill_);
            fill_ = 0;
        }
        if (scan.Passed()) encoding_ = TextEncoding::Utf8;
    }
    // Skips the mark; when the first chunk is still buffered this only moves index_, for example
    // to 3 after a UTF-8 mark.
    Seek(bomLength_, 0);
}

bool TextFile::WriteMark(uint32_t mode) {
    static const uint8_t kUtf16LeMark[] = {0xFF, 0xFE};
    static const uint8_t kUtf16BeMark[] = {0xFE, 0xFF};
    static const uint8_t kUtf8Mark[] = {0xEF, 0xBB, 0xBF};
    std::span<const uint8_t> mark;
    if (encoding_ == TextEncoding::Utf16Le) mark = kUtf16LeMark;
    if (encoding_ == TextEncoding::Utf16Be) mark = kUtf16BeMark;
    // A UTF-8 mark is written only when asked for; ANSI gets none, and bomLength_ 0 later lets
    // EncodingFlag tell UTF-8 without a mark apart.
    if (encoding_ == TextEncoding::Utf8 && (mode & kOpenUtf8Bom)) mark = kUtf8Mark;
    bomLength_ = int(mark.size());
    return mark.empty() || WriteBytes(mark.data(), mark.size());
}

int32_t TextFile::EncodingFlag() const {
    // Binary files report 0 whatever encoding_ holds.
    if (IsBinary()) return 0;
    switch (encoding_) {
    case TextEncoding::Utf16Le: return 32;
    case TextEncoding::Utf16Be: return 64;
    case TextEncoding::Utf8: return bomLength_ == 3 ? 128 : 256;
    default: return 0;
    }
}

// --- Position -------------------------------------------------------------------------------------------

int64_t TextFile::Size() const {
    LARGE_INTEGER size;
    // -1 on failure, which makes Seek from the end fail and ReadText fall back to a buffer-sized
    // cap.
    return GetFileSizeEx(handle_.Get(), &size) ? size.QuadPart : -1;
}

bool TextFile::Seek(int64_t offset, int origin) {
    int64_t target;
    // Origin 0 counts from the start, 1 from the current position, 2 from the end; any other
    // origin fails without moving.
    if (origin == 0) {
        target = offset;
    } else if (origin == 1) {
        target = Position() + offset;
    } else if (origin == 2) {
        int64_t size = Size();
        if (size < 0) return false;
        target = size + offset;
    } else {
        return false;
    }
    // A target inside the buffered range, its end included, only moves index_; for example with
    // bufferStart_ 65536 and fill_ 65536, target 70000 sets index_ to 4464 with no system call.
    if (fill_ > 0 && target >= bufferStart_ && target <= bufferStart_ + int64_t(fill_)) {
        index_ = size_t(target - bufferStart_);
        return true;
    }
    LARGE_INTEGER to;
    LARGE_INTEGER now;
    to.QuadPart = target;
    if (!SetFilePointerEx(handle_.Get(), to, &now, FILE_BEGIN)) return false;
    // Outside the buffer the buffer is emptied and bufferStart_ follows the position the system
    // reports.
    bufferStart_ = now.QuadPart;
    fill_ = index_ = 0;
    return true;
}

void TextFile::DiscardBuffer() {
    // The system pointer stands at the end of the buffered bytes; when some are still unread it is
    // moved back to the logical position before a write.
    if (index_ != fill_) {
        LARGE_INTEGER to;
        to.QuadPart = Position();
        SetFilePointerEx(handle_.Get(), to, nullptr, FILE_BEGIN);
    }
    bufferStart_ += int64_t(index_);
    fill_ = index_ = 0;
}

// --- Reading --------------------------------------------------------------------------------------------

bool TextFile::Ensure(size_t count) {
    // Callers ask for 1 or 2 bytes; the loop assumes count never exceeds kBufferBytes.
    size_t avail = fill_ - index_;
    if (avail >= count) return true;
    // Unread bytes move to the front so the free space after them is as large as possible, and
    // bufferStart_ advances by the bytes dropped.
    if (index_ > 0) {
        std::memmove(buffer_.get(), buffer_.get() + index_, avail);
        bufferStart_ += int64_t(index_);
        fill_ = avail;
        index_ = 0;
    }
    while (fill_ < count) {
        DWORD got = 0;
        if (!ReadFile(handle_.Get(), buffer_.get() + fill_, DWORD(kBufferBytes - fill_), &got, nullptr) ||
            got == 0)
            return false;
        fill_ += got;
    }
    return true;
}

size_t TextFile::ReadBytes(uint8_t* target, size_t count) {
    size_t done = 0;
    while (done < count) {
        size_t rest = count - done;
        // With the buffer empty, a request of at least 64 KiB goes straight into the target in
        // chunks of up to kMaxIoChunk, with bufferStart_ tracking the file pointer.
        if (index_ == fill_ && rest >= kBufferBytes) {
            // Large reads bypass the buffer.
            bufferStart_ += int64_t(fill_);
            fill_ = index_ = 0;
            DWORD got = 0;
            if (!ReadFile(handle_.Get(), target + done, DWORD(std::min<size_t>(rest, kMaxIoChunk)), &got,
                          nullptr) ||
                got == 0)
                break;
            bufferStart_ += got;
            done += got;
            continue;
        }
        if (!Ensure(1)) break;
        size_t take = std::min(fill_ - index_, rest);
        std::memcpy(target + done, buffer_.get() + index_, take);
        index_ += take;
        done += take;
    }
    return done;
}

size_t TextFile::ReadText(size_t count, std::wstring& text) {
    bool wide = encoding_ == TextEncoding::Utf16Le || encoding_ == TextEncoding::Utf16Be;
    uint64_t bytes = wide ? uint64_t(count) * 2 : uint64_t(count);
    // Never reserve more than the file can still deliver.
    int64_t size = Size();
    // The request is capped at the bytes left in the file, so a huge count does not size scratch_
    // beyond the file; for example count 1000 on a UTF-16 file with 300 bytes left reads 300.
    uint64_t left = size >= 0 ? uint64_t(std::max<int64_t>(size - Position(), 0)) : kBufferBytes;
    bytes = std::min(bytes, left);
    scratch_.resize(size_t(bytes));
    size_t got = ReadBytes(scratch_.data(), size_t(bytes));
    // For byte encodings the result is the bytes read, which can exceed the characters appended
    // when UTF-8 or ANSI text has multi-byte characters.
    size_t units = got;
    if (!wide) {
        AppendDecodedBytes(encoding_, scratch_.data(), got, text);
    } else {
        units = std::min(got / 2, count);
        size_t start = text.size();
        text.resize(start + units);
        std::memcpy(text.data() + start, scratch_.data(), units * 2);
        // memcpy leaves big-endian units byte-swapped on a little-endian system; for example bytes
        // 00 41 load as 0x4100 and the swap restores 0x0041.
        if (encoding_ == TextEncoding::Utf16Be) {
            for (size_t i = start; i < text.size(); ++i)
                text[i] = wchar_t(uint16_t((text[i] << 8) | (text[i] >> 8)));
        }
    }
    ReleaseLargeScratch();
    return units;
}

uint16_t TextFile::UnitAt(size_t byteIndex) const {
    // Reads two bytes at byteIndex in the file's byte order; callers make sure both are in the
    // buffer.
    const uint8_t* p = buffer_.get() + byteIndex;
    return encoding_ == TextEncoding::Utf16Be ? uint16_t((p[0] << 8) | p[1]) : uint16_t(p[0] | (p[1] << 8));
}

bool TextFile::ReadLine(std::wstring& line) {
    line.clear();
    // UTF-16 lines are cut at 16-bit units, because a CR or LF byte can occur inside other
    // characters.
    if (encoding_ == TextEncoding::Utf16Le || encoding_ == TextEncoding::Utf16Be) return ReadLineUtf16(line);
    std::span<const uint8_t> bytes;
    if (!NextByteLine(bytes)) return false;
    AppendDecodedBytes(encoding_, bytes.data(), bytes.size(), line);
    return true;
}

bool TextFile::ReadLineBytes(std::vector<uint8_t>& line) {
    std::span<const uint8_t> bytes;
    if (!NextByteLine(bytes)) return false;
    line.assign(bytes.begin(), bytes.end());
    return true;
}

// A line of a byte encoding ends at CR, LF or CR LF. Its bytes stay in the buffer unless the line runs
// across a refill, in which case they are gathered in scratch_; either way they are valid until the
// next read.
bool TextFile::NextByteLine(std::span<const uint8_t>& lineBytes) {
    // Returns false only when nothing at all could be read, so a file ending in a line break gives
    // no extra empty line; for example "ab\r\ncd" yields "ab", then "cd", then false.
    scratch_.clear();
    bool any = false;
    for (;;) {
        if (!Ensure(1)) {
            lineBytes = scratch_;
            return any;
        }
        const uint8_t* start = buffer_.get() + index_;
        const uint8_t* end = buffer_.get() + fill_;
        const uint8_t* p = FindLineEnd(start, end);
        if (p == end) {
            scratch_.insert(scratch_.end(), start, end);
            index_ = fill_;
            any = true;
            continue;
        }
        uint8_t terminator = *p;
        index_ += size_t(p - start) + 1;
        // Bytes already in scratch_ come from an earlier fill, so the whole line has to be
        // assembled there.
        bool inBuffer = scratch_.empty();
        if (!inBuffer) scratch_.insert(scratch_.end(), start, p);
        if (terminator == kCr) {
            // Looking at the next byte may refill, which would move the line's bytes.
            if (inBuffer && index_ == fill_) {
                scratch_.assign(start, p);
                inBuffer = false;
            }
            // A CR followed by LF consumes both; a lone CR is a line end as well.
            if (Ensure(1) && buffer_[index_] == kLf) ++index_;
        }
        lineBytes = inBuffer ? std::span<const uint8_t>(start, p) : std::span<const uint8_t>(scratch_);
        return true;
    }
}

bool TextFile::ReadLineUtf16(std::wstring& line) {
    bool any = false;
    for (;;) {
        // Like the byte version, returns false only when no unit at all was read before the end.
        if (!Ensure(2)) return any;  // a lone final byte makes no unit
        size_t units = (fill_ - index_) / 2;
        size_t i = 0;
        uint16_t unit = 0;
        for (; i < units; ++i) {
            unit = UnitAt(index_ + 2 * i);
            if (unit == kCr || unit == kLf) break;
        }
        size_t start = line.size();
        line.resize(start + i);
        for (size_t k = 0; k < i; ++k) line[start + k] = wchar_t(UnitAt(index_ + 2 * k));
        index_ += 2 * i;
        // No terminator in this buffer: the units are kept and the loop refills for the rest of
        // the line.
        if (i == units) {
            any = any || i > 0;
            continue;
        }
        index_ += 2;
        // The terminator unit is skipped, and with it an LF that directly follows a CR.
        if (unit == kCr && Ensure(2) && UnitAt(index_) == kLf) index_ += 2;
        return true;
    }
}

// --- Writing --------------------------------------------------------------------------------------------

bool TextFile::WriteBytes(const void* data, size_t count) {
    // Unread buffered bytes are dropped first so the write lands at the logical position rather
    // than at the end of the buffer.
    DiscardBuffer();
    const uint8_t* p = static_cast<const uint8_t*>(data);
    size_t done = 0;
    // do-while calls WriteFile even for zero bytes; bufferStart_ advances by what was written so
    // the position stays correct even after a short write, which returns false.
    do {
        DWORD chunk = DWORD(std::min<size_t>(count - done, kMaxIoChunk));
        DWORD written = 0;
        BOOL ok = WriteFile(handle_.Get(), p + done, chunk, &written, nullptr);
        bufferStart_ += written;
        done += written;
        if (!ok || written != chunk) return false;
    } while (done < count);
    return true;
}

bool TextFile::WriteText(std::wstring_view text) {
    // Windows wide text is already UTF-16 little-endian in memory, so it is written without
    // conversion.
    if (encoding_ == TextEncoding::Utf16Le) return WriteBytes(text.data(), text.size() * 2);
    if (encoding_ == TextEncoding::Utf16Be) {
        scratch_.resize(text.size() * 2);
        for (size_t i = 0; i < text.size(); ++i) {
            scratch_[2 * i] = uint8_t(text[i] >> 8);
            scratch_[2 * i + 1] = uint8_t(text[i]);
        }
    } else if (IsAscii(text)) {
        scratch_.resize(text.size());
        for (size_t i = 0; i < text.size(); ++i) scratch_[i] = uint8_t(text[i]);
    } else {
        UINT codePage = encoding_ == TextEncoding::Utf8 ? CP_UTF8 : CP_ACP;
        // First call measures the bytes, second converts into scratch_ sized to match; a failed
        // measurement writes nothing.
        int count =
                WideCharToMultiByte(codePage, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
        scratch_.resize(size_t(std::max(count, 0)));
        if (count > 0) {
            WideCharToMultiByte(codePage, 0, text.data(), int(text.size()),
                                reinterpret_cast<char*>(scratch_.data()), count, nullptr, nullptr);
        }
    }
    bool ok = WriteBytes(scratch_.data(), scratch_.size());
    ReleaseLargeScratch();
    return ok;
}

void TextFile::ReleaseLargeScratch() {
    // The bytes of one very large read or write are not kept for the rest of the handle's life.
    if (scratch_.capacity() > 4 * kBufferBytes) std::vector<uint8_t>().swap(scratch_);
}
