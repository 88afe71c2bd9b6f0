/*
 * Authenticode checks of a file, by path or through a handle the caller holds open. Each of the
 * four checks rejects missing input, then, on Vista or later, VerifyGuarded runs WinVerifyTrust
 * under a structured-exception guard, reads the name on the first signer's certificate and
 * compares it, ignoring case, with the expected one. The publisher variants expect
 * kPublisherSignerName and also accept an untrusted root; the named ones do not.
 * CPublisherSignatureCheck runs the held-file publisher check on a thread of its own from
 * construction on, and Result and the destructor wait for it.
 */
#include "engine/code_signature.h"

#include <windows.h>
#include <process.h>
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include "base/seh_guard.h"

const wchar_t kPublisherSignerName[] = L"\u6210\u90fd\u9752\u5c9a\u79d1\u6280\u6709\u9650\u516c\u53f8";

namespace {

// Read by every thread that verifies, CPublisherSignatureCheck's included; set only through
// SetSignatureCheckObserverForTesting.
SignatureCheckObserver g_checkObserver = nullptr;

bool FileExists(const wchar_t* path) { return ::GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; }

// On Windows before Vista there is no check.
bool IsPreVistaWindows() {
    OSVERSIONINFOW version = {};
    version.dwOSVersionInfoSize = sizeof(version);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    // When the version cannot be read, the system counts as Vista or later and the full check
    // runs.
    if (!::GetVersionExW(&version)) return false;
#pragma GCC diagnostic pop
    return version.dwMajorVersion < 6;
}

// The simple display name of the first signer's certificate; false when a
// link of the chain is missing.
bool GetSignerName(HANDLE stateData, wchar_t* name, DWORD capacity) {
    CRYPT_PROVIDER_DATA* provider = ::WTHelperProvDataFromStateData(stateData);
    if (!provider) return false;
    // Signer 0, then its first simple chain, then element 0: the certificate that signed the file,
    // whose name is compared.
    CRYPT_PROVIDER_SGNR* signer = ::WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0);
    if (!signer || !signer->pChainContext) return false;
    const CERT_CHAIN_CONTEXT* chain = signer->pChainContext;
    if (chain->cChain < 1 || !chain->rgpChain[0]) return false;
    const CERT_SIMPLE_CHAIN* simple = chain->rgpChain[0];
    if (simple->cElement < 1 || !simple->rgpElement[0]) return false;
    PCCERT_CONTEXT cert = simple->rgpElement[0]->pCertContext;
    if (!cert) return false;
    DWORD length = ::CertGetNameStringW(cert, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, name, capacity);
    // The count includes the terminator: 2 to 512 is a name of 1 to 511.
    return length >= 2 && length <= capacity;
}

// WinVerifyTrust of the file, then the signer name compared with the
// expected one. allowUntrustedRoot adds CERT_E_UNTRUSTEDROOT to the accepted
// results. With a handle the file's content is read through it; the path
// only names it.
bool VerifySigner(const wchar_t* path, HANDLE handle, const wchar_t* signerName, bool allowUntrustedRoot) {
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    WINTRUST_FILE_INFO file = {};
    file.cbStruct = sizeof(file);
    file.pcwszFilePath = path;
    file.hFile = handle;
    WINTRUST_DATA data = {};
    data.cbStruct = sizeof(data);
    data.dwUIChoice = WTD_UI_NONE;
    // Revocation is not checked and URL retrieval uses the cache only, so verifying needs no
    // network access.
    data.fdwRevocationChecks = WTD_REVOKE_NONE;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &file;
    // VERIFY keeps the state data after the call so the signer can be read from it; the CLOSE call
    // below releases it.
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    data.dwProvFlags = WTD_CACHE_ONLY_URL_RETRIEVAL | WTD_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT;

    LONG result = ::WinVerifyTrust(nullptr, &action, &data);
    // 0 is full success; any other result, such as an unsigned file, leaves answer false without
    // the name being read.
    bool accepted = result == 0 || result == static_cast<LONG>(CERT_E_EXPIRED) ||
                    (allowUntrustedRoot && result == static_cast<LONG>(CERT_E_UNTRUSTEDROOT));
    bool answer = false;
    if (accepted) {
        wchar_t name[512] = {};
        if (GetSignerName(data.hWVTStateData, name, 512)) answer = ::lstrcmpiW(name, signerName) == 0;
    }

    // The close runs whether or not the file was accepted; its own result is not needed.
    WINTRUST_DATA close = {};
    close.cbStruct = sizeof(close);
    close.hWVTStateData = data.hWVTStateData;
    close.dwStateAction = WTD_STATEACTION_CLOSE;
    ::WinVerifyTrust(nullptr, &action, &close);
    return answer;
}

// Carries the arguments in and the answer out through the one void* passed with RunVerify to
// RunSehGuarded.
struct VerifyCall {
    const wchar_t* path;
    HANDLE handle;
    const wchar_t* signerName;
    bool allowUntrustedRoot;
    bool answer;
};

void RunVerify(void* context) {
    VerifyCall* call = static_cast<VerifyCall*>(context);
    call->answer = VerifySigner(call->path, call->handle, call->signerName, call->allowUntrustedRoot);
}

// A structured exception inside the verification counts as a failed check.
bool VerifyGuarded(const wchar_t* path, HANDLE handle, const wchar_t* signerName, bool allowUntrustedRoot) {
    VerifyCall call = {path, handle, signerName, allowUntrustedRoot, false};
    const bool passed = RunSehGuarded(&RunVerify, &call) && call.answer;
    if (passed && g_checkObserver) g_checkObserver(path);
    return passed;
}

}  // namespace

void SetSignatureCheckObserverForTesting(SignatureCheckObserver observer) { g_checkObserver = observer; }

bool IsSignedByPublisher(const wchar_t* path) {
    if (!path || !FileExists(path)) return false;
    if (IsPreVistaWindows()) return true;
    return VerifyGuarded(path, nullptr, kPublisherSignerName, true);
}

bool IsSignedBy(const wchar_t* path, const wchar_t* signerName) {
    // A null signer name is tested first, so IsSignedBy(nullptr, nullptr) is true.
    if (!signerName) return true;
    if (!path || !FileExists(path)) return false;
    if (IsPreVistaWindows()) return true;
    return VerifyGuarded(path, nullptr, signerName, false);
}

bool IsHeldFileSignedByPublisher(HANDLE file, const wchar_t* path) {
    // Null and INVALID_HANDLE_VALUE both mean no open file.
    if (!file || file == INVALID_HANDLE_VALUE || !path) return false;
    if (IsPreVistaWindows()) return true;
    return VerifyGuarded(path, file, kPublisherSignerName, true);
}

bool IsHeldFileSignedBy(HANDLE file, const wchar_t* path, const wchar_t* signerName) {
    if (!signerName) return true;
    if (!file || file == INVALID_HANDLE_VALUE || !path) return false;
    if (IsPreVistaWindows()) return true;
    return VerifyGuarded(path, file, signerName, false);
}

CPublisherSignatureCheck::CPublisherSignatureCheck(const std::wstring& path, HANDLE file)
    : m_path(path), m_file(file) {
    // The thread starts at once with this object, so every member, m_signed included, is set
    // before it; a failed _beginthreadex returns 0, leaving m_thread empty for Result's inline
    // check.
    m_thread.Attach(reinterpret_cast<HANDLE>(::_beginthreadex(nullptr, 0, &Run, this, 0, nullptr)));
}

CPublisherSignatureCheck::~CPublisherSignatureCheck() {
    // The wait keeps the thread from outliving the object it writes to.
    if (m_thread) ::WaitForSingleObject(m_thread.Get(), INFINITE);
}

unsigned __stdcall CPublisherSignatureCheck::Run(void* check) {
    CPublisherSignatureCheck* self = static_cast<CPublisherSignatureCheck*>(check);
    self->m_signed = IsHeldFileSignedByPublisher(self->m_file, self->m_path.c_str());
    return 0;
}

bool CPublisherSignatureCheck::Result() {
    if (!m_thread) return IsHeldFileSignedByPublisher(m_file, m_path.c_str());
    // The wait makes the thread's write to m_signed visible here; a failed wait counts as
    // unsigned, and later calls return at once with the same answer.
    return ::WaitForSingleObject(m_thread.Get(), INFINITE) == WAIT_OBJECT_0 && m_signed;
}
