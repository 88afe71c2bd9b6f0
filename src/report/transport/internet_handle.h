// Owning holders of the transport library: a WinHTTP handle, and a
// reference on the library's own module.
#pragma once

#include <windows.h>
#include <winhttp.h>

#include <utility>

namespace transport {

// An HINTERNET closed with WinHttpCloseHandle.
class CInternetHandle {
public:
    CInternetHandle() : m_handle(nullptr) {}
    explicit CInternetHandle(HINTERNET handle) : m_handle(handle) {}
    ~CInternetHandle() { Close(); }

    CInternetHandle(CInternetHandle&& other) noexcept : m_handle(other.Detach()) {}
    CInternetHandle& operator=(CInternetHandle&& other) noexcept {
        if (this != &other) {
            Close();
            m_handle = other.Detach();
        }
        return *this;
    }
    CInternetHandle(const CInternetHandle&) = delete;
    CInternetHandle& operator=(const CInternetHandle&) = delete;

    HINTERNET Get() const { return m_handle; }
    explicit operator bool() const { return m_handle != nullptr; }
    HINTERNET Detach() { return std::exchange(m_handle, nullptr); }
    void Close() {
        if (m_handle) ::WinHttpCloseHandle(std::exchange(m_handle, nullptr));
    }

private:
    HINTERNET m_handle;
};

// One reference on the module this code lives in, freed with FreeLibrary.
// A worker thread takes one so that the library stays mapped until the
// thread has left it, whenever the caller frees the library: the thread
// detaches it and ends with FreeLibraryAndExitThread.
class CModuleReference {
public:
    CModuleReference() : m_module(nullptr) {}
    ~CModuleReference() { Free(); }

    CModuleReference(const CModuleReference&) = delete;
    CModuleReference& operator=(const CModuleReference&) = delete;

    // Adds a reference (the load count goes up); false when it could not.
    bool Acquire() {
        Free();
        return ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                                    reinterpret_cast<LPCWSTR>(&CModuleReference::Anchor), &m_module) != FALSE;
    }
    HMODULE Detach() { return std::exchange(m_module, nullptr); }
    void Free() {
        if (m_module) ::FreeLibrary(std::exchange(m_module, nullptr));
    }

private:
    // An address inside the module.
    static void Anchor() {}

    HMODULE m_module;
};

}  // namespace transport
