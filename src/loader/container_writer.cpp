// loader/container_writer.cpp: writes what loader/container.cpp reads. Only the compiler tool and the
// tests link it; the run-time never writes containers.
#include "loader/container_writer.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>

#include "engine/builtins.h"
#include "engine/token.h"
#include "loader/container.h"
#include "loader/container_format.h"
#include "loader/source_reader.h"

// --- EA06 compression ------------------------------------------------------------------------------

namespace {

// Offsets are written in 15 bits, so no match may start farther back than this; Longest stops
// walking a chain at the first candidate beyond it.
constexpr uint32_t kMaxOffset = 32767;  // 15 bits
constexpr uint32_t kMinMatch = 3;
// Longer matches cost one byte per 255 bytes anyway; the cap bounds the time spent comparing.
constexpr uint32_t kMaxMatch = 65535;
constexpr int kHashBits = 15;
constexpr uint32_t kChainSlots = 32768;  // one per window position, so a live chain is never overwritten
// Caps the candidates examined per position, so a longer match deeper in the chain can be missed
// in exchange for bounded time.
constexpr int kMaxChainSteps = 96;

// Bits into 16-bit big-endian words, most significant bit first, as the decoder takes them.
class BitOutput {
public:
    explicit BitOutput(std::vector<uint8_t>& out) : out_(out) {}
    // Appends the low count bits of value, highest first, splitting them across a word boundary
    // when needed: with 12 bits used, Put(0b10110, 5) completes the word with 1011 and starts the
    // next with 0.
    void Put(uint32_t value, int count) {
        while (count > 0) {
            int take = std::min(count, 16 - used_);
            count -= take;
            word_ = (word_ << take) | ((value >> count) & ((1u << take) - 1));
            used_ += take;
            if (used_ == 16) {
                out_.push_back(static_cast<uint8_t>(word_ >> 8));
                out_.push_back(static_cast<uint8_t>(word_));
                word_ = 0;
                used_ = 0;
            }
        }
    }
    // Pads the last partial word with zero bits; without it those bits would never reach out_.
    void Finish() {
        if (used_ > 0) Put(0, 16 - used_);
    }

private:
    std::vector<uint8_t>& out_;
    uint32_t word_ = 0;
    int used_ = 0;
};

// Lengths use widening fields where an all-ones field means "more follows": 20 gives 3 (2 bits), 7
// (3 bits), then 7 in 5 bits; 600 gives 3, 7, 31, 255, then rest 301 emits 255 and 46, so a byte
// below 255 always ends the code.
void PutMatchLength(BitOutput& out, uint32_t length) {
    if (length <= 5) return out.Put(length - 3, 2);
    out.Put(3, 2);
    if (length <= 12) return out.Put(length - 6, 3);
    out.Put(7, 3);
    if (length <= 43) return out.Put(length - 13, 5);
    out.Put(31, 5);
    if (length <= 298) return out.Put(length - 44, 8);
    out.Put(255, 8);
    uint32_t rest = length - 299;
    for (; rest >= 255; rest -= 255) out.Put(255, 8);
    out.Put(rest, 8);
}

// Multiplicative hash of three bytes, keeping the top 15 bits to index head_; callers must make
// sure three bytes are readable.
uint32_t Hash3(const uint8_t* p) {
    uint32_t v = static_cast<uint32_t>(p[0]) << 16 | p[1] << 8 | p[2];
    return (v * 2654435761u) >> (32 - kHashBits);
}

class MatchFinder {
public:
    // head_ holds the newest position per hash and previous_ the next older one with the same
    // hash; -1 means none.
    explicit MatchFinder(std::span<const uint8_t> data)
        : data_(data), head_(size_t(1) << kHashBits, -1), previous_(kChainSlots, -1) {}

    void Insert(uint32_t pos) {
        // Positions with fewer than three bytes left are not hashed, since Hash3 would read past
        // the end.
        if (pos + kMinMatch > data_.size()) return;
        uint32_t h = Hash3(&data_[pos]);
        previous_[pos % kChainSlots] = head_[h];
        head_[h] = static_cast<int32_t>(pos);
    }

    // Longest earlier match for pos within the window (length 0 when none reaches kMinMatch).
    uint32_t Longest(uint32_t pos, uint32_t& offset) const {
        // The match may run at most to the end of the input and to kMaxMatch.
        uint32_t limit = static_cast<uint32_t>(std::min<size_t>(kMaxMatch, data_.size() - pos));
        if (limit < kMinMatch) return 0;
        uint32_t best = 0;
        int32_t candidate = head_[Hash3(&data_[pos])];
        for (int steps = 0; candidate >= 0 && steps < kMaxChainSteps; ++steps) {
            uint32_t from = static_cast<uint32_t>(candidate);
            // Chains run from newest to oldest, so once one candidate is out of reach all later
            // ones are too.
            if (pos - from > kMaxOffset) break;
            // A candidate can only beat best if it also matches at index best; hash collisions
            // pass this test but the full compare below starts at zero.
            if (data_[from + best] == data_[pos + best]) {
                uint32_t n = 0;
                while (n < limit && data_[from + n] == data_[pos + n]) ++n;
                if (n > best) {
                    best = n;
                    offset = pos - from;
                    // A match of limit bytes cannot be beaten, so the search ends early.
                    if (n == limit) break;
                }
            }
            candidate = previous_[from % kChainSlots];
        }
        // Matches of one or two bytes report 0, so the caller emits a literal instead.
        return best >= kMinMatch ? best : 0;
    }

private:
    std::span<const uint8_t> data_;
    std::vector<int32_t> head_;
    std::vector<int32_t> previous_;
};

}  // namespace

// Output is the EA06 tag, the input size as 4 big-endian bytes, then a bit stream of literals
// (flag 1 plus 8 bits) and matches (flag 0, 15-bit offset, length code), choosing greedily the
// longest match at each position. Matches may overlap their own output: in "aaaaaa" position 1
// matches offset 1, length 5.
std::vector<uint8_t> Ea06Compress(std::span<const uint8_t> input) {
    std::vector<uint8_t> out(kContainerVersionTag, kContainerVersionTag + 4);
    uint32_t size = static_cast<uint32_t>(input.size());
    // Big-endian: a size of 0x00012345 is written 00 01 23 45.
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(size >> shift));
    BitOutput bits(out);
    MatchFinder finder(input);
    for (uint32_t pos = 0; pos < size;) {
        uint32_t offset = 0;
        uint32_t length = finder.Longest(pos, offset);
        if (length == 0) {
            bits.Put(1, 1);
            bits.Put(input[pos], 8);
            finder.Insert(pos++);
            continue;
        }
        bits.Put(0, 1);
        bits.Put(offset, 15);
        PutMatchLength(bits, length);
        // Every byte covered by a match is inserted too, so later matches can start inside it.
        for (uint32_t end = pos + length; pos < end; ++pos) finder.Insert(pos);
    }
    bits.Finish();
    return out;
}

// --- Token stream ------------------------------------------------------------------------------------

namespace {

class StreamOutput {
public:
    void UInt8(uint8_t v) { bytes.push_back(v); }
    // Little-endian, unlike the size in the EA06 header.
    void UInt32(uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    void UInt64(uint64_t v) {
        UInt32(static_cast<uint32_t>(v));
        UInt32(static_cast<uint32_t>(v >> 32));
    }
    // Writes the unit count, then each UTF-16 unit combined with the count's low 16 bits, low byte
    // first: for "ab", 'a' (0x61) becomes 0x63.
    void Text(std::wstring_view text) {
        uint32_t count = static_cast<uint32_t>(text.size());
        uint16_t key = static_cast<uint16_t>(count);
        UInt32(count);
        for (wchar_t c : text) {
            uint16_t unit = static_cast<uint16_t>(c) ^ key;
            bytes.push_back(static_cast<uint8_t>(unit));
            bytes.push_back(static_cast<uint8_t>(unit >> 8));
        }
    }
    std::vector<uint8_t> bytes;
};

// Each token starts with its kind byte; keywords and builtins are written by name, Int32 as 4
// bytes, Int64 and Double as 8 raw bytes, other kinds with their text when KindCarriesText says
// so.
void PutToken(StreamOutput& out, const Token& t) {
    switch (t.kind) {
    case TokenKind::Keyword:  // by name, so that containers outlive changes to the tables' order
        out.UInt8(kStreamKeywordByName);
        out.Text(kKeywordNames[t.value.i32]);
        break;
    case TokenKind::Builtin:
        out.UInt8(kStreamBuiltinByName);
        out.Text(BuiltinAt(t.value.i32).name);
        break;
    case TokenKind::Int32:
        out.UInt8(static_cast<uint8_t>(t.kind));
        out.UInt32(static_cast<uint32_t>(t.value.i32));
        break;
    case TokenKind::Int64:
    case TokenKind::Double: {
        uint64_t bits;
        // Copies the value's 8-byte bit pattern, so a Double travels as its IEEE bits.
        std::memcpy(&bits, &t.value, sizeof(bits));
        out.UInt8(static_cast<uint8_t>(t.kind));
        out.UInt64(bits);
        break;
    }
    default:
        out.UInt8(static_cast<uint8_t>(t.kind));
        if (KindCarriesText(t.kind)) out.Text(t.Text().view());
        break;
    }
}

}  // namespace

std::vector<uint8_t> SerializeScript(const ScriptLoader& loader) {
    std::vector<std::wstring> directives;
    if (loader.noTrayIcon) directives.push_back(L"#notrayicon");
    if (loader.requireAdmin) directives.push_back(L"#requireadmin");
    for (const std::wstring& name : loader.startupFunctions)
        directives.push_back(L"#OnKorvexStartRegister \"" + name + L"\"");
    const LineStore& lines = loader.lines;
    // Directives ride on line 1; a script without lines gets one empty line to carry them.
    int count = lines.Count() == 0 && !directives.empty() ? 1 : lines.Count();
    StreamOutput out;
    out.UInt32(static_cast<uint32_t>(count));
    for (int line = 1; line <= count; ++line) {
        if (line == 1) {
            for (const std::wstring& d : directives) {
                out.UInt8(kStreamDirective);
                out.Text(d);
            }
        }
        // Only the added line for directives reaches this, and it gets a lone end-of-line token.
        if (line > lines.Count()) {
            out.UInt8(static_cast<uint8_t>(TokenKind::EndOfLine));
            continue;
        }
        for (const Token& t : lines.Tokens(line)) PutToken(out, t);
    }
    return std::move(out.bytes);
}

// --- Records -----------------------------------------------------------------------------------------

ContainerWriter::ContainerWriter() {
    // The signature is rebuilt by inverting each stored byte, so its plain form exists only in the
    // output buffer.
    for (uint8_t b : kContainerSignatureInverted) bytes_.push_back(static_cast<uint8_t>(~b));
    bytes_.insert(bytes_.end(), kContainerMarker, kContainerMarker + 4);
    bytes_.insert(bytes_.end(), kContainerVersionTag, kContainerVersionTag + 4);
    // The header block is all zero bytes enciphered, so what is stored is just the first 16
    // keystream bytes of its seed.
    uint8_t header[kContainerHeaderBlockSize] = {};
    Keystream(kHeaderBlockSeed).Apply(header, sizeof(header));
    bytes_.insert(bytes_.end(), header, header + sizeof(header));
}

void ContainerWriter::PutUInt32(uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Writes the length combined with lengthMask, then the UTF-16 units low byte first, enciphered
// with a keystream seeded from the length plus seedOffset.
void ContainerWriter::PutText(std::wstring_view text, uint32_t lengthMask, uint32_t seedOffset) {
    uint32_t length = static_cast<uint32_t>(text.size());
    PutUInt32(length ^ lengthMask);
    std::vector<uint8_t> units;
    for (wchar_t c : text) {
        units.push_back(static_cast<uint8_t>(c));
        units.push_back(static_cast<uint8_t>(c >> 8));
    }
    Keystream(length + seedOffset).Apply(units.data(), units.size());
    bytes_.insert(bytes_.end(), units.begin(), units.end());
}

// Record layout: enciphered tag, name, source path, compressed flag byte, stored size, unpacked
// size and checksum (each masked), the two times as high then low words, then the enciphered data.
void ContainerWriter::AddRecord(std::wstring_view name, std::wstring_view sourcePath,
                                std::span<const uint8_t> data, bool compress, FILETIME creationTime,
                                FILETIME lastWriteTime) {
    uint8_t tag[4];
    std::memcpy(tag, kRecordTag, sizeof(tag));
    Keystream(kTagSeed).Apply(tag, sizeof(tag));
    bytes_.insert(bytes_.end(), tag, tag + sizeof(tag));
    PutText(name, kNameLengthMask, kNameSeedOffset);
    PutText(sourcePath, kPathLengthMask, kPathSeedOffset);
    std::vector<uint8_t> stored;
    if (compress) stored = Ea06Compress(data);
    // Compression is kept only when it saves bytes; empty data compresses to 8 bytes and is
    // therefore stored raw with flag 0.
    bool compressed = compress && stored.size() < data.size();
    if (!compressed) stored.assign(data.begin(), data.end());
    bytes_.push_back(compressed ? 1 : 0);
    PutUInt32(static_cast<uint32_t>(stored.size()) ^ kSizeMask);
    PutUInt32(static_cast<uint32_t>(data.size()) ^ kSizeMask);
    // The checksum covers the stored bytes as they are before enciphering, compressed when the
    // flag is set.
    PutUInt32(Adler32(stored.data(), stored.size()) ^ kChecksumMask);
    for (const FILETIME& t : {creationTime, lastWriteTime}) {
        PutUInt32(t.dwHighDateTime);
        PutUInt32(t.dwLowDateTime);
    }
    // A fresh keystream, so the data's enciphering does not depend on the fields written before
    // it.
    Keystream(kDataSeed).Apply(stored.data(), stored.size());
    bytes_.insert(bytes_.end(), stored.begin(), stored.end());
}
