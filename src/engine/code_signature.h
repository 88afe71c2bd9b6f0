// Authenticode checks that guard every library load and program start from
// disk.
#pragma once

#include <windows.h>

#include <string>

#include "base/handle.h"

// The signer name of the publisher's code-signing certificate.
extern const wchar_t kPublisherSignerName[];

// True when the file carries a valid signature (an expired certificate or an
// untrusted root is accepted) whose signer is the publisher.
bool IsSignedByPublisher(const wchar_t* path);
// True when the file carries a valid signature (an expired certificate is
// accepted, an untrusted root is not) by the named signer; a null name
// accepts every file.
bool IsSignedBy(const wchar_t* path, const wchar_t* signerName);

// The same two checks on a file the caller holds open (see CCheckedFile):
// the signature is read through the handle, so what was checked is what
// the handle's holder goes on to use; the path only names the file.
bool IsHeldFileSignedByPublisher(HANDLE file, const wchar_t* path);
bool IsHeldFileSignedBy(HANDLE file, const wchar_t* path, const wchar_t* signerName);

// For tests: called right after a verification of the file at path has
// passed (by path or on a held file), before the answer goes back to the
// caller; the moment another program would use to put a file of its own in
// the checked one's place.
typedef void (*SignatureCheckObserver)(const wchar_t* path);
void SetSignatureCheckObserverForTesting(SignatureCheckObserver observer);

// IsHeldFileSignedByPublisher of one held file, worked out on a thread of
// its own from construction on, so that it runs beside what the caller does
// meanwhile. The caller keeps the file open, held without write or delete
// sharing, until this object is gone: the answer then still holds when the
// file is used.
class CPublisherSignatureCheck {
public:
    CPublisherSignatureCheck(const std::wstring& path, HANDLE file);
    // Waits for the thread: it uses this object.
    ~CPublisherSignatureCheck();

    // The answer, waiting for it; when no thread could start, the check runs
    // here.
    bool Result();

    CPublisherSignatureCheck(const CPublisherSignatureCheck&) = delete;
    CPublisherSignatureCheck& operator=(const CPublisherSignatureCheck&) = delete;

private:
    static unsigned __stdcall Run(void* check);

    const std::wstring m_path;
    const HANDLE m_file;
    CHandle m_thread;
    bool m_signed = false;  // written by the thread before it ends
};
