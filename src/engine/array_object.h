// engine/array_object.h: the payload of an Array Variant: up to 64 dimensions of elements in row-major
// order, in storage shared between copies and copied only on the first write (copy-on-write).
#pragma once
#include <cstdint>
#include <span>

class Variant;

// The shared element storage. Elements start zero-filled: a slot whose type tag is still 0 has never been
// touched and reads as the empty String, so a large array costs nothing until it is used.
struct ArrayStore {
    int32_t shareCount;     // Array Variants using this storage
    int32_t elementCount;   // product of the sizes
    int32_t dimensionCount;
    int32_t sizes[64];
    Variant* elements;
};

// The array handle kept inside an Array Variant. Each Variant has its own handle; copying a Variant
// shares the store, and a write through a handle whose store is shared first takes a private copy.
// The handle cannot be copied on its own: always reach it through its Variant (`auto& a = v.Array()`).
class ArrayObject {
public:
    static constexpr int32_t kMaxDimensions = 64;
    static constexpr int64_t kMaxElements = 16777216;

    enum class SizeCheck { Ok, NoDimensions, BadSize, TooManyDimensions, TooLarge };

    ArrayObject() = default;
    ArrayObject(const ArrayObject&) = delete;
    ArrayObject& operator=(const ArrayObject&) = delete;

    // Whether these dimension sizes make a valid array (each at least 1, at most 64 of them, at most
    // 16777216 elements in all).
    static SizeCheck CheckSizes(std::span<const int32_t> sizes);

    int32_t DimensionCount() const { return store_->dimensionCount; }
    int32_t DimensionSize(int32_t dimension) const { return store_->sizes[dimension]; }  // 0-based
    std::span<const int32_t> Sizes() const { return {store_->sizes, size_t(store_->dimensionCount)}; }
    int32_t ElementCount() const { return store_->elementCount; }
    int32_t ShareCount() const { return store_->shareCount; }

    // Row-major flat index of the subscripts, or -1 when their number differs from the dimension count
    // or one lies outside its dimension.
    int32_t FlatIndex(std::span<const int32_t> subscripts) const;

    // The element at a valid flat index; an untouched element becomes the empty String first.
    const Variant& Read(int32_t flatIndex);
    // The same for writing: takes private storage first when the storage is shared.
    Variant& Write(int32_t flatIndex);
    // Element access by subscripts; null when FlatIndex rejects them.
    Variant* Element(std::span<const int32_t> subscripts, bool forWrite);

    // Gives the array new sizes. With the same number of dimensions every element whose subscripts are
    // valid in both keeps its value; otherwise all elements start empty. False (array unchanged) when
    // CheckSizes rejects the sizes.
    bool Resize(std::span<const int32_t> sizes);

private:
    friend class Variant;

    void Create(std::span<const int32_t> sizes);  // sizes already checked
    void ShareFrom(const ArrayObject& other);
    void Release();
    void Unshare();

    ArrayStore* store_;
};
