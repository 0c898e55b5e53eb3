// system/win_handles.h: owners of Win32 resources that must be released (kernel handles, searches,
// registry keys, COM interfaces). Copy is deleted, move allowed, and nothing converts back implicitly.
#pragma once
#include <windows.h>
#include <objbase.h>

#include <utility>

class UniqueHandle {  // a kernel HANDLE; null and INVALID_HANDLE_VALUE both mean "none"
public:
    explicit UniqueHandle(HANDLE h = nullptr) : handle_(h) {}
    UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.Release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        Reset(other.Release());
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    ~UniqueHandle() { Reset(); }
    HANDLE Get() const { return handle_; }
    bool Valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
    HANDLE Release() { return std::exchange(handle_, nullptr); }
    void Reset(HANDLE h = nullptr) {
        if (Valid()) CloseHandle(handle_);
        handle_ = h;
    }

private:
    HANDLE handle_;
};

class UniqueFindHandle {  // a FindFirstFileW search; closed with FindClose
public:
    explicit UniqueFindHandle(HANDLE h = INVALID_HANDLE_VALUE) : handle_(h) {}
    UniqueFindHandle(UniqueFindHandle&& other) noexcept : handle_(other.Release()) {}
    UniqueFindHandle& operator=(UniqueFindHandle&& other) noexcept {
        Reset(other.Release());
        return *this;
    }
    UniqueFindHandle(const UniqueFindHandle&) = delete;
    UniqueFindHandle& operator=(const UniqueFindHandle&) = delete;
    ~UniqueFindHandle() { Reset(); }
    HANDLE Get() const { return handle_; }
    bool Valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
    HANDLE Release() { return std::exchange(handle_, INVALID_HANDLE_VALUE); }
    void Reset(HANDLE h = INVALID_HANDLE_VALUE) {
        if (Valid()) FindClose(handle_);
        handle_ = h;
    }

private:
    HANDLE handle_;
};

class UniqueHKey {  // an opened registry key; predefined roots are never closed
public:
    explicit UniqueHKey(HKEY h = nullptr) : key_(h) {}
    UniqueHKey(UniqueHKey&& other) noexcept : key_(other.Release()) {}
    UniqueHKey& operator=(UniqueHKey&& other) noexcept {
        Reset(other.Release());
        return *this;
    }
    UniqueHKey(const UniqueHKey&) = delete;
    UniqueHKey& operator=(const UniqueHKey&) = delete;
    ~UniqueHKey() { Reset(); }
    HKEY Get() const { return key_; }
    HKEY* Out() {  // for the functions that return a key through a pointer
        Reset();
        return &key_;
    }
    bool Valid() const { return key_ != nullptr; }
    HKEY Release() { return std::exchange(key_, nullptr); }
    void Reset(HKEY h = nullptr) {
        if (key_ != nullptr) RegCloseKey(key_);
        key_ = h;
    }

private:
    HKEY key_;
};

template <typename T>
class ComPtr {  // one reference to a COM interface
public:
    ComPtr() = default;
    ComPtr(ComPtr&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
    ComPtr& operator=(ComPtr&& other) noexcept {
        Reset();
        ptr_ = std::exchange(other.ptr_, nullptr);
        return *this;
    }
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ~ComPtr() { Reset(); }
    T* Get() const { return ptr_; }
    T* operator->() const { return ptr_; }
    T** Out() {  // for the functions that return an interface through a pointer
        Reset();
        return &ptr_;
    }
    void** OutVoid() { return reinterpret_cast<void**>(Out()); }
    void Reset() {
        if (ptr_) ptr_->Release();
        ptr_ = nullptr;
    }

private:
    T* ptr_ = nullptr;
};

// COM for the current thread while in scope. S_FALSE from CoInitializeEx still needs CoUninitialize;
// RPC_E_CHANGED_MODE (COM already set up another way) must not get one.
class ComInitScope {
public:
    ComInitScope() : hr_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ComInitScope(const ComInitScope&) = delete;
    ComInitScope& operator=(const ComInitScope&) = delete;
    ~ComInitScope() {
        if (SUCCEEDED(hr_)) CoUninitialize();
    }

private:
    HRESULT hr_;
};

// Suppresses the system's critical-error dialogs (for example "no disk in drive") while in scope.
class ErrorModeScope {
public:
    ErrorModeScope() : old_(SetErrorMode(SEM_FAILCRITICALERRORS)) {}
    ErrorModeScope(const ErrorModeScope&) = delete;
    ErrorModeScope& operator=(const ErrorModeScope&) = delete;
    ~ErrorModeScope() { SetErrorMode(old_); }

private:
    UINT old_;
};
