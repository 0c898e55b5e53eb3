// engine/kstring.h: the shared, immutable, reference-counted UTF-16 text used by tokens and Variants.
// Copying a KString never copies characters; the interpreter is single-threaded, so the count is plain.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct StrRep {
    int32_t refs;
    int32_t length;
    wchar_t chars[1];  // length characters and a terminating zero
};

class KString {
public:
    KString() : rep_(nullptr) {}
    explicit KString(std::wstring_view text) : rep_(MakeRep(text)) {}
    KString(const wchar_t* text) : rep_(MakeRep(text)) {}  // NOLINT: literals convert on purpose
    KString(const KString& other) : rep_(other.rep_) { AddRef(rep_); }
    KString(KString&& other) noexcept : rep_(other.rep_) { other.rep_ = nullptr; }
    KString& operator=(const KString& other) {
        AddRef(other.rep_);
        Release(rep_);
        rep_ = other.rep_;
        return *this;
    }
    KString& operator=(KString&& other) noexcept {
        if (this != &other) {
            Release(rep_);
            rep_ = other.rep_;
            other.rep_ = nullptr;
        }
        return *this;
    }
    ~KString() { Release(rep_); }

    // Takes over a representation whose count already includes this owner (used by tokens).
    static KString Adopt(StrRep* rep) {
        KString s;
        s.rep_ = rep;
        return s;
    }
    // Gives up ownership without touching the count.
    StrRep* Detach() {
        StrRep* r = rep_;
        rep_ = nullptr;
        return r;
    }
    StrRep* Rep() const { return rep_; }

    const wchar_t* c_str() const { return rep_ ? rep_->chars : L""; }
    size_t size() const { return rep_ ? static_cast<size_t>(rep_->length) : 0; }
    bool empty() const { return size() == 0; }
    std::wstring_view view() const { return {c_str(), size()}; }
    std::wstring str() const { return std::wstring(view()); }
    wchar_t operator[](size_t i) const { return rep_->chars[i]; }
    bool operator==(const KString& other) const { return rep_ == other.rep_ || view() == other.view(); }
    bool operator==(std::wstring_view other) const { return view() == other; }

    static void AddRef(StrRep* rep) {
        if (rep) ++rep->refs;
    }
    static void Release(StrRep* rep) {
        if (rep && --rep->refs == 0) ::operator delete(rep);
    }
    // A new representation with one reference, or null for the empty text.
    static StrRep* MakeRep(std::wstring_view text);

private:
    StrRep* rep_;
};
