// loader/container_writer.h: the writing side of compiled-script containers, used by the compiler tool:
// EA06 compression, the token stream of a prepared script, and records enciphered as the reader expects.
#pragma once
#include <windows.h>

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

class ScriptLoader;

// EA06 data for input: an LZ coder with hash chains over a 32 KiB window (greedy matches of 3 bytes on).
std::vector<uint8_t> Ea06Compress(std::span<const uint8_t> input);

// The token stream of a prepared script: the line count and every line's tokens, keywords and built-ins
// by name, with the loader's #notrayicon, #requireadmin and start-up functions as directives on line 1.
std::vector<uint8_t> SerializeScript(const ScriptLoader& loader);

// A container being built in memory: the signature, version and header block, then records.
class ContainerWriter {
public:
    ContainerWriter();
    // Adds a record; data is compressed when asked and when that makes it smaller.
    void AddRecord(std::wstring_view name, std::wstring_view sourcePath, std::span<const uint8_t> data,
                   bool compress, FILETIME creationTime, FILETIME lastWriteTime);
    const std::vector<uint8_t>& Bytes() const { return bytes_; }

private:
    void PutUInt32(uint32_t value);
    void PutText(std::wstring_view text, uint32_t lengthMask, uint32_t seedOffset);
    std::vector<uint8_t> bytes_;
};
