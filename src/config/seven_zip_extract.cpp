#include "config/seven_zip_extract.h"

#include <windows.h>
#include <oleauto.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "base/com_ptr.h"
#include "base/singleton.h"
#include "config/seven_zip_interfaces.h"

using namespace seven_zip;

namespace {

// ------------------------------------------------------------- the library

// 7z.dll, loaded once; freed by Unload7zLibrary once every extraction is
// done (each extraction releases what it created before it returns).
_BaseModule::CStaticCriticalSection g_libraryLock;
HMODULE g_library = nullptr;

HMODULE LoadedLibrary() {
    g_libraryLock.Enter();
    HMODULE module = g_library;
    g_libraryLock.Leave();
    return module;
}

// ------------------------------------------------------------ COM helpers

// A PROPVARIANT cleared when it goes.
class CPropVariant {
public:
    CPropVariant() { ::PropVariantInit(&m_value); }
    ~CPropVariant() { ::PropVariantClear(&m_value); }
    CPropVariant(const CPropVariant&) = delete;
    CPropVariant& operator=(const CPropVariant&) = delete;

    PROPVARIANT* Receive() {
        ::PropVariantClear(&m_value);
        return &m_value;
    }
    const PROPVARIANT& Value() const { return m_value; }

private:
    PROPVARIANT m_value;
};

// The reference count shared by the objects below; each one starts with the
// reference its creator holds and deletes itself on the last Release.
class CRefCount {
public:
    ULONG AddRef() { return static_cast<ULONG>(::InterlockedIncrement(&m_count)); }
    // True when that was the last reference.
    bool Release(ULONG* remaining) {
        LONG count = ::InterlockedDecrement(&m_count);
        *remaining = static_cast<ULONG>(count);
        return count == 0;
    }

private:
    volatile LONG m_count = 1;
};

#define VORUD_IMPLEMENT_REFCOUNT()                                          \
    ULONG STDMETHODCALLTYPE AddRef() override { return m_refs.AddRef(); } \
    ULONG STDMETHODCALLTYPE Release() override {                            \
        ULONG remaining = 0;                                                \
        if (m_refs.Release(&remaining)) delete this;                        \
        return remaining;                                                   \
    }

HRESULT AnswerInterface(IUnknown* object, void** out) {
    object->AddRef();
    *out = object;
    return S_OK;
}

// --------------------------------------------------------------- streams

// The archive's bytes, read through IInStream. They stay the caller's: the
// archive object that reads them goes before Extract7zArchive returns.
class CInMemoryStream final : public IInStream, public IStreamGetSize {
public:
    CInMemoryStream(const BYTE* data, UINT64 size) : m_data(data), m_size(size) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_ISequentialInStream) ||
            IsEqualGUID(iid, IID_IInStream))
            return AnswerInterface(static_cast<IInStream*>(this), out);
        if (IsEqualGUID(iid, IID_IStreamGetSize)) return AnswerInterface(static_cast<IStreamGetSize*>(this), out);
        return E_NOINTERFACE;
    }
    VORUD_IMPLEMENT_REFCOUNT()

    // At or past the end a read gives no bytes.
    HRESULT STDMETHODCALLTYPE Read(void* data, UINT32 size, UINT32* processedSize) override {
        if (processedSize) *processedSize = 0;
        if (m_position >= m_size) return S_OK;
        UINT64 left = m_size - m_position;
        UINT32 count = left < size ? static_cast<UINT32>(left) : size;
        if (count && !data) return E_POINTER;
        std::memcpy(data, m_data + m_position, count);
        m_position += count;
        if (processedSize) *processedSize = count;
        return S_OK;
    }

    // A position past the end is allowed; one before the start is not.
    HRESULT STDMETHODCALLTYPE Seek(INT64 offset, UINT32 seekOrigin, UINT64* newPosition) override {
        UINT64 base = 0;
        switch (seekOrigin) {
        case FILE_BEGIN: break;
        case FILE_CURRENT: base = m_position; break;
        case FILE_END: base = m_size; break;
        default: return STG_E_INVALIDFUNCTION;
        }
        // The distance, without overflow for the most negative offset.
        const UINT64 distance = offset < 0 ? static_cast<UINT64>(-(offset + 1)) + 1 : static_cast<UINT64>(offset);
        if (offset < 0) {
            if (distance > base) return HRESULT_FROM_WIN32(ERROR_NEGATIVE_SEEK);
            m_position = base - distance;
        } else {
            if (distance > kMaxPosition - base) return E_INVALIDARG;
            m_position = base + distance;
        }
        if (newPosition) *newPosition = m_position;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE GetSize(UINT64* size) override {
        if (!size) return E_POINTER;
        *size = m_size;
        return S_OK;
    }

private:
    ~CInMemoryStream() = default;

    static constexpr UINT64 kMaxPosition = 0x7FFFFFFFFFFFFFFFull;

    CRefCount m_refs;
    const BYTE* m_data;
    UINT64 m_size;
    UINT64 m_position = 0;
};

// One extracted file, written into a byte buffer. The extract callback takes
// the bytes when the item is done, or drops them; a write after that fails,
// whoever still holds a reference.
class CMemoryOutStream final : public ISequentialOutStream {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_ISequentialOutStream))
            return AnswerInterface(this, out);
        return E_NOINTERFACE;
    }
    VORUD_IMPLEMENT_REFCOUNT()

    HRESULT STDMETHODCALLTYPE Write(const void* data, UINT32 size, UINT32* processedSize) override {
        if (processedSize) *processedSize = 0;
        if (m_closed) return E_FAIL;
        if (!size) return S_OK;
        if (!data) return E_POINTER;
        const BYTE* bytes = static_cast<const BYTE*>(data);
        try {
            m_data.insert(m_data.end(), bytes, bytes + size);
        } catch (...) {
            return E_OUTOFMEMORY;
        }
        if (processedSize) *processedSize = size;
        return S_OK;
    }

    // The bytes written so far; the stream is closed afterwards.
    std::vector<BYTE> Take() {
        m_closed = true;
        return std::move(m_data);
    }
    void Close() {
        m_closed = true;
        std::vector<BYTE>().swap(m_data);
    }

private:
    ~CMemoryOutStream() = default;

    CRefCount m_refs;
    std::vector<BYTE> m_data;
    bool m_closed = false;
};

// ------------------------------------------------------------- callbacks

// No password is known: an encrypted archive cannot be opened or extracted.
HRESULT NoPassword(BSTR* password) {
    if (password) *password = nullptr;
    return E_ABORT;
}

class COpenCallback final : public IArchiveOpenCallback, public ICryptoGetTextPassword {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IArchiveOpenCallback))
            return AnswerInterface(static_cast<IArchiveOpenCallback*>(this), out);
        if (IsEqualGUID(iid, IID_ICryptoGetTextPassword))
            return AnswerInterface(static_cast<ICryptoGetTextPassword*>(this), out);
        return E_NOINTERFACE;
    }
    VORUD_IMPLEMENT_REFCOUNT()

    HRESULT STDMETHODCALLTYPE SetTotal(const UINT64*, const UINT64*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetCompleted(const UINT64*, const UINT64*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE CryptoGetTextPassword(BSTR* password) override { return NoPassword(password); }

private:
    ~COpenCallback() = default;

    CRefCount m_refs;
};

// Keeps the items in memory.
class CExtractCallback final : public IArchiveExtractCallback, public ICryptoGetTextPassword {
public:
    explicit CExtractCallback(IInArchive* archive) : m_archive(archive) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IProgress) ||
            IsEqualGUID(iid, IID_IArchiveExtractCallback))
            return AnswerInterface(static_cast<IArchiveExtractCallback*>(this), out);
        if (IsEqualGUID(iid, IID_ICryptoGetTextPassword))
            return AnswerInterface(static_cast<ICryptoGetTextPassword*>(this), out);
        return E_NOINTERFACE;
    }
    VORUD_IMPLEMENT_REFCOUNT()

    HRESULT STDMETHODCALLTYPE SetTotal(UINT64) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetCompleted(const UINT64*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE CryptoGetTextPassword(BSTR* password) override { return NoPassword(password); }

    HRESULT STDMETHODCALLTYPE GetStream(UINT32 index, ISequentialOutStream** outStream, INT32 askExtractMode) override {
        if (!outStream) return E_POINTER;
        *outStream = nullptr;
        ResetItem();
        if (askExtractMode != kAskModeExtract) return S_OK;

        // A failed item gets no stream: kept nowhere, and the rest of the
        // archive goes on. Only the library's own failures end the
        // extraction.
        HRESULT result = ReadItem(index);
        if (FAILED(result)) return result;
        if (result != S_OK) return FailItem();
        if (!NormalizeItemPath(m_itemPath, &m_path)) return FailItem();
        m_accepted = true;
        if (m_isDir) return S_OK;  // a folder carries no data

        CMemoryOutStream* stream = new (std::nothrow) CMemoryOutStream;
        if (!stream) return E_OUTOFMEMORY;
        m_stream.Attach(stream);
        stream->AddRef();
        *outStream = stream;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE PrepareOperation(INT32 askExtractMode) override {
        if (askExtractMode == kAskModeExtract && m_accepted) {
            std::fwprintf(stdout, L"Extracting file: %ls\n", m_itemPath.c_str());
            std::fflush(stdout);
        }
        return S_OK;
    }

    // An item the library could not extract cleanly (damaged data, a wrong
    // checksum) is not kept: half an item is no item.
    HRESULT STDMETHODCALLTYPE SetOperationResult(INT32 opRes) override {
        HRESULT result = S_OK;
        if (opRes != kOperationOk) {
            if (m_accepted) ++m_failedItems;
        } else if (m_accepted) {
            try {
                ArchiveItem item;
                item.path = m_path;
                item.isFolder = m_isDir;
                if (m_stream) item.data = m_stream->Take();
                m_items.Add(std::move(item));
            } catch (...) {
                result = E_OUTOFMEMORY;
            }
        }
        ResetItem();
        return result;
    }

    // The items kept so far; the callback keeps none afterwards.
    void TakeItems(CArchiveItems* items) {
        *items = std::move(m_items);
        m_items.Clear();
    }

private:
    ~CExtractCallback() = default;

    void ResetItem() {
        if (m_stream) {
            m_stream->Close();
            m_stream.Release();
        }
        m_itemPath.clear();
        m_path.clear();
        m_accepted = false;
        m_isDir = false;
    }

    // Counts the current item as failed and forgets it, so that nothing is
    // kept for it when the library finishes it.
    HRESULT FailItem() {
        ResetItem();
        ++m_failedItems;
        return S_OK;
    }

    // Reads the item's path and directory flag, and checks the types of its
    // attributes and modification time, which are not kept: an item whose
    // values come in types the library never gives them is not trusted.
    // S_FALSE for a value of an unexpected type (VT_EMPTY, "not known", is
    // expected for any of them): the item fails.
    HRESULT ReadItem(UINT32 index) {
        CPropVariant value;
        HRESULT result = m_archive->GetProperty(index, kpidPath, value.Receive());
        if (FAILED(result)) return result;
        if (value.Value().vt == VT_BSTR) {
            if (value.Value().bstrVal) m_itemPath.assign(value.Value().bstrVal, ::SysStringLen(value.Value().bstrVal));
        } else if (value.Value().vt != VT_EMPTY) {
            return S_FALSE;
        }
        if (m_itemPath.empty()) m_itemPath = L"[Content]";

        result = m_archive->GetProperty(index, kpidAttrib, value.Receive());
        if (FAILED(result)) return result;
        if (value.Value().vt != VT_UI4 && value.Value().vt != VT_EMPTY) return S_FALSE;

        result = m_archive->GetProperty(index, kpidIsDir, value.Receive());
        if (FAILED(result)) return result;
        if (value.Value().vt == VT_BOOL)
            m_isDir = value.Value().boolVal != VARIANT_FALSE;
        else if (value.Value().vt != VT_EMPTY)
            return S_FALSE;

        result = m_archive->GetProperty(index, kpidMTime, value.Receive());
        if (FAILED(result)) return result;
        if (value.Value().vt != VT_FILETIME && value.Value().vt != VT_EMPTY) return S_FALSE;
        return S_OK;
    }

    CRefCount m_refs;
    CComPtr<IInArchive> m_archive;
    CArchiveItems m_items;
    // Items refused or not extracted cleanly; the library's result decides
    // the outcome, this only keeps count.
    UINT32 m_failedItems = 0;

    // The current item: its path as stored and in normal form.
    std::wstring m_itemPath;
    std::wstring m_path;
    bool m_accepted = false;
    bool m_isDir = false;
    CComPtr<CMemoryOutStream> m_stream;
};

}  // namespace

bool Load7zLibrary(const wchar_t* path, LibraryLoader load) {
    if (!path || !*path || !load) return false;
    g_libraryLock.Enter();
    if (!g_library) g_library = load(path);
    bool loaded = g_library != nullptr;
    g_libraryLock.Leave();
    return loaded;
}

bool Is7zLibraryLoaded() { return LoadedLibrary() != nullptr; }

void Unload7zLibrary() {
    g_libraryLock.Enter();
    HMODULE library = g_library;
    g_library = nullptr;
    g_libraryLock.Leave();
    if (library) ::FreeLibrary(library);
}

bool Extract7zArchive(const void* data, size_t size, CArchiveItems* items) {
    if (!items) return false;
    items->Clear();
    if (!data) return false;

    HMODULE library = LoadedLibrary();
    if (!library) return false;
    CreateObjectFunc createObject =
        reinterpret_cast<CreateObjectFunc>(reinterpret_cast<void*>(::GetProcAddress(library, "CreateObject")));
    if (!createObject) return false;

    CComPtr<IInArchive> archive;
    if (createObject(&CLSID_Format7z, &IID_IInArchive, reinterpret_cast<void**>(archive.Receive())) != S_OK ||
        !archive)
        return false;

    CInMemoryStream* inStream = new (std::nothrow) CInMemoryStream(static_cast<const BYTE*>(data), size);
    if (!inStream) return false;
    CComPtr<IInStream> stream;
    stream.Attach(inStream);

    COpenCallback* openCallbackObject = new (std::nothrow) COpenCallback;
    if (!openCallbackObject) return false;
    CComPtr<IArchiveOpenCallback> openCallback;
    openCallback.Attach(openCallbackObject);
    if (archive->Open(stream.Get(), nullptr, openCallback.Get()) != S_OK) return false;

    CExtractCallback* extractCallbackObject = new (std::nothrow) CExtractCallback(archive.Get());
    HRESULT result = E_OUTOFMEMORY;
    if (extractCallbackObject) {
        CComPtr<CExtractCallback> extractCallback;
        extractCallback.Attach(extractCallbackObject);
        result = archive->Extract(nullptr, kAllItems, 0, extractCallback.Get());
        if (result == S_OK) extractCallback->TakeItems(items);
    }
    archive->Close();
    return result == S_OK;
}
