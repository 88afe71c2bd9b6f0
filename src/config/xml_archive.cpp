/*
 * Wraps MSXML's DOM for read-only use. CXMLArchive creates a DOM document, loads a file or an
 * in-memory stream into it synchronously, and resolves slash-separated paths to node lists.
 * CXMLArchiveItemList keeps such a list with its length read once and hands out CXMLArchiveItem
 * values holding the element, its owner document and its depth. Failures return the shared empty
 * list or empty item rather than an error, so callers can chain calls and test IsValid or GetCount
 * at the end. ParseXmlInt turns attribute text into integers for GetAttributeInt.
 */
#include "config/xml_archive.h"

#include <ole2.h>
#include <shlwapi.h>

#include <climits>
#include <cwchar>
#include <vector>

namespace {

const CLSID kClsidDomDocument = {0x2933BF90, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
const IID kIidDomDocument = {0x2933BF81, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
const IID kIidDomElement = {0x2933BF86, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};

const size_t kMaxPathLength = 2048;

bool FileExists(const wchar_t* path) {
    DWORD attributes = ::GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::vector<std::wstring> SplitPath(const std::wstring& path) {
    std::vector<std::wstring> components;
    std::wstring current;
    for (wchar_t c : path) {
        if (c == L'/' || c == L'\\') {
            // Adjacent separators, or separators at either end, yield no empty component: "\A//B\"
            // gives A and B.
            if (!current.empty()) components.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty()) components.push_back(current);
    return components;
}

// The descendants named `name` of the first element of the list.
CComPtr<IXMLDOMNodeList> DescendantsOfFirst(const CComPtr<IXMLDOMNodeList>& list, const std::wstring& name) {
    CComPtr<IXMLDOMNodeList> result;
    CComPtr<IXMLDOMNode> node;
    // get_item answers S_FALSE with no node when the list is empty, so anything but S_OK ends the
    // walk.
    if (!list || list->get_item(0, node.Receive()) != S_OK || !node) return result;
    CComPtr<IXMLDOMElement> element;
    if (FAILED(node.QueryInterface(kIidDomElement, &element)) || !element) return result;
    CBstr tag(name.c_str());
    // On failure result is null, which GetItemList treats as the empty list.
    if (FAILED(element->getElementsByTagName(tag.Get(), result.Receive()))) result.Release();
    return result;
}

}  // namespace

// ---------------------------------------------------------------- document

HRESULT CXMLArchive::Open(const wchar_t* path) {
    CBstr file(path);
    VARIANT source;
    ::VariantInit(&source);
    source.vt = VT_BSTR;
    // Clearing the variant would free the BSTR that file frees as well.
    source.bstrVal = file.Get();  // borrowed; not cleared
    // A missing path still creates a DOM in Load, which then returns E_FAIL because there is no
    // source.
    return Load(path && *path && FileExists(path) ? &source : nullptr);
}

HRESULT CXMLArchive::OpenMemory(const void* data, size_t size) {
    // A stream, not a byte array (VT_ARRAY | VT_UI1): MSXML finds the
    // encoding of a stream as of a file, while Wine's takes a byte array
    // for UTF-8 and fails on the UTF-16 documents of the setup project.
    CComPtr<IStream> stream;
    // SHCreateMemStream takes a UINT size, so buffers larger than that, and empty ones, give no
    // stream and Load answers E_FAIL.
    if (data && size > 0 && static_cast<unsigned long long>(size) <= UINT_MAX)
        stream.Attach(::SHCreateMemStream(static_cast<const BYTE*>(data), static_cast<UINT>(size)));
    VARIANT source;
    ::VariantInit(&source);
    source.vt = VT_UNKNOWN;
    source.punkVal = stream.Get();  // borrowed; not cleared
    return Load(stream ? &source : nullptr);
}

HRESULT CXMLArchive::Load(const VARIANT* source) {
    // Released first, so any failure below leaves the archive with no document rather than the
    // previous one.
    m_document.Release();

    CComPtr<IUnknown> unknown;
    HRESULT hr = ::CoCreateInstance(kClsidDomDocument, nullptr, CLSCTX_ALL, IID_IUnknown,
                                    reinterpret_cast<void**>(unknown.Receive()));
    if (FAILED(hr)) return hr;
    hr = ::OleRun(unknown.Get());
    if (FAILED(hr)) return hr;
    CComPtr<IXMLDOMDocument> document;
    hr = unknown.QueryInterface(kIidDomDocument, &document);
    if (FAILED(hr)) return hr;
    if (!document) return E_NOINTERFACE;

    document->put_preserveWhiteSpace(VARIANT_TRUE);
    // With async off, load returns only after parsing has ended, so the loaded flag checked below
    // is final.
    document->put_async(VARIANT_FALSE);

    if (!source) return E_FAIL;
    VARIANT_BOOL loaded = VARIANT_FALSE;
    hr = document->load(*source, &loaded);
    // A parse error answers S_FALSE with loaded false, which a SUCCEEDED test alone would let
    // through.
    if (FAILED(hr) || loaded != VARIANT_TRUE) return E_FAIL;

    m_document = document;
    return S_OK;
}

CXMLArchiveItemList CXMLArchive::GetItemList(const wchar_t* path) const {
    if (!path || !m_document) return CXMLArchiveItemList::Empty();
    std::wstring text(path);
    if (text.empty() || text.size() > kMaxPathLength) return CXMLArchiveItemList::Empty();
    std::vector<std::wstring> components = SplitPath(text);
    // A single component gives nothing even when that element exists.
    if (components.size() < 2) return CXMLArchiveItemList::Empty();

    CComPtr<IXMLDOMNodeList> list;
    CBstr first(components[0].c_str());
    // For "RootDirFiles/Dir/Item": every RootDirFiles element is found here, then the loop takes
    // the Dir descendants of the first one, then the Item descendants of the first Dir.
    if (FAILED(m_document->getElementsByTagName(first.Get(), list.Receive())) || !list)
        return CXMLArchiveItemList::Empty();
    for (size_t i = 1; i < components.size(); ++i) {
        list = DescendantsOfFirst(list, components[i]);
        if (!list) return CXMLArchiveItemList::Empty();
    }
    return CXMLArchiveItemList(list);
}

CXMLArchiveItem CXMLArchive::GetItem(const wchar_t* path) const {
    CXMLArchiveItemList list = GetItemList(path);
    if (list.GetCount() <= 0) return CXMLArchiveItem::Empty();
    return list.GetItem(0);
}

// -------------------------------------------------------------------- list

CXMLArchiveItemList::CXMLArchiveItemList(const CComPtr<IXMLDOMNodeList>& list) {
    long count = 0;
    // A failed or zero length keeps m_list null, so the list reports zero and every GetItem
    // answers the empty item without touching the DOM.
    if (list && SUCCEEDED(list->get_length(&count)) && count > 0) {
        m_count = count;
        m_list = list;
    }
}

const CXMLArchiveItemList& CXMLArchiveItemList::Empty() {
    // One shared instance, built on first use; callers get copies, since the list methods return
    // by value.
    static const CXMLArchiveItemList empty;
    return empty;
}

CXMLArchiveItem CXMLArchiveItemList::GetItem(long index) const {
    if (!m_list || index < 0 || index >= m_count) return CXMLArchiveItem::Empty();
    CComPtr<IXMLDOMNode> node;
    if (m_list->get_item(index, node.Receive()) != S_OK || !node) return CXMLArchiveItem::Empty();
    DOMNodeType type = NODE_INVALID;
    // Text, comment and other non-element nodes give the empty item.
    if (FAILED(node->get_nodeType(&type)) || type != NODE_ELEMENT) return CXMLArchiveItem::Empty();
    CComPtr<IXMLDOMElement> element;
    if (FAILED(node.QueryInterface(kIidDomElement, &element)) || !element) return CXMLArchiveItem::Empty();
    CComPtr<IXMLDOMDocument> document;
    if (FAILED(node->get_ownerDocument(document.Receive())) || !document) return CXMLArchiveItem::Empty();

    int depth = 0;
    CComPtr<IXMLDOMNode> current = node;
    for (;;) {
        CComPtr<IXMLDOMNode> parent;
        // The document node is the root element's parent, so the root element gets depth 1 and its
        // children depth 2; the walk stops when get_parentNode answers S_FALSE or null.
        if (current->get_parentNode(parent.Receive()) != S_OK || !parent) break;
        ++depth;
        current = parent;
    }
    return CXMLArchiveItem(document, element, depth);
}

CXMLArchiveItemList CXMLArchiveItemList::GetChildList(long index, const wchar_t* name) const {
    if (!name || !*name) return Empty();
    CXMLArchiveItem item = GetItem(index);
    if (!item.IsValid()) return Empty();
    CComPtr<IXMLDOMNodeList> list;
    CBstr tag(name);
    // getElementsByTagName matches at any depth below the element, not only direct children.
    if (FAILED(item.Element()->getElementsByTagName(tag.Get(), list.Receive())) || !list) return Empty();
    return CXMLArchiveItemList(list);
}

// -------------------------------------------------------------------- item

CXMLArchiveItem::CXMLArchiveItem(const CComPtr<IXMLDOMDocument>& document,
                                 const CComPtr<IXMLDOMElement>& element, int depth)
    : m_document(document), m_element(element), m_depth(depth) {}

const CXMLArchiveItem& CXMLArchiveItem::Empty() {
    static const CXMLArchiveItem empty;
    return empty;
}

bool CXMLArchiveItem::GetAttribute(const wchar_t* name, VARIANT* value) const {
    if (!value) return false;
    ::VariantInit(value);
    // The variant is initialised before any check, so the caller can always clear it, even when
    // false is returned.
    if (!IsValid() || !name || !*name) return false;
    CBstr attribute(name);
    // An absent attribute answers S_FALSE with a VT_NULL variant. That counts as success here, and
    // the callers' VT_BSTR test then rejects it.
    return SUCCEEDED(m_element->getAttribute(attribute.Get(), value));
}

int CXMLArchiveItem::GetAttributeString(const wchar_t* name, std::wstring* value,
                                        const wchar_t* defaultValue) const {
    if (!value) return 0;
    CVariant attribute;
    if (GetAttribute(name, attribute.Receive()) && attribute.Get().vt == VT_BSTR) {
        BSTR text = attribute.Get().bstrVal;
        // SysStringLen keeps any text past an embedded null; a null BSTR reads as the empty
        // string.
        value->assign(text ? text : L"", text ? ::SysStringLen(text) : 0);
        return 1;
    }
    value->assign(defaultValue ? defaultValue : L"");
    return 0;
}

int CXMLArchiveItem::GetAttributeInt(const wchar_t* name, int* value, int defaultValue) const {
    if (!value) return 0;
    *value = defaultValue;
    CVariant attribute;
    if (GetAttribute(name, attribute.Receive()) && attribute.Get().vt == VT_BSTR) {
        *value = ParseXmlInt(attribute.Get().bstrVal);
        return 1;
    }
    return 0;
}

// ----------------------------------------------------------------- integers

int ParseXmlInt(const wchar_t* text) {
    if (!text) return 0;
    while (*text == L' ' || *text == L'\t') ++text;
    size_t length = std::wcslen(text);
    if (length == 0) return 0;

    // The length includes the prefix, so this allows at most eight hex digits. "0xFFFFFFFF" gives
    // 0xFFFFFFFF, which the cast turns into -1. "0x123456789" (11 characters) and "0x" (2) take
    // the decimal path, which reads only the leading 0.
    if (length >= 3 && length <= 10 && text[0] == L'0' && (text[1] == L'x' || text[1] == L'X')) {
        unsigned int result = 0;
        for (const wchar_t* p = text + 2; *p; ++p) {
            unsigned int digit;
            if (*p >= L'0' && *p <= L'9') digit = *p - L'0';
            else if (*p >= L'a' && *p <= L'f') digit = *p - L'a' + 10;
            else if (*p >= L'A' && *p <= L'F') digit = *p - L'A' + 10;
            else break;
            // Reading stops at the first non-hex character: "0x1G" gives 1.
            result = (result << 4) | digit;
        }
        return static_cast<int>(result);
    }

    bool negative = false;
    // Only one sign is taken: "+12abc" gives 12, and "--5" gives 0.
    if (*text == L'+' || *text == L'-') negative = (*text++ == L'-');
    long long result = 0;
    for (; *text >= L'0' && *text <= L'9'; ++text) {
        result = result * 10 + (*text - L'0');
        // Stopping just past INT_MAX + 1 keeps the sum far from long long overflow. "-2147483648"
        // yields INT_MIN exactly, and "99999999999" clamps to INT_MAX.
        if (result > static_cast<long long>(INT_MAX) + 1) break;  // clamped below
    }
    if (negative) result = -result;
    if (result > INT_MAX) return INT_MAX;
    if (result < INT_MIN) return INT_MIN;
    return static_cast<int>(result);
}
