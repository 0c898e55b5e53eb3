// interop/dll_struct_value.h: the native structure as a Variant payload. The value layer only copies and
// destroys it; the native-structures code owns its layout (descriptors, data block, owner share count).
#pragma once

struct DllStruct;

// A new payload for a copied Variant: its own descriptors over the same data block (share count raised).
DllStruct* CopyDllStruct(const DllStruct& source);

// Frees the payload; the data block goes with the last copy of an owned block.
void DestroyDllStruct(DllStruct* value);
