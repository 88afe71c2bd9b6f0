/*
 * Gives CCheckedFile its behavior: the constructor opens the path for reading with read sharing
 * only, and every check, load or start needs that handle open, then passes handle and path on to
 * the signature or launch routine.
 */
#include "engine/checked_file.h"

#include "base/plain_file.h"
#include "base/program_launch.h"
#include "engine/code_signature.h"

CCheckedFile::CCheckedFile(const std::wstring& path)
    : m_path(path), m_file(OpenPlainFile(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING)) {}

bool CCheckedFile::IsSignedByPublisher() const {
    return IsOpen() && IsHeldFileSignedByPublisher(m_file.Get(), m_path.c_str());
}

bool CCheckedFile::IsSignedBy(const wchar_t* signerName) const {
    return IsOpen() && IsHeldFileSignedBy(m_file.Get(), m_path.c_str(), signerName);
}

HMODULE CCheckedFile::Load() const { return IsOpen() ? ::LoadLibraryExW(m_path.c_str(), nullptr, 0) : nullptr; }

bool CCheckedFile::Start(const wchar_t* arguments, const wchar_t* folder, int showCommand, CHandle* process) const {
    return IsOpen() && LaunchProgram(m_path, arguments, folder, showCommand, m_file.Get(), process);
}

HMODULE LoadLibrarySignedByPublisher(const wchar_t* path) {
    if (!path || !*path) return nullptr;
    // library lives until the return, so the file stays held from the signature check through
    // LoadLibraryExW; a failed open or check returns null without loading.
    CCheckedFile library(path);
    return library.IsSignedByPublisher() ? library.Load() : nullptr;
}
