/*
 * The engine object that start-up and the wizard share: PreInitCheck, setup-project loading and
 * setters that pass straight to the held CUninstaller. CheckOwnSignatureAhead opens the running
 * program once and starts the publisher check on that held handle. PreInitCheck takes its answer
 * and releases both before creating the UI-thread window and loading 7z.dll through the
 * publisher-checked loader. The sibling-game choice counts only after DetectSiblingGame has found
 * the game.
 */
#include "engine/uninstall_task.h"

#include <shlwapi.h>

#include <cwctype>
#include <string>

#include "base/registry_key.h"
#include "base/smart_logger.h"
#include "base/ui_thread_window.h"
#include "config/seven_zip_extract.h"
#include "engine/checked_file.h"
#include "engine/code_signature.h"

CUninstallTask& g_UninstallTask = *new CUninstallTask;

namespace {

const wchar_t kGameCenterKey[] = L"SOFTWARE\\OVNGameCenter";

// A string value of HKEY_LOCAL_MACHINE (32-bit view) read into 260
// characters; empty when missing.
std::wstring ReadMachineString(const wchar_t* subKey, const wchar_t* name) {
    std::wstring value;
    ReadRegistryString(HKEY_LOCAL_MACHINE, subKey, KEY_WOW64_32KEY, name, MAX_PATH, &value);
    return value;
}

std::wstring RunningProgramPath() {
    wchar_t path[MAX_PATH] = {};
    DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    // A return of MAX_PATH means the name was cut off, so an empty path is returned instead of a
    // truncated one.
    if (length == 0 || length >= MAX_PATH) return std::wstring();
    return path;
}

}  // namespace

void CUninstallTask::CheckOwnSignatureAhead() {
    if (m_ownSignatureCheck) return;
    m_ownImage = CCheckedFile(RunningProgramPath());
    m_ownSignatureCheck.reset(new CPublisherSignatureCheck(m_ownImage.Path(), m_ownImage.Handle()));
}

int CUninstallTask::PreInitCheck() {
    std::wstring self = RunningProgramPath();
    // The check started ahead is of the same file, checked on the held file.
    CheckOwnSignatureAhead();
    const bool signedByPublisher = m_ownSignatureCheck->Result();
    // The check is dropped before the held file is closed, since it was started on that file's
    // handle.
    m_ownSignatureCheck.reset();
    m_ownImage.Close();
    if (!signedByPublisher) return kPreInitBadSignature;
    CreateUIThreadWindow();
    // With no backslash, npos + 1 wraps to 0 and the name stays bare; "C:\p\Uninstall.exe" gives
    // "C:\p\7z.dll".
    std::wstring sevenZip = self.substr(0, self.find_last_of(L'\\') + 1) + L"7z.dll";
    // Checked on the file it loads: one that fails the publisher check is as
    // good as none.
    return Load7zLibrary(sevenZip.c_str(), &LoadLibrarySignedByPublisher) ? kPreInitOk : kPreInit7zMissing;
}

bool CUninstallTask::InitConfig(HINSTANCE module, UINT resourceId, const wchar_t* resourceType,
                                const wchar_t* entryName) {
    return m_config.Init(module, resourceId, resourceType, entryName);
}

void CUninstallTask::StartUninstall(IUninstallCallback* callback) { m_uninstaller.Start(callback); }

void CUninstallTask::Log(const wchar_t* text) { WriteLog(L"%s", text ? text : L""); }

bool CUninstallTask::IsSiblingGameUnplayed() { return ReadMachineString(kGameCenterKey, L"Played").empty(); }

void CUninstallTask::SetUninstallSiblingGame(bool flag) {
    // Ignored until DetectSiblingGame has set the detected flag.
    if (m_uninstaller.GetSiblingGameDetected()) m_uninstaller.SetUninstallSiblingGame(flag);
}

bool CUninstallTask::DetectSiblingGame() {
    std::wstring vendor = ReadMachineString(kGameCenterKey, L"VendorID");
    // Lowercased so that any casing of "vorud" in the vendor matches.
    for (wchar_t& c : vendor) c = static_cast<wchar_t>(std::towlower(c));
    bool detected = vendor.find(L"vorud") != std::wstring::npos;
    m_uninstaller.SetSiblingGameDetected(detected);
    return detected;
}

void CUninstallTask::SetRemoveAppData(bool flag) { m_uninstaller.SetRemoveAppData(flag); }

void CUninstallTask::SetInstallDir(const wchar_t* path) { m_uninstaller.SetInstallDir(path); }

void CUninstallTask::GetInstallDir(wchar_t* buffer, int capacity) {
    const std::wstring& folder = m_uninstaller.GetInstallDir();
    // Room is needed for the terminator: capacity 10 takes at most 9 characters.
    if (folder.empty() || !buffer || capacity <= 0 || folder.size() >= static_cast<size_t>(capacity)) return;
    folder.copy(buffer, folder.size());
    buffer[folder.size()] = 0;
}

void CUninstallTask::DetachCallback() { m_uninstaller.DetachCallback(); }
