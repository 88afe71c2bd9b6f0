#include "engine/uninstaller.h"

#include <shlobj.h>
#include <shlwapi.h>

#include <iterator>

#include "base/debug_output.h"
#include "base/product_registry.h"
#include "base/simple_bind.h"
#include "base/smart_logger.h"
#include "base/ui_thread_window.h"
#include "engine/file_removal.h"
#include "engine/process_kill.h"
#include "base/product_version.h"
#include "engine/program_runner.h"
#include "engine/system_cleanup.h"
#include "engine/uninstall_hooks.h"
#include "report/uninstall_report.h"

namespace {

// What a new start of the uninstaller in the product folder needs, should
// this run be cut off: its first stage finds the product by rudare.exe and
// copies Uninstall.exe, 7z.dll and ZadEREd.dll from the folder
// (startup/relaunch.cpp). They are the folder's last files, the uninstaller
// that the list entry names the very last. (Plain texts: a run may go on
// while the process destroys its static objects.)
const wchar_t* const kFilesOfTheNextStart[] = {L"Utils\\ZadEREd.dll", L"Utils\\7z.dll", L"rudare.exe",
                                               L"Uninstall.exe"};

std::wstring JoinPath(const std::wstring& folder, const wchar_t* name) {
    wchar_t path[MAX_PATH] = {};
    if (folder.size() >= MAX_PATH) return std::wstring();
    folder.copy(path, folder.size());
    if (!::PathAppendW(path, name)) return std::wstring();
    return path;
}

}  // namespace

CUninstaller::CUninstaller(CSetupConfig& config) : m_config(config) {}

void CUninstaller::Start(IUninstallCallback* callback) {
    SetCallback(callback);
    m_worker.Start(0, this);
    WriteLog(L"start uninstall thread...");
}

void CUninstaller::DetachCallback() {
    _BaseModule::CAutoLocker lock(m_lock);
    m_callback = nullptr;
}

void CUninstaller::OnThreadRun(int) {
    m_productVersion = GetProductVersionText(JoinPath(m_installDir, L"rudare.exe"));
    m_productPid = ReadChannelId();
    RunSteps();
}

void CUninstaller::RunSteps() {
    NotifyStart();
    ReportProgress(1);

    WriteLog(L"start call program");
    RunCallProgramOnUninst(m_config, m_installDir.c_str());
    RunRundllUnRegister(m_config, m_installDir.c_str());
    m_pluginTask.StartTask(m_installDir);
    RunRunList(m_installDir.c_str());
    CallFilePeUninstallers(m_installDir.c_str());
    ReportProgress(4);

    WriteLog(L"start close all processes");
    KillProcessesInInstallPath(&m_config, m_installDir);
    ReportProgress(5);

    CallWallpaperHelperUninst(m_installDir);
    WriteLog(L"remove desktop shortcuts");
    RemoveDesktopShortcuts();
    ReportProgress(6);

    WriteLog(L"remove start menu shortcuts");
    RemoveStartMenuFolder();
    RemoveLocalAppDataFolder(L"rudare\\cef_cache");
    WriteLog(L"remove cef cache");
    if (m_removeAppData) {
        WriteLog(L"remove appdata");
        RemoveLocalAppDataFolder(L"rudare");
    }
    ReportProgress(7);

    WriteLog(L"remove file by registry");
    RemoveFilesByRegistryList(m_installDir, kFileListKey, m_lockedItems);
    RemoveFilesByRegistryList(m_installDir, kFilePeKey, m_lockedItems);
    WriteLog(L"remove registry");
    RemoveProductKeys(m_config);
    ReportProgress(8);

    WriteLog(L"remove autorun");
    RemoveAutorun(m_installDir);
    ReportProgress(9);

    RunGuardUninstall();
    RemoveProductService();

    WriteLog(L"start delete all files in %s", m_installDir.c_str());
    DeleteInstallDir(m_installDir);
    WriteLog(L"end delete all files in %s", m_installDir.c_str());
    // The product stays in the list of installed programs, with the
    // uninstaller it names in its folder, until the folder's files are gone:
    // a run cut off before is finished by starting the uninstaller again
    // from the list.
    DeleteUninstallEntry();

    // There is no step for the "DivurazoradaRO" service: nothing shows it
    // is the product's, and the log names only what was done.
    RemoveQuorraLeftovers();
    ReportProgress(97);

    SweepTmpFiles(m_installDir, L".tmp");
    ReportProgress(98);

    WriteLog(L"start create runonce bat");
    ScheduleLockedItems(m_lockedItems, m_installDir.c_str());
    KillAssistDllUsers();
    ReportProgress(100);

    NotifyEnd();
    bool reported = ReportUninstallInfo(L"set", m_productPid, m_productVersion);
    WriteLog(L"re unistinfo ret=%lu", static_cast<unsigned long>(reported ? 1 : 0));

    _BaseModule::CAutoLocker lock(m_lock);
    if (m_callback) m_callback->OnRealInstallEnd();
}

void CUninstaller::RemoveLocalAppDataFolder(const wchar_t* relative) {
    wchar_t localAppData[MAX_PATH] = {};
    if (FAILED(::SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT,
                                  localAppData)))
        return;
    std::wstring folder = JoinPath(localAppData, relative);
    if (!folder.empty() && ::PathFileExistsW(folder.c_str())) DeleteTreeOrPending(folder);
}

void CUninstaller::ReportProgress(int n) {
    wchar_t line[32];
    wsprintfW(line, L"nProgress=%d\n", n);
    OutputDebugLine(line);
    const int percent = n < 99 ? n : 99;
    if (percent == m_reportedPercent) {
        // Most files of a large folder leave the percent as it was: the
        // callback hears of them here, without a trip to the UI thread.
        _BaseModule::CAutoLocker lock(m_lock);
        if (m_callback) m_callback->OnUninstallProgress(percent);
        return;
    }
    m_reportedPercent = percent;
    mf_bind_t_1<CUninstaller, CUninstaller*, void, int> call(&CUninstaller::NotifyProgress, this, percent);
    CallOnUIThread(&call);
}

void CUninstaller::StepFileProgress() {
    ++m_fileCounter;
    if (m_fileCounter >= m_fileTotal) m_fileCounter = m_fileTotal;
    if (m_fileTotal <= 0) return;
    float share = static_cast<float>(m_fileCounter) / static_cast<float>(m_fileTotal) * 88.0f + 10.0f;
    ReportProgress(static_cast<int>(share));
}

void CUninstaller::DeleteInstallDir(const std::wstring& folder) {
    if (folder.empty() || folder.size() >= MAX_PATH) return;
    ProductEntryTest test(m_config.GetRootDirList(), m_installDir);
    if (!CountRemovableFiles(folder, test, m_fileTotal)) m_fileTotal = 200;
    const std::vector<std::wstring> lastFiles(std::begin(kFilesOfTheNextStart), std::end(kFilesOfTheNextStart));
    DeleteProductEntries(folder, test, m_lockedItems, [this] { StepFileProgress(); }, lastFiles);
}

void CUninstaller::KillAssistDllUsers() { ::KillAssistDllUsers(m_installDir); }

void CUninstaller::RunGuardUninstall() { ::RunGuardUninstall(m_installDir); }

void CUninstaller::NotifyStart() {
    mf_bind_t<CUninstaller, CUninstaller*, void> call(&CUninstaller::CallStart, this);
    CallOnUIThread(&call);
}

void CUninstaller::NotifyProgress(int percent) {
    if (m_callback) m_callback->OnUninstallProgress(percent);
}

void CUninstaller::NotifyEnd() {
    mf_bind_t<CUninstaller, CUninstaller*, void> call(&CUninstaller::CallEnd, this);
    CallOnUIThread(&call);
}

void CUninstaller::CallStart() {
    if (m_callback) m_callback->OnUninstallStart();
}

void CUninstaller::CallEnd() {
    if (m_callback) m_callback->OnUninstallEnd();
}
