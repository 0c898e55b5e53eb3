// loader/container_format.h: the fixed values of the compiled-script container, shared by the reader in
// korvex.exe and by the compiler tool that writes containers. Changing any of them orphans old containers.
#pragma once
#include <cstdint>

// The 16-byte signature is kept here with every byte inverted, and only the reader's search puts it
// together at run time: korvex.exe is searched for its own attached container, so the plain signature
// followed by the marker must never occur in its code or data.
constexpr uint8_t kContainerSignatureInverted[16] = {0xF7, 0xEA, 0x65, 0x4F, 0xAD, 0x3D, 0xDE, 0x40,
                                                     0x41, 0xCE, 0xA4, 0x84, 0x8B, 0xD0, 0x7A, 0x6B};
constexpr char kContainerMarker[4] = {'K', 'X', '3', '!'};
constexpr char kContainerVersionTag[4] = {'E', 'A', '0', '6'};
constexpr char kRecordTag[4] = {'F', 'I', 'L', 'E'};
constexpr int kContainerSignatureSize = 16;
constexpr int kContainerHeaderBlockSize = 16;

// Masks combined by exclusive-or with the stored name length, path length, sizes and checksum.
constexpr uint32_t kNameLengthMask = 0x29FC3232;
constexpr uint32_t kPathLengthMask = 0xE0B55541;
constexpr uint32_t kSizeMask = 0x1798E2B9;
constexpr uint32_t kChecksumMask = 0x3B4BC9A4;

// Keystream seeds; only their low 16 bits take effect. Names and paths add their length to an offset.
constexpr uint32_t kTagSeed = 0xCC22;
constexpr uint32_t kNameSeedOffset = 0xA1F2;
constexpr uint32_t kPathSeedOffset = 0x922E;
constexpr uint32_t kHeaderBlockSeed = 0xE5F1;
constexpr uint32_t kDataSeed = 0xE998;

// Record names with a meaning of their own; any other name is a file for FILEINSTALL.
constexpr wchar_t kScriptRecordName[] = L">>>KORVEX SCRIPT<<<";
constexpr wchar_t kNoCmdExecuteRecordName[] = L">>>KORVEX NO CMDEXECUTE<<<";

// Token stream: the kind bytes that stand for something other than the token kind itself.
constexpr uint8_t kStreamKeywordByName = 48;
constexpr uint8_t kStreamBuiltinByName = 49;
constexpr uint8_t kStreamDirective = 55;
