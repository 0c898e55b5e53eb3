// interop/native_values.h: script values to native argument slots and back, by the native type table.
// Shared by native calls (arguments and results) and callbacks (their parameters), so one type word
// converts the same way in both directions.
#pragma once
#include <cstdint>
#include <string>

#include "engine/variant.h"
#include "interop/native_types.h"

// One argument or return value of a native call: an 8-byte value slot, and for str and wstr the buffer
// the slot points to (kept until the result is read).
struct NativeArg {
    NativeType type;
    uint64_t slot = 0;
    uint64_t passedSlot = 0;  // the slot as passed, to see what a callee changed
    std::string ansiBuffer;
    std::wstring wideBuffer;
};

// Fills arg.slot from value by the type's "passed as" rule. A by-value structure is not handled here:
// its bytes go straight into the argument words.
void FillNativeArg(NativeArg& arg, const Variant& value);

// The script value of a slot by the type's "converted back" rule. For str and wstr the text is read from
// the address in the slot, and never past the end of arg's own buffer when it still points there. An
// idispatch slot gives an Object that holds its own reference (addRef false adopts the callee's).
Variant NativeArgToVariant(const NativeArg& arg, bool addRef);
