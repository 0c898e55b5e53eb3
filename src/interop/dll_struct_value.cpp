// interop/dll_struct_value.cpp: placeholder payload so that copying and destroying a DLLStruct Variant is
// safe before structures can be created; the native-structures code replaces this file.
#include "interop/dll_struct_value.h"

struct DllStruct {
    int unused;
};

DllStruct* CopyDllStruct(const DllStruct& source) { return new DllStruct(source); }

void DestroyDllStruct(DllStruct* value) { delete value; }
