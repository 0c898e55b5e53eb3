// engine/variables.h: named storage: the global table, the stack of local scopes and the static table.
// Names are interned once into integer ids (cached in the tokens), so an access is an index, not a search.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/kstring.h"
#include "engine/variant.h"

// Entry flags; the low byte is the alias marker.
constexpr uint16_t kVarAlias = 0x0001;
constexpr uint16_t kVarConstant = 0x0100;
constexpr uint16_t kVarParameter = 0x0200;
constexpr uint16_t kVarStaticAlias = 0x0400;

enum class LookupMode { Any, Local, Global };

struct VariableEntry {
    Variant* value = nullptr;  // owned unless kVarAlias is set; null while the name has no entry
    uint16_t flags = 0;
    int32_t id = -1;  // the name, for the entries of a local scope (it fits in what would be padding)
    bool IsConstant() const { return (flags & kVarConstant) != 0; }
    bool IsAlias() const { return (flags & kVarAlias) != 0; }
};

// Upper-case names to dense ids and back. Ids never change, so tokens may keep them.
class NameTable {
public:
    int Intern(std::wstring_view upperName);
    const KString& Text(int id) const { return texts_[id]; }

private:
    std::unordered_map<std::wstring, int> ids_;
    std::vector<KString> texts_;
};

// The variables of one running function. Functions have few locals, so a short list searched by id is
// faster than any tree or hash.
struct LocalScope {
    int32_t identity = 0;  // Func line index (plus 1 for an event handler)
    std::vector<VariableEntry> entries;

    VariableEntry* Find(int id) {
        for (VariableEntry& entry : entries)
            if (entry.id == id) return &entry;
        return nullptr;
    }
    // Find, trying first the index where the name was found last time, and keeping the new one there. The
    // test of the hint is part of every local access and stays inline; the search is not.
    [[gnu::always_inline]] VariableEntry* Find(int id, int32_t& hint) {
        if (uint32_t(hint) < entries.size() && entries[size_t(hint)].id == id) [[likely]]
            return &entries[size_t(hint)];
        return Search(id, hint);
    }
    [[gnu::noinline]] VariableEntry* Search(int id, int32_t& hint) {
        VariableEntry* entry = Find(id);
        if (entry) hint = int32_t(entry - entries.data());
        return entry;
    }
};

class VariableStore {
public:
    VariableStore() = default;
    VariableStore(const VariableStore&) = delete;
    VariableStore& operator=(const VariableStore&) = delete;
    ~VariableStore();

    NameTable names;

    // Number of local scopes; 0 while the main script runs.
    int Depth() const { return depth_; }
    // Pushes a fresh local scope with its identity; PopScope releases its variables (aliases own nothing).
    // Both run for every call of a user function, so they are inline.
    void PushScope(int32_t identity) {
        if (size_t(depth_) == scopes_.size()) scopes_.emplace_back();
        top_ = &scopes_[size_t(depth_)];
        top_->identity = identity;
        ++depth_;
    }
    void PopScope() {
        LocalScope& scope = *top_;
        for (VariableEntry& entry : scope.entries)
            if (!entry.IsAlias()) FreeValue(entry.value);
        scope.entries.clear();
        --depth_;
        top_ = depth_ > 0 ? &scopes_[size_t(depth_) - 1] : nullptr;
    }
    // Identity of the current scope for static keys (0 at depth 0).
    int32_t ScopeIdentity() const { return top_ ? top_->identity : 0; }

    // The entry of a name in the tables the mode searches, or null.
    VariableEntry* Lookup(LookupMode mode, int id) {
        if (top_ && mode != LookupMode::Global) {
            if (VariableEntry* e = top_->Find(id)) return e;
            if (mode == LookupMode::Local) return nullptr;
        }
        return FindGlobal(id);
    }
    // Lookup with a hint of the name's place among the current locals (see LocalScope::Find). It is part
    // of every variable access, so it is taken into each caller rather than called.
    [[gnu::always_inline]] VariableEntry* Lookup(LookupMode mode, int id, int32_t& hint) {
        if (top_ && mode != LookupMode::Global) {
            if (VariableEntry* e = top_->Find(id, hint)) return e;
            if (mode == LookupMode::Local) return nullptr;
        }
        return FindGlobal(id);
    }
    VariableEntry* FindGlobal(int id) {
        return size_t(id) < globals_.size() && globals_[id].value ? &globals_[id] : nullptr;
    }
    VariableEntry* FindLocal(int id) { return top_ ? top_->Find(id) : nullptr; }

    // Creates (or replaces) the name in the table the mode creates in: the current local scope at depth
    // above 0 unless the mode is global, else the global table. The value is owned by the new entry.
    Variant& Create(LookupMode mode, int id, uint16_t flags, Variant value);
    // Create in the current local scope (depth above 0): what binding a parameter does on every call.
    Variant& CreateLocal(int id, uint16_t flags, Variant&& value) {
        return Store(LocalSlot(id), flags, std::move(value));
    }
    // If the name exists in the chosen table its value is overwritten; otherwise it is created with the value
    // and the flags' upper byte.
    Variant& Declare(LookupMode mode, uint16_t flags, const Variant& value, int id);
    // Makes the name an alias of target in the current local scope (local) or the global table. False at
    // depth 0 when a local alias is asked for, or without a target.
    bool BindAlias(int id, Variant* target, uint16_t flags, bool local);

    // A value of the kind locals own, holding Int32 0, for AddLocal or GiveBack; calls take their argument
    // values so, evaluating each straight into its own.
    Variant* TakeValue() {
        if (spare_.empty()) return new Variant();
        Variant* v = spare_.back();
        spare_.pop_back();
        return v;
    }
    void GiveBack(Variant* value) { FreeValue(value); }
    // Gives a value from TakeValue to a name that the current local scope does not hold yet.
    void AddLocal(int id, uint16_t flags, Variant* value) {
        top_->entries.push_back(VariableEntry{value, uint16_t(flags & 0xFF00), id});
    }

    // The static of a scope identity and name, or null; CreateStatic makes it holding the empty String.
    Variant* FindStatic(int32_t identity, int id);
    Variant* CreateStatic(int32_t identity, int id);

private:
    Variant* NewValue(Variant&& value) {
        if (spare_.empty()) return new Variant(std::move(value));
        Variant* v = spare_.back();
        spare_.pop_back();
        *v = std::move(value);
        return v;
    }
    void FreeValue(Variant* value) {
        value->Clear();
        spare_.push_back(value);
    }
    // The entry of the name in the current local scope, made empty when missing.
    VariableEntry& LocalSlot(int id) {
        LocalScope& scope = *top_;
        if (VariableEntry* e = scope.Find(id)) return *e;
        return scope.entries.emplace_back(VariableEntry{nullptr, 0, id});
    }
    // Gives the entry the value as its own (an alias stops being one) and the flags' upper byte.
    Variant& Store(VariableEntry& e, uint16_t flags, Variant&& value) {
        if (e.value && !e.IsAlias())
            *e.value = std::move(value);
        else
            e.value = NewValue(std::move(value));
        e.flags = flags & 0xFF00;
        return *e.value;
    }
    static uint64_t StaticKey(int32_t identity, int id) {
        return (uint64_t(uint32_t(identity)) << 32) | uint32_t(id);
    }
    VariableEntry& Slot(LookupMode mode, int id);

    std::vector<VariableEntry> globals_;  // indexed by name id
    std::vector<LocalScope> scopes_;  // reused between calls: entries keep their capacity
    int depth_ = 0;
    LocalScope* top_ = nullptr;  // the current scope, scopes_[depth_ - 1], or null at depth 0
    std::unordered_map<uint64_t, Variant*> statics_;
    std::vector<Variant*> spare_;  // released values, reused so that calls do not allocate
};
