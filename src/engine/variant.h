// engine/variant.h: the script value: a 16-byte tagged union with a cached text, its conversions and its
// operators. The number cases of the operators are inline because the evaluator runs them for every
// arithmetic token; everything else goes to variant.cpp.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>
#include <vector>

#include "engine/array_object.h"
#include "engine/kstring.h"

struct tagVARIANT;  // the system's VARIANT (oaidl.h); the COM layer includes the real header
struct DllStruct;   // interop/dll_struct_value.h

// The numbers index the comparison table and are what VARGETTYPE names; keep them.
enum class VariantType : int32_t {
    Int32 = 1, Int64, Double, String, Array, Reference, Ptr, Object, Bool, Keyword, Binary, DLLStruct,
};

// One bit per type, for sets of types.
constexpr uint32_t TypeBit(VariantType t) { return 1u << int(t); }

enum class CompareMode : int32_t { None, Int32, Int64, Double, String, Ptr, Object, Bool, Keyword, Binary };

enum class IntegerSize { Auto, Bits32, Bits64 };

// The payload of a Keyword value; DEFAULT is the only one the language makes.
struct KeywordValue {
    int32_t index;    // in the keyword table
    int32_t numeric;  // the value it has as a number
    KString name;
};

struct BinaryData {
    std::vector<uint8_t> bytes;
};

class Variant {
public:
    Variant() : type_(VariantType::Int32), text_(nullptr) { value_.bits = 0; }
    Variant(const Variant& other) : type_(other.type_), text_(nullptr) {
        value_.bits = other.value_.bits;
        if (IsOwning(type_)) CopyPayloadFrom(other);
    }
    Variant(Variant&& other) noexcept : type_(other.type_), text_(other.text_) {
        value_.bits = other.value_.bits;
        other.ResetBits();
    }
    ~Variant() {
        if (NeedsRelease()) ReleaseSlow();
    }
    // Copy first, release after: the source may live inside what this value owns (an array element).
    Variant& operator=(const Variant& other) {
        if (!NeedsRelease() && !IsOwning(other.type_)) {  // numbers into numbers: the common case
            value_.bits = other.value_.bits;
            type_ = other.type_;
        } else if (this != &other) {
            AssignSlow(other);
        }
        return *this;
    }
    [[gnu::always_inline]] Variant& operator=(Variant&& other) noexcept {
        if (this == &other) return *this;
        uint64_t bits = other.value_.bits;
        VariantType type = other.type_;
        StrRep* text = other.text_;
        other.ResetBits();
        if (NeedsRelease()) ReleaseSlow();
        value_.bits = bits;
        type_ = type;
        text_ = text;
        return *this;
    }

    // --- Makers ---------------------------------------------------------------------------------------
    static Variant FromInt32(int32_t v) { Variant r; r.value_.i32 = v; return r; }
    static Variant FromInt64(int64_t v) { return Plain(VariantType::Int64, uint64_t(v)); }
    static Variant FromDouble(double v) {
        Variant r;
        r.type_ = VariantType::Double;
        r.value_.dbl = v;
        return r;
    }
    static Variant FromBool(bool v) { return Plain(VariantType::Bool, v ? 1 : 0); }
    static Variant FromPtr(uintptr_t v) { return Plain(VariantType::Ptr, v); }
    static Variant FromReference(Variant* target) { return Plain(VariantType::Reference, uintptr_t(target)); }
    static Variant FromString(const KString& text);
    static Variant FromString(KString&& text);
    static Variant FromString(std::wstring_view text) { return FromString(KString(text)); }
    static Variant FromString(const wchar_t* text) { return FromString(KString(text)); }
    static Variant FromBinary(std::span<const uint8_t> bytes);
    static Variant FromBinary(std::vector<uint8_t>&& bytes);
    // A new array of the given sizes, every element the empty String; Int32 0 when
    // ArrayObject::CheckSizes rejects the sizes.
    static Variant MakeArray(std::span<const int32_t> sizes);
    static Variant MakeArray(std::initializer_list<int32_t> sizes) {
        return MakeArray(std::span<const int32_t>(sizes.begin(), sizes.size()));
    }
    // An Object holding a copy of the VARIANT made by the system's copy; holds nothing if that fails.
    static Variant FromObjectCopy(const tagVARIANT& source);
    // An Object that takes over the VARIANT's contents; the source is left empty (VT_EMPTY).
    static Variant TakeObject(tagVARIANT& source);
    static Variant MakeDefaultKeyword();
    // Takes ownership of a structure made by the native-structures layer.
    static Variant FromDllStruct(DllStruct* value);
    // Int32 of the low 32 bits, Int64, or (Auto) Int32 when the value fits in 32 bits and Int64 otherwise.
    static Variant MakeInteger(int64_t value, IntegerSize size);

    // --- In-place setters: drop what the value held ----------------------------------------------------
    [[gnu::always_inline]] void Clear() {
        if (NeedsRelease()) ReleaseSlow();
        ResetBits();
    }
    [[gnu::always_inline]] void SetInt32(int32_t v) { Clear(); value_.i32 = v; }
    [[gnu::always_inline]] void SetInt64(int64_t v) { Clear(); type_ = VariantType::Int64; value_.i64 = v; }
    [[gnu::always_inline]] void SetDouble(double v) { Clear(); type_ = VariantType::Double; value_.dbl = v; }
    [[gnu::always_inline]] void SetBool(bool v) {
        Clear();
        type_ = VariantType::Bool;
        value_.bits = v ? 1 : 0;
    }

    // --- Inspection -------------------------------------------------------------------------------------
    VariantType Type() const { return type_; }
    bool IsNumber() const {
        return type_ == VariantType::Int32 || type_ == VariantType::Int64 || type_ == VariantType::Double;
    }
    // Raw payloads: valid only for the matching type.
    int32_t RawInt32() const { return value_.i32; }
    int64_t RawInt64() const { return value_.i64; }
    double RawDouble() const { return value_.dbl; }
    bool RawBool() const { return value_.boolean != 0; }
    uintptr_t RawPtr() const { return value_.ptr; }
    Variant* Referent() const { return value_.reference; }
    ArrayObject& Array() { return value_.array; }
    const ArrayObject& Array() const { return value_.array; }
    tagVARIANT* ObjectVariant() const { return value_.object; }  // may be null
    const KeywordValue& KeywordPayload() const { return *value_.keyword; }
    const std::vector<uint8_t>& BinaryBytes() const { return value_.binary->bytes; }
    std::vector<uint8_t>& MutableBinaryBytes() { DropText(); return value_.binary->bytes; }
    DllStruct* DllStructValue() const { return value_.dllStruct; }

    // --- Conversions: never fail, never change the value (ToText only fills the text cache) --------------
    int32_t ToInt32() const { return type_ == VariantType::Int32 ? value_.i32 : ToInt32Slow(); }
    int64_t ToInt64() const { return type_ == VariantType::Int32 ? value_.i32 : ToInt64Slow(); }
    double ToDouble() const {
        if (type_ == VariantType::Double) return value_.dbl;
        return type_ == VariantType::Int32 ? value_.i32 : ToDoubleSlow();
    }
    bool ToBool() const {
        if (type_ == VariantType::Bool) return value_.boolean != 0;  // what comparisons give to If and While
        return type_ == VariantType::Int32 ? value_.i32 != 0 : ToBoolSlow();
    }
    uintptr_t ToPtr() const;
    KString ToText() const;
    // The same text without a new reference; valid while this value is neither changed nor destroyed.
    std::wstring_view ToTextView() const;
    // Turns the value itself into Binary.
    void ToBinary();

    // --- Operators: the left operand is this value and receives the result --------------------------------
    void Add(const Variant& r) {
        if (type_ == VariantType::Int32 && r.type_ == VariantType::Int32 && !text_) {
            int32_t result;
            if (!__builtin_add_overflow(value_.i32, r.value_.i32, &result)) {
                value_.i32 = result;
                return;
            }
        } else if (type_ == VariantType::Double && r.type_ == VariantType::Double && !text_) {
            value_.dbl += r.value_.dbl;
            return;
        }
        ArithmeticSlow(ArithOp::Add, r);
    }
    void Subtract(const Variant& r) {
        if (type_ == VariantType::Int32 && r.type_ == VariantType::Int32 && !text_) {
            int32_t result;
            if (!__builtin_sub_overflow(value_.i32, r.value_.i32, &result)) {
                value_.i32 = result;
                return;
            }
        } else if (type_ == VariantType::Double && r.type_ == VariantType::Double && !text_) {
            value_.dbl -= r.value_.dbl;
            return;
        }
        ArithmeticSlow(ArithOp::Subtract, r);
    }
    void Multiply(const Variant& r) {
        if (type_ == VariantType::Int32 && r.type_ == VariantType::Int32 && !text_) {
            int32_t result;
            if (!__builtin_mul_overflow(value_.i32, r.value_.i32, &result)) {
                value_.i32 = result;
                return;
            }
        } else if (type_ == VariantType::Double && r.type_ == VariantType::Double && !text_) {
            value_.dbl *= r.value_.dbl;
            return;
        }
        ArithmeticSlow(ArithOp::Multiply, r);
    }
    void Divide(const Variant& r);
    void Power(const Variant& r);
    void Concat(const Variant& r);
    void Negate() { Multiply(FromInt32(-1)); }
    void And(const Variant& r) { SetBool(ToBool() && r.ToBool()); }
    void Or(const Variant& r) { SetBool(ToBool() || r.ToBool()); }
    void Not() { SetBool(!ToBool()); }

private:
    friend class ArrayObject;
    friend bool EqualSlow(const Variant& a, const Variant& b);
    friend bool LessSlow(const Variant& a, const Variant& b);

    enum class ArithOp { Add, Subtract, Multiply };

    // Types whose value owns something (a String owns its text).
    static constexpr uint32_t kOwningMask = TypeBit(VariantType::String) | TypeBit(VariantType::Array) |
        TypeBit(VariantType::Object) | TypeBit(VariantType::Keyword) | TypeBit(VariantType::Binary) |
        TypeBit(VariantType::DLLStruct);
    static bool IsOwning(VariantType t) { return (kOwningMask >> (uint32_t(t) & 31)) & 1; }
    bool NeedsRelease() const { return text_ != nullptr || IsOwning(type_); }

    static Variant Plain(VariantType type, uint64_t bits) {
        Variant r;
        r.type_ = type;
        r.value_.bits = bits;
        return r;
    }
    void ResetBits() {
        value_.bits = 0;
        type_ = VariantType::Int32;
        text_ = nullptr;
    }
    void DropText() {
        if (text_ && type_ != VariantType::String) {
            KString::Release(text_);
            text_ = nullptr;
        }
    }

    void CopyPayloadFrom(const Variant& other);
    void AssignSlow(const Variant& other);
    void ReleaseSlow();
    int32_t ToInt32Slow() const;
    int64_t ToInt64Slow() const;
    double ToDoubleSlow() const;
    bool ToBoolSlow() const;
    void ArithmeticSlow(ArithOp op, const Variant& r);
    void BecomeDouble(double v);
    void AppendBytes(const std::vector<uint8_t>& bytes);

    union Value {
        uint64_t bits;
        int32_t i32;
        int64_t i64;
        double dbl;
        uint8_t boolean;
        uintptr_t ptr;
        Variant* reference;
        ArrayObject array;
        tagVARIANT* object;
        KeywordValue* keyword;
        BinaryData* binary;
        DllStruct* dllStruct;
    } value_;
    VariantType type_;
    mutable StrRep* text_;  // a String's text, or the cached text of any other value
};

static_assert(sizeof(void*) != 4 || sizeof(Variant) == 16, "Variant must stay 16 bytes on 32-bit targets");

// The comparison mode of a pair (row, column); not symmetric where Bool meets Array, Reference or Object.
CompareMode CompareModeOf(VariantType row, VariantType column);

bool EqualSlow(const Variant& a, const Variant& b);
bool LessSlow(const Variant& a, const Variant& b);

// a = b in the language (case-insensitive for texts, by the pair's comparison mode).
inline bool Equal(const Variant& a, const Variant& b) {
    if (a.Type() == VariantType::Int32 && b.Type() == VariantType::Int32) return a.RawInt32() == b.RawInt32();
    if (a.Type() == VariantType::Double && b.Type() == VariantType::Double)
        return a.RawDouble() == b.RawDouble();
    return EqualSlow(a, b);
}

// a < b in the language; a pair without a comparison mode is never less.
inline bool Less(const Variant& a, const Variant& b) {
    if (a.Type() == VariantType::Int32 && b.Type() == VariantType::Int32) return a.RawInt32() < b.RawInt32();
    if (a.Type() == VariantType::Double && b.Type() == VariantType::Double)
        return a.RawDouble() < b.RawDouble();
    return LessSlow(a, b);
}

// a == b in the language: the texts are identical; never true when either side is an Object.
bool StrictEqual(const Variant& a, const Variant& b);
