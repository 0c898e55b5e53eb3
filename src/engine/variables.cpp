// engine/variables.cpp: the variable tables behind VariableStore. Values live in separately allocated
// Variants so that aliases (by-reference parameters, statics) can point at them while tables grow.
#include "engine/variables.h"

#include <utility>

// A repeated name keeps its id; a new one gets the count of names so far (first 0, next 1), so ids
// index texts_.
int NameTable::Intern(std::wstring_view upperName) {
    auto found = ids_.find(std::wstring(upperName));
    if (found != ids_.end()) return found->second;
    int id = int(texts_.size());
    texts_.emplace_back(upperName);
    ids_.emplace(std::wstring(upperName), id);
    return id;
}

// Popping scopes first moves local values onto spare_, where the last loop deletes them; aliased
// globals are skipped as they own nothing.
VariableStore::~VariableStore() {
    while (depth_ > 0) PopScope();
    for (VariableEntry& e : globals_)
        if (e.value && !e.IsAlias()) delete e.value;
    for (auto& [key, value] : statics_) delete value;
    for (Variant* v : spare_) delete v;
}

VariableEntry& VariableStore::Slot(LookupMode mode, int id) {
    if (depth_ > 0 && mode != LookupMode::Global) return LocalSlot(id);
    // Growing fills empty entries with a null value, which FindGlobal treats as absent.
    if (size_t(id) >= globals_.size()) globals_.resize(size_t(id) + 1);
    return globals_[id];
}

Variant& VariableStore::Create(LookupMode mode, int id, uint16_t flags, Variant value) {
    return Store(Slot(mode, id), flags, std::move(value));
}

Variant& VariableStore::Declare(LookupMode mode, uint16_t flags, const Variant& value, int id) {
    // Global searches only the globals; otherwise the current scope alone, or the globals at depth
    // 0.
    VariableEntry* existing = mode == LookupMode::Global ? FindGlobal(id) : Lookup(LookupMode::Local, id);
    if (existing) {
        *existing->value = value;
        return *existing->value;
    }
    return Create(mode, id, flags, value);
}

bool VariableStore::BindAlias(int id, Variant* target, uint16_t flags, bool local) {
    if (!target || (local && depth_ == 0)) return false;
    VariableEntry& e = Slot(local ? LookupMode::Local : LookupMode::Global, id);
    // An owned value goes to spare_; an earlier alias is just repointed.
    if (e.value && !e.IsAlias()) FreeValue(e.value);
    e.value = target;
    e.flags = uint16_t(flags | kVarAlias);
    return true;
}

Variant* VariableStore::FindStatic(int32_t identity, int id) {
    auto found = statics_.find(StaticKey(identity, id));
    return found == statics_.end() ? nullptr : found->second;
}

Variant* VariableStore::CreateStatic(int32_t identity, int id) {
    // A new key inserts null, so only the first request allocates.
    Variant*& slot = statics_[StaticKey(identity, id)];
    if (!slot) slot = new Variant(Variant::FromString(KString()));
    return slot;
}
