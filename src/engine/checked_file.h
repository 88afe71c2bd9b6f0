// A file of the product's that the elevated program checks and then uses as
// one file: opened once, held so that nobody can change, rename or delete it
// (read sharing only), its signature verified through that handle, and
// loaded or started while it is still held. The path is never used on its
// own a second time.
//
// Opening refuses what could lead elsewhere than the file the path names: a
// link of any kind (symbolic link, junction, a file with more than one
// name), a folder, a missing file.
#pragma once

#include <windows.h>

#include <string>

#include "base/handle.h"

class CCheckedFile {
public:
    CCheckedFile() = default;
    explicit CCheckedFile(const std::wstring& path);

    bool IsOpen() const { return m_file.IsValid(); }
    const std::wstring& Path() const { return m_path; }
    HANDLE Handle() const { return m_file.Get(); }

    // The publisher's signature, or the named signer's (null: any file), on
    // the held file; false when it is not open.
    bool IsSignedByPublisher() const;
    bool IsSignedBy(const wchar_t* signerName) const;

    // Loads the held file as a library (the libraries it needs come from
    // where the process searches, System32); null when it is not open or
    // does not load.
    HMODULE Load() const;
    // Starts the held file as a program (LaunchProgram with it as the held
    // image); false when it is not open or does not start from this file.
    bool Start(const wchar_t* arguments, const wchar_t* folder, int showCommand, CHandle* process) const;

    void Close() { m_file.Close(); }

    CCheckedFile(CCheckedFile&&) = default;
    CCheckedFile& operator=(CCheckedFile&&) = default;
    CCheckedFile(const CCheckedFile&) = delete;
    CCheckedFile& operator=(const CCheckedFile&) = delete;

private:
    std::wstring m_path;
    CHandle m_file;
};

// Opens the library, checks the publisher's signature on it and loads it;
// null when any of that fails. The loader the program's own libraries
// (7z.dll, ZadEREd.dll) are loaded with.
HMODULE LoadLibrarySignedByPublisher(const wchar_t* path);
