// interop/dll_struct_value.h: the native structure as a Variant payload, and the contract other folders
// use: the data block and its size (native calls pass them on), element access by the structure
// built-ins' rules. The value layer only copies and destroys it.
#pragma once
#include <cstdint>
#include <memory>

#include "interop/native_types.h"

class Variant;

// Copies share the layout and the data block; an owned block is freed with the last copy, a block laid
// over a script-supplied address never.
struct DllStruct {
    std::shared_ptr<const DllStructLayout> layout;
    std::shared_ptr<uint8_t> owner;  // holds an owned block; empty for a block over a given address
    uint8_t* data = nullptr;

    int32_t Size() const { return layout->size; }
};

// A new payload for a copied Variant: its own descriptors over the same data block (share count raised).
DllStruct* CopyDllStruct(const DllStruct& source);

// Frees the payload; the data block goes with the last copy of an owned block.
void DestroyDllStruct(DllStruct* value);

// A DLLStruct value with the given layout: over address, or (address 0) over a new zero-filled block it
// owns. Returns false, leaving value unchanged, when the block cannot be allocated.
bool MakeDllStructValue(std::shared_ptr<const DllStructLayout> layout, uintptr_t address, Variant& value);

// Element access: element is a 1-based index into layout->elements, index the 1-based item (0 means the
// whole element). Both return 0, or 3 when the item lies beyond the element's end; the caller checks
// that the element exists and the index is not negative.
int ReadDllStructElement(const DllStruct& s, int32_t element, int32_t index, Variant& out);
// Writes value and stores in out the value as stored (read back, or the text and bytes actually copied).
int WriteDllStructElement(const DllStruct& s, int32_t element, int32_t index, const Variant& value,
                          Variant& out);
