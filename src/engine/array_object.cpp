// engine/array_object.cpp: array storage, its sharing between copies, element access and resizing.
// Element blocks come from calloc so that the pages of a large, mostly untouched array stay uncommitted.
#include "engine/array_object.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/variant.h"

static bool IsUntouched(const Variant& element) { return int32_t(element.Type()) == 0; }

static ArrayStore* NewStore(std::span<const int32_t> sizes) {
    auto* store = new ArrayStore;
    store->shareCount = 1;
    store->dimensionCount = int32_t(sizes.size());
    int64_t count = sizes.empty() ? 0 : 1;
    for (size_t i = 0; i < sizes.size(); ++i) {
        store->sizes[i] = sizes[i];
        count *= sizes[i];
    }
    store->elementCount = int32_t(count);
    // At least one slot so that the block is never a null pointer.
    store->elements = static_cast<Variant*>(std::calloc(count ? size_t(count) : 1, sizeof(Variant)));
    return store;
}

static void FreeStore(ArrayStore* store) {
    for (int32_t i = 0; i < store->elementCount; ++i) {
        if (!IsUntouched(store->elements[i])) store->elements[i].~Variant();
    }
    std::free(store->elements);
    delete store;
}

ArrayObject::SizeCheck ArrayObject::CheckSizes(std::span<const int32_t> sizes) {
    if (sizes.empty()) return SizeCheck::NoDimensions;
    if (sizes.size() > size_t(kMaxDimensions)) return SizeCheck::TooManyDimensions;
    int64_t count = 1;
    for (int32_t size : sizes) {
        if (size < 1) return SizeCheck::BadSize;
        count *= size;  // stays below 2^24 * 2^31 before the check stops it
        if (count > kMaxElements) return SizeCheck::TooLarge;
    }
    return SizeCheck::Ok;
}

void ArrayObject::Create(std::span<const int32_t> sizes) { store_ = NewStore(sizes); }

void ArrayObject::ShareFrom(const ArrayObject& other) {
    store_ = other.store_;
    ++store_->shareCount;
}

void ArrayObject::Release() {
    if (--store_->shareCount == 0) FreeStore(store_);
    store_ = nullptr;
}

// A write must not be seen by the other copies: take a private store holding copies of the elements.
void ArrayObject::Unshare() {
    ArrayStore* shared = store_;
    ArrayStore* own = NewStore(Sizes());
    for (int32_t i = 0; i < shared->elementCount; ++i) {
        if (!IsUntouched(shared->elements[i])) new (&own->elements[i]) Variant(shared->elements[i]);
    }
    --shared->shareCount;
    store_ = own;
}

int32_t ArrayObject::FlatIndex(std::span<const int32_t> subscripts) const {
    if (int32_t(subscripts.size()) != store_->dimensionCount) return -1;
    int32_t flat = 0;
    for (int32_t d = 0; d < store_->dimensionCount; ++d) {
        int32_t sub = subscripts[d];
        if (sub < 0 || sub >= store_->sizes[d]) return -1;
        flat = flat * store_->sizes[d] + sub;  // below the element count, so it cannot overflow
    }
    return flat;
}

const Variant& ArrayObject::Read(int32_t flatIndex) {
    Variant& element = store_->elements[flatIndex];
    // Filling the slot in shared storage is invisible to the other copies: they read "" either way.
    if (IsUntouched(element)) element.type_ = VariantType::String;
    return element;
}

Variant& ArrayObject::Write(int32_t flatIndex) {
    if (store_->shareCount > 1) Unshare();
    Variant& element = store_->elements[flatIndex];
    if (IsUntouched(element)) element.type_ = VariantType::String;
    return element;
}

Variant* ArrayObject::Element(std::span<const int32_t> subscripts, bool forWrite) {
    int32_t flat;
    if (subscripts.size() == 1 && store_->dimensionCount == 1) {  // most arrays: no index arithmetic
        flat = subscripts[0];
        if (uint32_t(flat) >= uint32_t(store_->sizes[0])) return nullptr;
    } else {
        flat = FlatIndex(subscripts);
        if (flat < 0) return nullptr;
    }
    return forWrite ? &Write(flat) : const_cast<Variant*>(&Read(flat));
}

// REDIM: elements move when this array was the only user of its store, and are copied otherwise.
bool ArrayObject::Resize(std::span<const int32_t> sizes) {
    if (CheckSizes(sizes) != SizeCheck::Ok) return false;
    ArrayStore* old = store_;
    ArrayStore* fresh = NewStore(sizes);
    int32_t dims = fresh->dimensionCount;
    if (old->dimensionCount == dims) {
        bool steal = old->shareCount == 1;
        int32_t common[kMaxDimensions];
        int32_t sub[kMaxDimensions] = {};
        for (int32_t d = 0; d < dims; ++d) common[d] = old->sizes[d] < sizes[d] ? old->sizes[d] : sizes[d];
        // Walk every subscript tuple valid in both arrays, last subscript fastest.
        for (;;) {
            int32_t from = 0, to = 0;
            for (int32_t d = 0; d < dims; ++d) {
                from = from * old->sizes[d] + sub[d];
                to = to * fresh->sizes[d] + sub[d];
            }
            Variant& source = old->elements[from];
            if (!IsUntouched(source)) {
                if (steal) {
                    std::memcpy(static_cast<void*>(&fresh->elements[to]), &source, sizeof(Variant));
                    std::memset(static_cast<void*>(&source), 0, sizeof(Variant));
                } else {
                    new (&fresh->elements[to]) Variant(source);
                }
            }
            int32_t d = dims - 1;
            while (d >= 0 && ++sub[d] == common[d]) sub[d--] = 0;
            if (d < 0) break;
        }
    }
    if (--old->shareCount == 0) FreeStore(old);
    store_ = fresh;
    return true;
}
