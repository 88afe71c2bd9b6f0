/*
 * Rebuilds the product's registration from the folder read in the constructor. Repair clears the
 * old-name shortcuts and start-menu folders, then recreates the shortcuts, and writes the
 * Uninstall entry only if every shortcut was made. EnableAutorun sets the switch file and the
 * autorun registration. Both methods do nothing unless that folder is set and exists as a
 * directory.
 */
#include "engine/registration_restore.h"

#include <windows.h>
#include <shlobj.h>
#include <shlwapi.h>

#include "base/product_registry.h"
#include "engine/autorun.h"
#include "engine/file_removal.h"
#include "engine/product_traces.h"
#include "engine/shell_links.h"
#include "engine/uninstall_entry.h"

using namespace product_traces;

RestoreRegistration::RestoreRegistration() {
    // Cleared on a failed read, so whatever the read left behind cannot pass HasProductFolder.
    if (!ReadProductFolderValue(&m_productFolder)) m_productFolder.clear();
}

bool RestoreRegistration::HasProductFolder() const {
    return !m_productFolder.empty() && ::PathIsDirectoryW(m_productFolder.c_str());
}

void RestoreRegistration::Repair() {
    if (!HasProductFolder()) return;
    RemoveOldShortcuts();
    std::wstring commonPrograms = ShellFolder(CSIDL_COMMON_PROGRAMS);
    std::wstring userPrograms = ShellFolder(CSIDL_PROGRAMS);
    for (const std::wstring& folder :
         {JoinPath(commonPrograms, kOldDisplayName), JoinPath(commonPrograms, kDisplayName),
          JoinPath(userPrograms, kOldDisplayName)}) {
        if (!folder.empty()) DeleteTreeOrPending(folder);
    }
    if (CreateShortcuts(m_productFolder)) WriteUninstallEntry(m_productFolder);
}

void RestoreRegistration::EnableAutorun() {
    if (!HasProductFolder()) return;
    ::WritePrivateProfileStringW(kAutorunSection, kAutorunKey, L"1", AutorunSwitchFile(m_productFolder).c_str());
    std::wstring program = JoinPath(m_productFolder, kProgramName);
    SetAutoRun(true, program.c_str(), kAutorunName, kAutorunDescription, kAutorunDelaySeconds);
}
