// interop/native_values.cpp: the native type table's "passed as" and "converted back" rules.
#include "interop/native_values.h"

#include <windows.h>
#include <oaidl.h>

#include <algorithm>
#include <cstring>

#include "interop/dll_struct_value.h"
#include "strings/text_convert.h"

namespace {

// Callees may write output text into str and wstr buffers: never smaller than this.
constexpr size_t kMinTextBuffer = 65536;

// Keeps the low 32 bits of the 64-bit conversion: -1 and 4294967295 both give 0xFFFFFFFF, and
// 0x100000005 gives 5.
uint32_t Low32(const Variant& value) { return uint32_t(uint64_t(value.ToInt64())); }

// Only an Object holding a VT_DISPATCH pointer yields an address; any other value passes 0. No
// reference is added here.
uintptr_t DispatchOf(const Variant& value) {
    if (value.Type() != VariantType::Object || !value.ObjectVariant()) return 0;
    const VARIANT& v = *value.ObjectVariant();
    return v.vt == VT_DISPATCH ? uintptr_t(v.pdispVal) : 0;
}

// A null pointer gives an Object holding VT_EMPTY. With addRef false, the Object takes over the
// reference the callee handed out.
Variant DispatchValue(uintptr_t pointer, bool addRef) {
    VARIANT v;
    VariantInit(&v);
    if (pointer) {
        v.vt = VT_DISPATCH;
        v.pdispVal = reinterpret_cast<IDispatch*>(pointer);
        if (addRef) v.pdispVal->AddRef();
    }
    return Variant::TakeObject(v);
}

// When the slot still points at arg's own buffer, strnlen stops at its end. Any other address is
// read up to its terminator.
Variant AnsiText(const NativeArg& arg, uintptr_t address) {
    if (!address) return Variant::FromString(KString());
    const char* text = reinterpret_cast<const char*>(address);
    size_t length = address == uintptr_t(arg.ansiBuffer.data()) ? strnlen(text, arg.ansiBuffer.size())
                                                                 : std::strlen(text);
    return Variant::FromString(std::wstring_view(AnsiToWide(std::string_view(text, length))));
}

Variant WideText(const NativeArg& arg, uintptr_t address) {
    if (!address) return Variant::FromString(KString());
    const wchar_t* text = reinterpret_cast<const wchar_t*>(address);
    size_t length = address == uintptr_t(arg.wideBuffer.data()) ? wcsnlen(text, arg.wideBuffer.size())
                                                                : std::wcslen(text);
    return Variant::FromString(std::wstring_view(text, length));
}

}  // namespace

// passedSlot keeps the value as it was pushed, so it can be compared with what the callee leaves
// behind.
void FillNativeArg(NativeArg& arg, const Variant& value) {
    uint64_t& slot = arg.slot;
    switch (arg.type.kind) {
    // Narrowed, then zero-extended into the slot: -1 as byte is 255.
    case NativeKind::Byte: slot = uint8_t(value.ToInt32()); break;
    case NativeKind::Short:
    case NativeKind::UShort: slot = uint16_t(value.ToInt32()); break;
    case NativeKind::Int: slot = uint32_t(value.ToInt32()); break;
    case NativeKind::UInt:
    case NativeKind::IntPtr:
    case NativeKind::UIntPtr: slot = Low32(value); break;
    case NativeKind::Str: {
        // Sized by the converted bytes: double-byte text needs more bytes than characters.
        std::string bytes = WideToAnsi(value.ToTextView());
        // At least 65536 bytes plus one; the zero fill ends the copied text and the rest of the
        // buffer.
        arg.ansiBuffer.assign(std::max(bytes.size(), kMinTextBuffer) + 1, '\0');
        std::memcpy(arg.ansiBuffer.data(), bytes.data(), bytes.size());
        slot = uintptr_t(arg.ansiBuffer.data());
        break;
    }
    case NativeKind::WStr: {
        std::wstring_view text = value.ToTextView();
        arg.wideBuffer.assign(std::max(text.size(), kMinTextBuffer) + 1, L'\0');
        // The buffer is counted in characters but memcpy counts bytes, hence the factor of 2.
        std::memcpy(arg.wideBuffer.data(), text.data(), text.size() * 2);
        slot = uintptr_t(arg.wideBuffer.data());
        break;
    }
    case NativeKind::Ptr: slot = value.ToPtr(); break;
    case NativeKind::Float: {
        // The float's IEEE bits go into the low word, the form in which a 4-byte float argument is
        // pushed.
        float f = float(value.ToDouble());
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        slot = bits;
        break;
    }
    case NativeKind::Double: {
        double d = value.ToDouble();
        std::memcpy(&slot, &d, 8);
        break;
    }
    case NativeKind::Int64:
    case NativeKind::UInt64: slot = uint64_t(value.ToInt64()); break;
    case NativeKind::Dispatch: slot = DispatchOf(value); break;
    case NativeKind::Struct:
        // A DLLStruct passes the address of its data block; any other value is converted as a
        // pointer.
        slot = value.Type() == VariantType::DLLStruct ? uintptr_t(value.DllStructValue()->data) : value.ToPtr();
        break;
    case NativeKind::None: break;
    }
    arg.passedSlot = slot;
}

Variant NativeArgToVariant(const NativeArg& arg, bool addRef) {
    uint64_t slot = arg.slot;
    uint32_t low = uint32_t(slot);
    switch (arg.type.kind) {
    case NativeKind::Byte: return Variant::FromInt32(uint8_t(low));
    // short is sign-extended and ushort is not: 0xFFFF gives -1 and 65535.
    case NativeKind::Short: return Variant::FromInt32(int16_t(low));
    case NativeKind::UShort: return Variant::FromInt32(uint16_t(low));
    case NativeKind::Int:
    case NativeKind::IntPtr:
    // IntPtr and UIntPtr are both read as signed 32-bit, so 0xFFFFFFFF comes back as -1.
    case NativeKind::UIntPtr: return Variant::FromInt32(int32_t(low));
    // Widened to 64 bits, so 0xFFFFFFFF stays 4294967295.
    case NativeKind::UInt: return Variant::FromInt64(low);
    case NativeKind::Str: return AnsiText(arg, low);
    case NativeKind::WStr: return WideText(arg, low);
    case NativeKind::Ptr:
    case NativeKind::Struct: return Variant::FromPtr(low);
    case NativeKind::Float: {
        float f;
        std::memcpy(&f, &low, 4);
        return Variant::FromDouble(f);
    }
    case NativeKind::Double: {
        double d;
        std::memcpy(&d, &slot, 8);
        return Variant::FromDouble(d);
    }
    case NativeKind::Int64:
    case NativeKind::UInt64: return Variant::FromInt64(int64_t(slot));
    case NativeKind::Dispatch: return DispatchValue(low, addRef);
    case NativeKind::None: break;
    }
    return Variant();
}
