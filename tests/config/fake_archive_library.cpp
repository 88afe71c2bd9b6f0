// A stand-in for 7z.dll in the extraction tests, for what the real library
// never does: it reports an item property with a value of an unexpected type.
//
// It exports "CreateObject" and serves the 7z handler's IInArchive with three
// items, "first.txt", "middle.txt" and "last.txt". The "archive" it opens is
// the text "PROPID VARTYPE" naming the property of the middle item that
// comes with that type instead of its own (a VT_BSTR gets a string, any other
// type a zero value). Extract hands each item to the callback as the library
// does: GetStream, PrepareOperation, the data written to the stream when
// there is one, SetOperationResult; a failure of the callback ends it.
#include <windows.h>
#include <oleauto.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "config/seven_zip_interfaces.h"

using namespace seven_zip;

namespace {

// One served item: the path reported for kpidPath and the bytes Extract writes for it.
struct Item {
    const wchar_t* path;
    const char* data;
};
const Item kItems[] = {
    {L"first.txt", "first item\n"},
    {L"middle.txt", "middle item\n"},
    {L"last.txt", "last item\n"},
};
// Derived from the table, so the bounds in GetNumberOfItems, GetProperty and Extract stay in step
// with it.
const UINT32 kItemCount = sizeof(kItems) / sizeof(kItems[0]);
// Index of "middle.txt", the only item whose property Open's text can replace.
const UINT32 kOddItem = 1;

// Lifetime follows the reference count, which starts at 1 for the pointer CreateObject hands out.
// The destructor is private, so deletion only happens through Release.
class CFakeArchive final : public IInArchive {
public:
    // Only IUnknown and IInArchive are answered. The output is cleared first, so a refusal never
    // leaves an old pointer behind.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (!IsEqualGUID(iid, IID_IUnknown) && !IsEqualGUID(iid, IID_IInArchive)) return E_NOINTERFACE;
        AddRef();
        *out = static_cast<IInArchive*>(this);
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(::InterlockedIncrement(&m_refs)); }
    ULONG STDMETHODCALLTYPE Release() override {
        LONG count = ::InterlockedDecrement(&m_refs);
        // The count comes from the decrement's result, not from m_refs, since the member is gone
        // once the object is deleted.
        if (count == 0) delete this;
        return static_cast<ULONG>(count);
    }

    // Reads up to 63 bytes of the stream as text and parses two unsigned numbers. For example, "3
    // 19" makes property 3 of the middle item come back with type 19. A failed read, or text
    // without two numbers, answers S_FALSE rather than S_OK.
    HRESULT STDMETHODCALLTYPE Open(IInStream* stream, const UINT64*, IArchiveOpenCallback*) override {
        if (!stream) return E_POINTER;
        char text[64] = {};
        UINT32 read = 0;
        if (stream->Read(text, sizeof(text) - 1, &read) != S_OK) return S_FALSE;
        // The clamp keeps the terminator inside the buffer even if the stream reports more bytes
        // than were asked for.
        text[read < sizeof(text) ? read : sizeof(text) - 1] = '\0';
        unsigned long property = 0;
        unsigned int type = 0;
        if (std::sscanf(text, "%lu %u", &property, &type) != 2) return S_FALSE;
        m_oddProperty = static_cast<PROPID>(property);
        m_oddType = static_cast<VARTYPE>(type);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Close() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetNumberOfItems(UINT32* numItems) override {
        if (!numItems) return E_POINTER;
        *numItems = kItemCount;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE GetProperty(UINT32 index, PROPID propID, PROPVARIANT* value) override {
        if (!value) return E_POINTER;
        if (index >= kItemCount) return E_INVALIDARG;
        ::PropVariantInit(value);
        // The replacement wins over the normal answer. For any type but VT_BSTR the value stays
        // zeroed from PropVariantInit, giving a zero of that type.
        if (index == kOddItem && propID == m_oddProperty) {
            value->vt = m_oddType;
            if (m_oddType == VT_BSTR) value->bstrVal = ::SysAllocString(L"odd");
            return S_OK;
        }
        // Every item reports the same attributes, not-a-folder and the same modification time;
        // only the path differs.
        switch (propID) {
        case kpidPath:
            value->vt = VT_BSTR;
            value->bstrVal = ::SysAllocString(kItems[index].path);
            break;
        case kpidAttrib:
            value->vt = VT_UI4;
            value->ulVal = FILE_ATTRIBUTE_ARCHIVE;
            break;
        case kpidIsDir:
            value->vt = VT_BOOL;
            value->boolVal = VARIANT_FALSE;
            break;
        // Only the high half is set; the low half stays zero from PropVariantInit.
        case kpidMTime:
            value->vt = VT_FILETIME;
            value->filetime.dwHighDateTime = 0x01D2FC5E;  // 2017
            break;
        default:
            break;
        }
        return S_OK;
    }

    // Follows this order for each item: GetStream, PrepareOperation, one Write if a stream was
    // given, Release, then SetOperationResult. The first result other than S_OK is returned at
    // once, and the items after it are never offered.
    HRESULT STDMETHODCALLTYPE Extract(const UINT32* indices, UINT32 numItems, INT32 testMode,
                                      IArchiveExtractCallback* callback) override {
        if (!callback) return E_POINTER;
        // kAllItems as the count means every item in order, and indices is not read.
        const bool all = numItems == kAllItems;
        const UINT32 count = all ? kItemCount : numItems;
        const INT32 mode = testMode ? kAskModeTest : kAskModeExtract;
        for (UINT32 i = 0; i < count; ++i) {
            const UINT32 index = all ? i : indices[i];
            // An index out of range ends the whole call with E_INVALIDARG, after the earlier items
            // were already handed over.
            if (index >= kItemCount) return E_INVALIDARG;
            ISequentialOutStream* stream = nullptr;
            HRESULT result = callback->GetStream(index, &stream, mode);
            if (result != S_OK) {
                // A stream set by a failing GetStream is still released before returning.
                if (stream) stream->Release();
                return result;
            }
            result = callback->PrepareOperation(mode);
            // With no stream, nothing is written, but the item still gets PrepareOperation and
            // SetOperationResult.
            if (result == S_OK && stream) {
                const char* data = kItems[index].data;
                UINT32 written = 0;
                result = stream->Write(data, static_cast<UINT32>(std::strlen(data)), &written);
            }
            if (stream) stream->Release();
            if (result != S_OK) return result;
            // Every item is reported as kOperationOk.
            result = callback->SetOperationResult(kOperationOk);
            if (result != S_OK) return result;
        }
        return S_OK;
    }

    // There are no archive-level properties: every query gets an empty value and S_OK.
    HRESULT STDMETHODCALLTYPE GetArchiveProperty(PROPID, PROPVARIANT* value) override {
        if (value) ::PropVariantInit(value);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetNumberOfProperties(UINT32* numProps) override {
        if (numProps) *numProps = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetPropertyInfo(UINT32, BSTR*, PROPID*, VARTYPE*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetNumberOfArchiveProperties(UINT32* numProps) override {
        if (numProps) *numProps = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetArchivePropertyInfo(UINT32, BSTR*, PROPID*, VARTYPE*) override {
        return E_NOTIMPL;
    }

private:
    ~CFakeArchive() = default;

    volatile LONG m_refs = 1;
    PROPID m_oddProperty = 0;
    VARTYPE m_oddType = VT_EMPTY;
};

}  // namespace

// Serves only the 7z class as IInArchive; any other pair gives CLASS_E_CLASSNOTAVAILABLE with the
// output null. The object is handed over with its initial reference, so the caller's single
// Release frees it.
extern "C" HRESULT WINAPI CreateObject(const GUID* clsid, const GUID* iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!clsid || !iid || !IsEqualGUID(*clsid, CLSID_Format7z) || !IsEqualGUID(*iid, IID_IInArchive))
        return CLASS_E_CLASSNOTAVAILABLE;
    // With nothrow, running out of memory becomes E_OUTOFMEMORY instead of an exception leaving
    // the exported function.
    CFakeArchive* archive = new (std::nothrow) CFakeArchive;
    if (!archive) return E_OUTOFMEMORY;
    *out = static_cast<IInArchive*>(archive);
    return S_OK;
}
