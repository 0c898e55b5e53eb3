// loader/container.cpp: the compiled-script reader. A container is found by its signature anywhere in a
// file (so it can ride on the end of korvex.exe); its records are deciphered with a RANROT-B keystream,
// checked with Adler-32 and unpacked from EA06. All sizes read are bounded by the file before they are used.
#include "loader/container.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "engine/builtins.h"
#include "engine/lexer.h"
#include "loader/container_format.h"
#include "loader/source_reader.h"

// --- RANROT-B keystream ------------------------------------------------------------------------------

namespace {

constexpr int kRanrotSecondIndex = 10;
constexpr int kRanrotRotate1 = 13;
constexpr int kRanrotRotate2 = 9;
constexpr int kRanrotWarmUpSteps = 9;

uint32_t RotateLeft(uint32_t x, int r) { return (x << r) | (x >> (32 - r)); }

}  // namespace

Keystream::Keystream(uint32_t seed) {
    uint32_t s = seed & 0xFFFF;
    for (uint32_t& word : state_) {
        word = s;
        s = RotateLeft(s, 5) + 97;
    }
    p1_ = 0;
    p2_ = kRanrotSecondIndex;
    std::memcpy(initial_, state_, sizeof(state_));
    std::memcpy(initial_ + kWords, state_, sizeof(state_));
    for (int i = 0; i < kRanrotWarmUpSteps; ++i) Step();
}

// One generator step. A return to the state right after seeding would repeat the whole stream from
// there, so such a step gives 0 instead of its value.
uint32_t Keystream::Step() {
    uint32_t x = state_[p1_] =
        RotateLeft(state_[p2_], kRanrotRotate1) + RotateLeft(state_[p1_], kRanrotRotate2);
    if (--p1_ < 0) p1_ = kWords - 1;
    if (--p2_ < 0) p2_ = kWords - 1;
    if (state_[p1_] == initial_[0] && std::memcmp(state_, initial_ + kWords - p1_, sizeof(state_)) == 0)
        return 0;
    return x;
}

// A keystream byte takes two steps: the first is thrown away, the second becomes a fraction in [0, 1)
// through the generator's mantissa conversion and is scaled to 0..255.
uint8_t Keystream::NextByte() {
    Step();
    uint32_t x = Step();
    uint64_t bits = (static_cast<uint64_t>((x >> 12) | 0x3FF00000u) << 32) | static_cast<uint64_t>(x << 20);
    double fraction;
    std::memcpy(&fraction, &bits, sizeof(fraction));
    double scaled = (fraction - 1.0) * 256.0;
    return scaled >= 255.0 ? 255 : static_cast<uint8_t>(scaled);
}

void Keystream::Apply(uint8_t* data, size_t size) {
    for (size_t i = 0; i < size; ++i) data[i] ^= NextByte();
}

// --- Adler-32 ----------------------------------------------------------------------------------------

uint32_t Adler32(const uint8_t* data, size_t size, uint32_t adler) {
    constexpr uint32_t kModulus = 65521;
    constexpr size_t kBlock = 5552;  // the longest run whose sums cannot overflow 32 bits
    uint32_t a = adler & 0xFFFF, b = adler >> 16;
    while (size > 0) {
        size_t n = std::min(size, kBlock);
        size -= n;
        for (; n > 0; --n) {
            a += *data++;
            b += a;
        }
        a %= kModulus;
        b %= kModulus;
    }
    return (b << 16) | a;
}

// --- EA06 decompression ------------------------------------------------------------------------------

namespace {

constexpr uint32_t kEa06WindowSize = 131072;
constexpr uint32_t kEa06FlushSize = 65536;  // divides the window, so every flush is one contiguous piece
constexpr size_t kInputBufferSize = 65536;

// Bits from 16-bit big-endian words, most significant bit first.
class BitInput {
public:
    explicit BitInput(ByteSource& source) : source_(source), buffer_(kInputBufferSize) {}

    bool Byte(uint8_t& value) {
        if (pos_ == length_) {
            length_ = source_.Read(buffer_.data(), buffer_.size());
            pos_ = 0;
            if (length_ == 0) return false;
        }
        value = buffer_[pos_++];
        return true;
    }
    bool Bits(int count, uint32_t& value) {
        value = 0;
        while (count > 0) {
            if (bitsLeft_ == 0) {
                uint8_t high, low;
                if (!Byte(high) || !Byte(low)) return false;
                word_ = static_cast<uint32_t>(high) << 8 | low;
                bitsLeft_ = 16;
            }
            int take = std::min(count, bitsLeft_);
            bitsLeft_ -= take;
            value = (value << take) | ((word_ >> bitsLeft_) & ((1u << take) - 1));
            count -= take;
        }
        return true;
    }

private:
    ByteSource& source_;
    std::vector<uint8_t> buffer_;
    size_t pos_ = 0;
    size_t length_ = 0;
    uint32_t word_ = 0;
    int bitsLeft_ = 0;
};

// Lengths 3-5, 6-12, 13-43 and 44-298 take 2, 5, 10 and 18 bits; longer ones add whole bytes of 255.
bool ReadMatchLength(BitInput& in, uint32_t& length) {
    uint32_t v;
    if (!in.Bits(2, v)) return false;
    if (v != 3) return length = v + 3, true;
    if (!in.Bits(3, v)) return false;
    if (v != 7) return length = v + 6, true;
    if (!in.Bits(5, v)) return false;
    if (v != 31) return length = v + 13, true;
    if (!in.Bits(8, v)) return false;
    if (v != 255) return length = v + 44, true;
    uint64_t total = 299;
    for (;;) {
        if (!in.Bits(8, v)) return false;
        if (v != 255) break;
        total += 255;
        if (total > 0xFFFFFFFFu) return false;
    }
    total += v;
    if (total > 0xFFFFFFFFu) return false;
    length = static_cast<uint32_t>(total);
    return true;
}

class WindowOutput {
public:
    explicit WindowOutput(ByteSink& sink) : sink_(sink), window_(kEa06WindowSize) {}
    void Put(uint8_t value) {
        window_[count_ % kEa06WindowSize] = value;
        ++count_;
    }
    uint8_t Back(uint32_t offset) const { return window_[(count_ - offset) % kEa06WindowSize]; }
    uint32_t Count() const { return count_; }
    bool FlushIfFull() { return count_ - flushed_ < kEa06FlushSize || Flush(); }
    bool Flush() {
        uint32_t n = count_ - flushed_;
        if (n == 0) return true;
        bool ok = sink_.Write(&window_[flushed_ % kEa06WindowSize], n);
        flushed_ = count_;
        return ok;
    }

private:
    ByteSink& sink_;
    std::vector<uint8_t> window_;
    uint32_t count_ = 0;
    uint32_t flushed_ = 0;
};

class MemorySource : public ByteSource {
public:
    explicit MemorySource(std::span<const uint8_t> data) : data_(data) {}
    size_t Read(uint8_t* buffer, size_t size) override {
        size_t n = std::min(size, data_.size() - pos_);
        if (n) std::memcpy(buffer, data_.data() + pos_, n);
        pos_ += n;
        return n;
    }

private:
    std::span<const uint8_t> data_;
    size_t pos_ = 0;
};

class MemorySink : public ByteSink {
public:
    explicit MemorySink(std::vector<uint8_t>& out) : out_(out) {}
    bool Write(const uint8_t* data, size_t size) override {
        out_.insert(out_.end(), data, data + size);
        return true;
    }

private:
    std::vector<uint8_t>& out_;
};

class FileSource : public ByteSource {
public:
    explicit FileSource(HANDLE file) : file_(file) {}
    size_t Read(uint8_t* buffer, size_t size) override {
        DWORD got = 0;
        if (!ReadFile(file_, buffer, static_cast<DWORD>(size), &got, nullptr)) return 0;
        return got;
    }

private:
    HANDLE file_;
};

class FileSink : public ByteSink {
public:
    explicit FileSink(HANDLE file) : file_(file) {}
    bool Write(const uint8_t* data, size_t size) override {
        DWORD written = 0;
        return WriteFile(file_, data, static_cast<DWORD>(size), &written, nullptr) && written == size;
    }

private:
    HANDLE file_;
};

}  // namespace

// "EA06", the output size (32 bits, big-endian), then the bit stream: 1 and 8 bits for a literal byte,
// 0, a 15-bit offset back and a length for a match copied byte by byte (so it may overlap itself).
bool Ea06Decompress(ByteSource& input, ByteSink& output, uint32_t expectedSize) {
    BitInput in(input);
    uint8_t head[8];
    for (uint8_t& b : head)
        if (!in.Byte(b)) return false;
    if (std::memcmp(head, kContainerVersionTag, 4) != 0) return false;
    uint32_t size = static_cast<uint32_t>(head[4]) << 24 | head[5] << 16 | head[6] << 8 | head[7];
    if (size != expectedSize) return false;
    WindowOutput out(output);
    while (out.Count() < size) {
        uint32_t flag, value;
        if (!in.Bits(1, flag)) return false;
        if (flag == 1) {
            if (!in.Bits(8, value)) return false;
            out.Put(static_cast<uint8_t>(value));
            if (!out.FlushIfFull()) return false;
            continue;
        }
        uint32_t offset, length;
        if (!in.Bits(15, offset) || !ReadMatchLength(in, length)) return false;
        // A match reaching before the first byte or past the announced end is damage, not data.
        if (offset == 0 || offset > out.Count() || length > size - out.Count()) return false;
        for (uint32_t i = 0; i < length; ++i) {
            out.Put(out.Back(offset));
            if (!out.FlushIfFull()) return false;
        }
    }
    return out.Flush();
}

bool Ea06Decompress(std::span<const uint8_t> input, std::vector<uint8_t>& output, uint32_t expectedSize) {
    output.clear();
    output.reserve(expectedSize);
    MemorySource source(input);
    MemorySink sink(output);
    return Ea06Decompress(source, sink, expectedSize);
}

// --- Token stream ------------------------------------------------------------------------------------

namespace {

constexpr size_t kStartRegisterLength = 22;  // length of "#OnKorvexStartRegister"

bool IsLowWhite(wchar_t c) { return c == L' ' || (c >= L'\t' && c <= L'\r'); }

std::wstring_view Trim(std::wstring_view text) {
    while (!text.empty() && IsLowWhite(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsLowWhite(text.back())) text.remove_suffix(1);
    return text;
}

bool StartsWithNoCase(std::wstring_view text, std::wstring_view prefix) {
    return text.size() >= prefix.size() &&
           CompareStringOrdinal(text.data(), static_cast<int>(prefix.size()), prefix.data(),
                                static_cast<int>(prefix.size()), TRUE) == CSTR_EQUAL;
}

// The directives a compiled script carries; other texts are ignored as the source reader ignores
// unknown directives.
void HandleDirective(std::wstring_view line, ScriptLoader& loader) {
    if (StartsWithNoCase(line, L"#notrayicon")) {
        loader.noTrayIcon = true;
    } else if (StartsWithNoCase(line, L"#requireadmin")) {
        loader.requireAdmin = true;
    } else if (StartsWithNoCase(line, L"#OnKorvexStartRegister")) {
        std::wstring_view name = Trim(line.substr(kStartRegisterLength));
        if (!name.empty() && name.back() == L'"') {
            name.remove_suffix(1);
            if (!name.empty()) name.remove_prefix(1);
            name = Trim(name);
        }
        loader.startupFunctions.emplace_back(name);
    }
}

class StreamCursor {
public:
    explicit StreamCursor(std::span<const uint8_t> data) : data_(data) {}
    size_t Left() const { return data_.size() - pos_; }
    bool Bytes(void* out, size_t n) {
        if (n > Left()) return false;
        std::memcpy(out, data_.data() + pos_, n);
        pos_ += n;
        return true;
    }
    bool UInt8(uint8_t& v) { return Bytes(&v, 1); }
    bool UInt32(uint32_t& v) {
        uint8_t b[4];
        if (!Bytes(b, 4)) return false;
        v = static_cast<uint32_t>(b[0]) | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
        return true;
    }
    bool UInt64(uint64_t& v) {
        uint32_t low, high;
        if (!UInt32(low) || !UInt32(high)) return false;
        v = static_cast<uint64_t>(high) << 32 | low;
        return true;
    }
    // A count c, then c UTF-16 units each combined with the low 16 bits of c.
    bool Text(std::wstring& text) {
        uint32_t count;
        if (!UInt32(count) || count > Left() / 2) return false;
        text.resize(count);
        uint16_t key = static_cast<uint16_t>(count);
        for (uint32_t i = 0; i < count; ++i, pos_ += 2)
            text[i] = static_cast<wchar_t>((data_[pos_] | data_[pos_ + 1] << 8) ^ key);
        return true;
    }

private:
    std::span<const uint8_t> data_;
    size_t pos_ = 0;
};

bool IsPunctuationKind(int kind) {
    return (kind >= static_cast<int>(TokenKind::Comma) &&
            kind <= static_cast<int>(TokenKind::ConcatAssign)) ||
           kind == static_cast<int>(TokenKind::EndOfLine);
}

bool IsTextKind(int kind) {
    return kind >= static_cast<int>(TokenKind::Macro) && kind <= static_cast<int>(TokenKind::String);
}

// Reads one token (or handles one directive) into list. Only kinds the lexer makes are accepted, with
// valid keyword and built-in indices, because the engine trusts token lists as the lexer leaves them.
bool ReadToken(StreamCursor& in, uint8_t kind, TokenList& list, ScriptLoader& loader) {
    constexpr int kNoColumn = -1;
    if (kind < 16) {
        uint32_t v;
        if (!in.UInt32(v)) return false;
        int32_t value = static_cast<int32_t>(v);
        if (kind == static_cast<int>(TokenKind::Keyword) && (value < 1 || value >= kKeywordCount))
            return false;
        if (kind == static_cast<int>(TokenKind::Builtin) && (value < 0 || value >= BuiltinCount()))
            return false;
        if (kind != 0 && kind != 1 && kind != static_cast<int>(TokenKind::Int32)) return false;
        list.push_back(Token::MakeInt32(static_cast<TokenKind>(kind), kNoColumn, value));
        return true;
    }
    if (kind < 48) {
        uint64_t v;
        if (!in.UInt64(v)) return false;
        if (kind != static_cast<int>(TokenKind::Int64) && kind != static_cast<int>(TokenKind::Double))
            return false;
        Token t(static_cast<TokenKind>(kind), kNoColumn);
        if (kind == static_cast<int>(TokenKind::Int64))
            t.value.i64 = static_cast<int64_t>(v);
        else
            std::memcpy(&t.value.dbl, &v, sizeof(double));
        list.push_back(std::move(t));
        return true;
    }
    if (kind < 64) {
        std::wstring text;
        if (!in.Text(text)) return false;
        if (kind == kStreamDirective) {
            HandleDirective(text, loader);
            return true;
        }
        if (kind == kStreamKeywordByName || kind == kStreamBuiltinByName) {
            int index = kind == kStreamKeywordByName ? FindKeyword(text) : FindBuiltin(text);
            // A name this run-time does not know cannot be run; the original lookups gave -1 here.
            if (kind == kStreamKeywordByName ? index <= 0 : index < 0) return false;
            TokenKind made = kind == kStreamKeywordByName ? TokenKind::Keyword : TokenKind::Builtin;
            list.push_back(Token::MakeInt32(made, kNoColumn, index));
            return true;
        }
        if (!IsTextKind(kind)) return false;
        list.push_back(Token::MakeText(static_cast<TokenKind>(kind), kNoColumn, KString(text)));
        return true;
    }
    if (!IsPunctuationKind(kind)) return false;
    list.emplace_back(static_cast<TokenKind>(kind), kNoColumn);
    return true;
}

}  // namespace

bool ParseTokenStream(std::span<const uint8_t> stream, ScriptLoader& loader) {
    StreamCursor in(stream);
    uint32_t count;
    // Every line takes at least its end-of-line byte, which bounds a damaged count.
    if (!in.UInt32(count) || count > in.Left()) return false;
    LineStore& lines = loader.lines;
    lines.SetCompiledLineCount(static_cast<int>(count));
    for (int line = 1; line <= static_cast<int>(count); ++line) {
        TokenList& list = lines.Tokens(line);
        for (;;) {
            uint8_t kind;
            if (!in.UInt8(kind) || !ReadToken(in, kind, list, loader)) return false;
            if (kind == static_cast<uint8_t>(TokenKind::EndOfLine)) break;
        }
    }
    return true;
}

// --- Container file ----------------------------------------------------------------------------------

namespace {

constexpr size_t kSearchBlockSize = 65536;
constexpr size_t kMatchSize = kContainerSignatureSize + sizeof(kContainerMarker);
constexpr uint32_t kMaxNameChars = 32767;
constexpr size_t kCopyPieceSize = 65536;
// EA06 cannot expand one stored byte into more than 255 bytes; a larger claim is damage and must not
// become an allocation.
constexpr uint64_t kMaxExpansion = 256;

// The signature and marker as they appear in a file. The volatile read keeps the compiler from folding
// the inversion into a constant that would put the signature itself into this program's image.
void MakeSearchPattern(uint8_t (&pattern)[kMatchSize]) {
    const volatile uint8_t* inverted = kContainerSignatureInverted;
    for (int i = 0; i < kContainerSignatureSize; ++i) pattern[i] = static_cast<uint8_t>(~inverted[i]);
    std::memcpy(pattern + kContainerSignatureSize, kContainerMarker, sizeof(kContainerMarker));
}

// Position of the first match in the file, reading 64 KiB blocks that overlap by the pattern's size so
// that a signature across a block boundary is found too; -1 when there is none.
int64_t FindSignature(HANDLE file) {
    uint8_t pattern[kMatchSize];
    MakeSearchPattern(pattern);
    // Skipping ahead by the pattern's length keeps the search over a large executable cheap; it finds the
    // same first occurrence as a comparison at every position.
    std::boyer_moore_horspool_searcher searcher(pattern, pattern + kMatchSize);
    std::vector<uint8_t> block(kSearchBlockSize);
    uint64_t start = 0;
    for (;;) {
        LARGE_INTEGER at;
        at.QuadPart = static_cast<LONGLONG>(start);
        DWORD got = 0;
        if (!SetFilePointerEx(file, at, nullptr, FILE_BEGIN) ||
            !ReadFile(file, block.data(), static_cast<DWORD>(block.size()), &got, nullptr))
            return -1;
        if (got < kMatchSize) return -1;
        const uint8_t* begin = block.data();
        const uint8_t* end = begin + got;
        const uint8_t* match = std::search(begin, end, searcher);
        if (match != end) return static_cast<int64_t>(start + (match - begin));
        if (got < block.size()) return -1;
        start += block.size() - kMatchSize;
    }
}

std::wstring TempFileName() {
    wchar_t folder[MAX_PATH + 1];
    wchar_t name[MAX_PATH + 1];
    DWORD n = GetTempPathW(MAX_PATH + 1, folder);
    if (n == 0 || n > MAX_PATH) return std::wstring();
    if (!GetTempFileNameW(folder, L"kvx", 0, name)) return std::wstring();
    return name;
}

FILETIME StoredTime(const uint8_t* bytes) {
    FILETIME t;  // stored as the high 32 bits, then the low 32 bits
    t.dwHighDateTime = static_cast<DWORD>(bytes[0] | bytes[1] << 8 | bytes[2] << 16 | bytes[3] << 24);
    t.dwLowDateTime = static_cast<DWORD>(bytes[4] | bytes[5] << 8 | bytes[6] << 16 | bytes[7] << 24);
    return t;
}

}  // namespace

bool CompiledContainer::Read(void* buffer, size_t size) {
    if (size > size_ - position_) return false;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    while (size > 0) {
        DWORD piece = static_cast<DWORD>(std::min<size_t>(size, kCopyPieceSize));
        DWORD got = 0;
        if (!ReadFile(file_.Get(), out, piece, &got, nullptr) || got != piece) return false;
        out += got;
        size -= got;
        position_ += got;
    }
    return true;
}

bool CompiledContainer::ReadUInt32(uint32_t& value) {
    uint8_t b[4];
    if (!Read(b, 4)) return false;
    value = static_cast<uint32_t>(b[0]) | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
    return true;
}

bool CompiledContainer::Seek(uint64_t position) {
    if (position > size_) return false;
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(position);
    if (!SetFilePointerEx(file_.Get(), at, nullptr, FILE_BEGIN)) return false;
    position_ = position;
    return true;
}

int CompiledContainer::Open(const std::wstring& path) {
    file_.Reset(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file_.Valid()) return kContainerCannotOpen;
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file_.Get(), &size)) return kContainerCannotOpen;
    size_ = static_cast<uint64_t>(size.QuadPart);
    int64_t found = FindSignature(file_.Get());
    if (found < 0) return kContainerNoSignature;
    char version[4];
    if (!Seek(static_cast<uint64_t>(found) + kMatchSize) || !Read(version, sizeof(version)) ||
        std::memcmp(version, kContainerVersionTag, sizeof(version)) != 0)
        return kContainerBadVersion;
    // The header block is enciphered but carries nothing the reader needs.
    uint8_t header[kContainerHeaderBlockSize];
    if (!Read(header, sizeof(header))) return kContainerBadVersion;
    firstRecord_ = position_;
    return kContainerOk;
}

bool CompiledContainer::ReadText(uint32_t lengthMask, uint32_t seedOffset, std::wstring& text) {
    uint32_t length;
    if (!ReadUInt32(length)) return false;
    length ^= lengthMask;
    if (length > kMaxNameChars) return false;
    std::vector<uint8_t> bytes(length * 2u);
    if (!Read(bytes.data(), bytes.size())) return false;
    Keystream(length + seedOffset).Apply(bytes.data(), bytes.size());
    text.resize(length);
    for (uint32_t i = 0; i < length; ++i)
        text[i] = static_cast<wchar_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    return true;
}

// Records follow one another until a tag does not decipher to "FILE"; the end of the file or a damaged
// length ends the list the same way.
int CompiledContainer::FindRecord(std::wstring_view name) {
    if (!file_.Valid() || !Seek(firstRecord_)) return kContainerNoRecord;
    for (;;) {
        uint8_t tag[4];
        if (!Read(tag, sizeof(tag))) return kContainerNoRecord;
        Keystream(kTagSeed).Apply(tag, sizeof(tag));
        if (std::memcmp(tag, kRecordTag, sizeof(tag)) != 0) return kContainerNoRecord;
        std::wstring recordName, sourcePath;
        if (!ReadText(kNameLengthMask, kNameSeedOffset, recordName) ||
            !ReadText(kPathLengthMask, kPathSeedOffset, sourcePath))
            return kContainerNoRecord;
        if (recordName == name) return kContainerOk;
        uint8_t compressed;
        uint32_t storedSize;
        if (!Read(&compressed, 1) || !ReadUInt32(storedSize)) return kContainerNoRecord;
        storedSize ^= kSizeMask;
        if (!Seek(position_ + storedSize + 24)) return kContainerNoRecord;  // sizes, checksum, two times
    }
}

bool CompiledContainer::ReadRecordHead(RecordHead& head) {
    uint8_t compressed;
    uint8_t times[16];
    if (!Read(&compressed, 1) || !ReadUInt32(head.storedSize) || !ReadUInt32(head.unpackedSize) ||
        !ReadUInt32(head.checksum) || !Read(times, sizeof(times)))
        return false;
    head.compressed = compressed == 1;
    head.storedSize ^= kSizeMask;
    head.unpackedSize ^= kSizeMask;
    head.checksum ^= kChecksumMask;
    head.creationTime = StoredTime(times);
    head.lastWriteTime = StoredTime(times + 8);
    return head.storedSize <= size_ - position_;
}

int CompiledContainer::ReadRecord(std::vector<uint8_t>& data) {
    RecordHead head;
    if (!ReadRecordHead(head)) return kContainerBadChecksum;
    std::vector<uint8_t> stored(head.storedSize);
    if (!Read(stored.data(), stored.size())) return kContainerBadChecksum;
    Keystream(kDataSeed).Apply(stored.data(), stored.size());
    if (Adler32(stored.data(), stored.size()) != head.checksum) return kContainerBadChecksum;
    if (!head.compressed) {
        data = std::move(stored);
        return kContainerOk;
    }
    if (head.unpackedSize > (static_cast<uint64_t>(head.storedSize) + 8) * kMaxExpansion)
        return kContainerBadData;
    return Ea06Decompress(stored, data, head.unpackedSize) ? kContainerOk : kContainerBadData;
}

// The data goes through a temporary file in 64 KiB pieces, so that an installed file of any size never
// has to fit in memory; the destination is only touched once the checksum has passed.
int CompiledContainer::ExtractRecord(const std::wstring& destination) {
    RecordHead head;
    if (!ReadRecordHead(head)) return kContainerBadChecksum;
    std::wstring tempName = TempFileName();
    if (tempName.empty()) return kContainerTempFile;
    int result = kContainerOk;
    {
        UniqueHandle temp(CreateFileW(tempName.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY, nullptr));
        if (!temp.Valid()) {
            DeleteFileW(tempName.c_str());
            return kContainerTempFile;
        }
        Keystream keys(kDataSeed);
        std::vector<uint8_t> piece(kCopyPieceSize);
        uint32_t adler = 1;
        FileSink tempSink(temp.Get());
        for (uint32_t left = head.storedSize; left > 0 && result == kContainerOk;) {
            size_t n = std::min<size_t>(left, piece.size());
            if (!Read(piece.data(), n))
                result = kContainerBadChecksum;
            else {
                keys.Apply(piece.data(), n);
                adler = Adler32(piece.data(), n, adler);
                if (!tempSink.Write(piece.data(), n)) result = kContainerTempFile;
                left -= static_cast<uint32_t>(n);
            }
        }
        if (result == kContainerOk && adler != head.checksum) result = kContainerBadChecksum;
        if (result == kContainerOk && head.compressed) {
            UniqueHandle out(CreateFileW(destination.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
            LARGE_INTEGER zero{};
            FileSource source(temp.Get());
            FileSink sink(out.Get());
            if (!out.Valid() || !SetFilePointerEx(temp.Get(), zero, nullptr, FILE_BEGIN) ||
                !Ea06Decompress(source, sink, head.unpackedSize)) {
                result = kContainerBadData;
                if (out.Valid()) {
                    out.Reset();
                    DeleteFileW(destination.c_str());
                }
            }
        }
    }
    if (result == kContainerOk && !head.compressed &&
        !CopyFileW(tempName.c_str(), destination.c_str(), FALSE))
        result = kContainerCopyFailed;
    DeleteFileW(tempName.c_str());
    if (result != kContainerOk) return result;
    UniqueHandle out(CreateFileW(destination.c_str(), FILE_WRITE_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
    if (out.Valid()) SetFileTime(out.Get(), &head.creationTime, nullptr, &head.lastWriteTime);
    return kContainerOk;
}

bool ContainerHasRecord(const std::wstring& path, std::wstring_view name) {
    CompiledContainer container;
    return container.Open(path) == kContainerOk && container.FindRecord(name) == kContainerOk;
}

CompiledLoad LoadCompiledScript(const std::wstring& path, ScriptLoader& loader) {
    CompiledContainer container;
    int opened = container.Open(path);
    if (opened == kContainerCannotOpen || opened == kContainerNoSignature) return CompiledLoad::NotContainer;
    std::vector<uint8_t> stream;
    if (opened != kContainerOk || container.FindRecord(kScriptRecordName) != kContainerOk ||
        container.ReadRecord(stream) != kContainerOk || !ParseTokenStream(stream, loader)) {
        loader.lines.Clear();
        return CompiledLoad::Failed;
    }
    return CompiledLoad::Loaded;
}
