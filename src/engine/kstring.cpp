// engine/kstring.cpp: allocation of shared text representations.
#include "engine/kstring.h"

#include <cstring>
#include <new>

// Empty text gets no representation, and KString reads a null rep as "".
StrRep* KString::MakeRep(std::wstring_view text) {
    if (text.empty()) return nullptr;
    // The header up to chars, then length characters and a terminating zero: three characters
    // reserve room for four wchar_t.
    size_t bytes = offsetof(StrRep, chars) + (text.size() + 1) * sizeof(wchar_t);
    auto* rep = static_cast<StrRep*>(::operator new(bytes));
    rep->refs = 1;
    rep->length = static_cast<int32_t>(text.size());
    std::memcpy(rep->chars, text.data(), text.size() * sizeof(wchar_t));
    rep->chars[text.size()] = 0;
    return rep;
}
