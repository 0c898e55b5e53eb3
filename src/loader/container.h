// loader/container.h: reads compiled-script containers: finds one inside a file, deciphers and checks
// its records, unpacks EA06 data, loads the script's token stream and extracts installed files.
#pragma once
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "system/win_handles.h"

class ScriptLoader;

// Results of the container operations; FILEINSTALL reports them as its extended value.
enum ContainerResult : int {
    kContainerOk = 0,
    kContainerCannotOpen = 1,
    kContainerNoSignature = 3,
    kContainerBadVersion = 4,
    kContainerNoRecord = 6,
    kContainerCopyFailed = 7,
    kContainerTempFile = 9,
    kContainerBadChecksum = 10,
    kContainerBadData = 11,
};

// The RANROT-B keystream of one enciphered field. A field read in pieces keeps using the same object.
class Keystream {
public:
    explicit Keystream(uint32_t seed);  // only the low 16 bits count
    uint8_t NextByte();
    // Combines data with the next size keystream bytes (enciphering and deciphering alike).
    void Apply(uint8_t* data, size_t size);

private:
    static constexpr int kWords = 17;
    uint32_t Step();
    uint32_t state_[kWords];
    uint32_t initial_[2 * kWords];  // the state after seeding, twice, for the return-to-start test
    int p1_ = 0;
    int p2_ = 10;
};

// Adler-32 of data, continuing from adler (1 starts a new sum).
uint32_t Adler32(const uint8_t* data, size_t size, uint32_t adler = 1);

// Pull and push ends of the EA06 decoder, so that it can work on memory or on files.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual size_t Read(uint8_t* buffer, size_t size) = 0;  // 0 at the end
};
class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual bool Write(const uint8_t* data, size_t size) = 0;
};

// Unpacks EA06 data. expectedSize is the size the record announces; data announcing another size, and
// data that refers outside what it has produced, are refused.
bool Ea06Decompress(ByteSource& input, ByteSink& output, uint32_t expectedSize);
bool Ea06Decompress(std::span<const uint8_t> input, std::vector<uint8_t>& output, uint32_t expectedSize);

// Fills the loader from a script record's token stream: the line count, one token list per line, and the
// directives it carries. False when the stream is damaged (the loader's lines are then unspecified).
bool ParseTokenStream(std::span<const uint8_t> stream, ScriptLoader& loader);

// An open container inside a file. Every field read is checked against the file's size, so a damaged or
// foreign file gives an error code and never a read beyond its end.
class CompiledContainer {
public:
    // Opens path and finds the first container in it.
    int Open(const std::wstring& path);
    // Positions the reader on the data fields of the record with this exact name.
    int FindRecord(std::wstring_view name);
    // After FindRecord: the record's data, deciphered, checked and unpacked.
    int ReadRecord(std::vector<uint8_t>& data);
    // After FindRecord: writes the record's data to destination, replacing it, with the record's times.
    int ExtractRecord(const std::wstring& destination);

private:
    bool Read(void* buffer, size_t size);
    bool ReadUInt32(uint32_t& value);
    bool Seek(uint64_t position);
    bool ReadText(uint32_t lengthMask, uint32_t seedOffset, std::wstring& text);
    struct RecordHead {
        bool compressed;
        uint32_t storedSize;
        uint32_t unpackedSize;
        uint32_t checksum;
        FILETIME creationTime;
        FILETIME lastWriteTime;
    };
    bool ReadRecordHead(RecordHead& head);

    UniqueHandle file_;
    uint64_t size_ = 0;
    uint64_t position_ = 0;
    uint64_t firstRecord_ = 0;
};

// True when path carries a container with a record of this name.
bool ContainerHasRecord(const std::wstring& path, std::wstring_view name);

enum class CompiledLoad { NotContainer, Loaded, Failed };
// Loads the script record of the container in path into the loader. NotContainer when the file holds
// no container at all (it may be source text); Failed for a container that is damaged or has no script.
CompiledLoad LoadCompiledScript(const std::wstring& path, ScriptLoader& loader);
