#include "startup/startup.h"

#include <commctrl.h>
#include <objbase.h>

#include <clocale>
#include <string>

#include "base/app_module.h"
#include "base/gdiplus_headers.h"
#include "base/handle.h"
#include "base/product_registry.h"
#include "base/program_path.h"
#include "base/ui_thread_window.h"
#include "base/silent_flag.h"
#include "base/smart_logger.h"
#include "config/seven_zip_extract.h"
#include "engine/checked_file.h"
#include "engine/file_removal.h"
#include "engine/registration_restore.h"
#include "engine/uninstall_task.h"
#include "layerui/display_scale.h"
#include "layerui/image.h"
#include "layerui/res_initializer.h"
#include "layerui/resource_manager.h"
#include "layerui/ui_font.h"
#include "machineid/new_mid.h"
#include "report/http_module.h"
#include "report/statistic.h"
#include "report/uninstall_config.h"
#include "report/statistic_event.h"
#include "startup/caller_check.h"
#include "startup/instance_mutex.h"
#include "startup/relaunch.h"
#include "startup/relocation_folder.h"
#include "startup/command_parser.h"
#include "startup/loggable_tail.h"
#include "startup/startup_messages.h"
#include "wizard/main_window_layout.h"
#include "wizard/main_wnd.h"
#include "wizard/message_box.h"

const wchar_t kLogFileName[] = L"vorud_uninst.log";
const DWORD kEventsAtExitWaitMs = 3000;
// A small picture of the program's, decoded to ready the decoder.
const UINT kWarmUpPicture = 246;

namespace {

// Resources taken by the start-up that the shutdown sequence gives back.
struct StartupState {
    bool comInitialized = false;
    ULONG_PTR gdiplusToken = 0;
    CHandle mid2Thread;
    CHandle decoderWarmUp;
};

void PrepareLogFile() {
    wchar_t temp[MAX_PATH + 1] = {};
    DWORD length = ::GetTempPathW(MAX_PATH + 1, temp);
    if (length == 0 || length > MAX_PATH) return;
    std::wstring path(temp, length);
    if (path.back() != L'\\') path += L'\\';
    path += kLogFileName;
    g_SmartLogger.SetLogFile(path.c_str());
}

// The product folder: the App Paths value "path" (32-bit view), when it names
// a path that exists.
bool LookUpProductFolder(std::wstring* folder) {
    std::wstring value;
    if (!ReadProductFolderValue(&value) ||
        value.empty() || ::GetFileAttributesW(value.c_str()) == INVALID_FILE_ATTRIBUTES)
        return false;
    *folder = value;
    return true;
}

// 12.1 and 19: the statistics carry the program's type and the product's
// version.
void IdentifyStatistics() {
    CStatistic* statistic = CStatistic::Instance();
    if (!statistic) return;
    statistic->SetType(L"vorud");
    std::wstring productFolder;
    if (LookUpProductFolder(&productFolder)) statistic->SetAppVersionFromFile(productFolder + L"\\rudare.exe");
}

void ReleaseOptionsRequest() {
    if (UninstallFeedbackConfig* feedback = UninstallFeedbackConfig::Instance()) feedback->ReleaseRequest();
}

// The key that names the failed check in "unist_init_fail".
const wchar_t kInitFailKey[] = L"{355143E0-402B-556b-B812-6F68F2C1E36C}";

void SendInitFailEvent(const std::wstring& check) {
    SendStatisticEvent(L"unist_init_fail", std::wstring(L"&") + kInitFailKey + L"=" + check);
}

// A run the user left by closing the window goes on to its end before the
// program ends: stopped halfway, it would leave a product without its entry
// in the list of installed programs and a half-deleted folder that no
// uninstaller can remove any more. The worker's reports still reach this
// thread, where the window's receiver (still attached, the window gone)
// records the run's end, so it keeps pumping.
void WaitForUninstallRun() {
    if (!g_UninstallTask.Uninstaller().IsRunning()) return;
    WriteLog(L"the window was closed while the uninstall runs, wait for it to finish");
    const DWORD start = ::GetTickCount();
    while (g_UninstallTask.Uninstaller().IsRunning()) {
        const DWORD waited = ::GetTickCount() - start;
        if (waited >= kEngineEndWaitMs) {
            WriteLog(L"the uninstall did not finish in time, exit");
            return;
        }
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
    }
    WriteLog(L"the uninstall finished");
}

// The wizard's window and message loop; the uninstall itself runs from it,
// and in a silent run without showing anything.
int RunMainWindow(const wchar_t* commandLineTail, int showCommand) {
    (void)commandLineTail;
    (void)showCommand;  // the window decides whether it shows itself
    CMessageLoop loop;
    g_AppModule.AddMessageLoop(&loop);
    int result = 0;
    {
        CMainWnd window;
        // Closing the window lets another setup program run, unless the
        // uninstall still runs: then the end of the process does.
        window.SetOnClosing([] {
            if (!g_UninstallTask.Uninstaller().IsRunning()) g_InstanceMutex.ReleaseAll();
        });
        if (window.CreateMainWindow()) result = loop.Run();
        // The window's receiver is the engine's callback until the window
        // object goes.
        WaitForUninstallRun();
    }
    g_AppModule.RemoveMessageLoop();
    return result;
}

// Steps 17 to 22, then the wizard; false when the program's own checks or
// its setup project failed (the relocated folder then stays).
bool RunUninstall(HINSTANCE instance, const wchar_t* tail, int showCommand, const std::wstring& productFolder,
                  const std::wstring& ownFolder) {
    // The program's own signature is checked meanwhile, for step 21.
    g_UninstallTask.CheckOwnSignatureAhead();

    // 17. The transport library next to the program, when the publisher
    // signed it (checked on the file that loads); without it the requests
    // that need it are not made.
    if (CHttpModule* module = CHttpModule::Instance()) module->Load(ownFolder, &LoadLibrarySignedByPublisher);

    // 18. The remote uninstall options, not waited for here.
    if (UninstallFeedbackConfig* feedback = UninstallFeedbackConfig::Instance())
        feedback->RequestOptions(productFolder);

    // 19. The statistics' type and version once more.
    IdentifyStatistics();

    // 20. The uninstall begins.
    SendStatisticEvent(L"uninstall_1");

    // 21. The program's own signature and 7z.dll.
    int code = g_UninstallTask.PreInitCheck();
    if (code != kPreInitOk) {
        WriteLog(L"pre init check failed, ret = %d", code);
        ShowStartupMessage(GetPreInitErrorText(code), MB_OK);
        SendInitFailEvent(L"PreInitCheck:" + std::to_wstring(code));
        ::Sleep(3000);
        return false;
    }

    // 22. The embedded setup project.
    if (!g_UninstallTask.InitConfig(instance, 209, L"SETUPCONFIG", L"vorud.ovnprj")) {
        WriteLog(L"init config failed, exit");
        ShowDamagedDialog();
        SendInitFailEvent(L"InitConfigFaile");
        ::Sleep(3000);
        return false;
    }
    // The project is read: 7z.dll has done its work. Freed, its memory goes
    // before the window shows, and its copy here can be deleted at the end.
    Unload7zLibrary();
    RunMainWindow(tail, showCommand);
    return true;
}

// The relocated copy: find the product, check the environment, read the
// embedded setup project and hand over to the wizard.
void RunSecondStage(HINSTANCE instance, const wchar_t* tail, int showCommand, CCommandParser* commandLine) {
    // 13. The product folder.
    std::wstring productFolder;
    if (!LookUpProductFolder(&productFolder)) {
        ShowStartupMessage(kDamagedText, MB_OK);
        return;
    }

    // 14. The engine works on that folder; the statistics carry the
    // product's version.
    g_UninstallTask.SetInstallDir(productFolder.c_str());
    if (CStatistic* statistic = CStatistic::Instance())
        statistic->SetAppVersionFromFile(productFolder + L"\\rudare.exe");

    // 15. The relocated copy's folder is the current directory (since step
    // 6).
    const std::wstring ownFolder = RunningProgramFolder();

    // 16. Restoration instead of uninstalling.
    if (commandLine && commandLine->HasOption(L"/K")) {
        RestoreRegistration restore;
        restore.Repair();
        restore.EnableAutorun();
    } else if (!RunUninstall(instance, tail, showCommand, productFolder, ownFolder)) {
        ReleaseOptionsRequest();
        return;
    }

    // 23. The options request goes; the relocated copy's folder goes, with
    // what is still in use scheduled for the next start of Windows.
    ReleaseOptionsRequest();
    DeleteRelocationFolder(ownFolder);
}

// The one way out of a started process.
int Shutdown(StartupState& state) {
    // 1. Another setup program may run now.
    g_InstanceMutex.ReleaseAll();
    // The last statistics events get a moment to leave: the worker threads
    // that send them end with the process.
    if (CStatistic* statistic = CStatistic::Instance()) statistic->WaitForEventsInFlight(kEventsAtExitWaitMs);
    if (state.mid2Thread) ::WaitForSingleObject(state.mid2Thread.Get(), kEventsAtExitWaitMs);
    WriteLog(L"exit");
    ResInitializer::Get().Uninit();
    g_AppModule.Term();
    if (state.comInitialized) ::CoUninitialize();
    if (state.decoderWarmUp) ::WaitForSingleObject(state.decoderWarmUp.Get(), INFINITE);
    if (state.gdiplusToken) Gdiplus::GdiplusShutdown(state.gdiplusToken);
    state = StartupState();
    return 0;
}

}  // namespace

int RunUninstallerProcess(HINSTANCE instance, const wchar_t* commandLineTail, int showCommand) {
    StartupState state;
    const wchar_t* tail = commandLineTail ? commandLineTail : L"";

    // 1. COM, single-threaded apartment.
    state.comInitialized = SUCCEEDED(::CoInitialize(nullptr));

    // 2. Make sure user32 is initialised before the common controls.
    ::DefWindowProcW(nullptr, 0, 0, 0);
    INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_BAR_CLASSES};
    ::InitCommonControlsEx(&controls);

    // 3. The runtime runs in the Chinese (Simplified) locale; the log's
    // encoding follows from it.
    std::setlocale(LC_ALL, "chs");

    // 4. The application module.
    g_AppModule.Init(instance);

    // 5. The log file, and the tail in it without the caller's token.
    PrepareLogFile();
    WriteStartLine(tail);

    // 6. The switches.
    CCommandParser* commandLine = CCommandParser::Instance();
    if (commandLine) commandLine->Parse(tail);
    const bool secondStage = commandLine && commandLine->HasOption(L"/READYUNINSTALL");

    // The second stage works in its own folder, whatever folder it was
    // started in (another one, such as the product folder, would be held
    // open by it and could not be removed).
    if (secondStage) {
        const std::wstring ownFolder = RunningProgramFolder();
        if (!ownFolder.empty()) ::SetCurrentDirectoryW(ownFolder.c_str());
    }

    // 7. A silent run is the product's own; anything else ends here, with
    // nothing more done.
    if (commandLine && !CheckCaller(*commandLine)) {
        WriteLog(L"illegal call");
        if (state.comInitialized) ::CoUninitialize();
        return 0;
    }

    // Both stages send events that carry mid2: it is worked out meanwhile.
    state.mid2Thread.Attach(StartWorkingOutMid2());

    // 8. GDI+.
    Gdiplus::GdiplusStartupInput gdiplusInput;
    if (Gdiplus::GdiplusStartup(&state.gdiplusToken, &gdiplusInput, nullptr) != Gdiplus::Ok)
        state.gdiplusToken = 0;

    // 9. The toolkit's UI font face, then the wizard's fonts and images.
    if (CUiFont* uiFont = CUiFont::Instance()) uiFont->Init();
    ResInitializer::Get().Init();

    // The second stage shows its window soon: its picture decoder gets ready
    // meanwhile. Above 100 % (the window opens on the primary monitor, at the
    // system's scale) its first frame's pictures are made meanwhile, from
    // their 2x artwork, resampled.
    if (secondStage && state.gdiplusToken && !(commandLine && commandLine->IsSilent())) {
        const int dpi = SystemDpi();
        CResourceManager* resources = CResourceManager::Instance();
        if (dpi != kDesignDpi && resources)
            resources->PrepareScaledImages(MainWindowFirstPagePictures(), dpi);
        else
            state.decoderWarmUp.Attach(StartWarmingUpPictureDecoder(kWarmUpPicture, L"PNG"));
    }

    // 10. The silent flag: from here on no message box shows itself.
    SetSilentFlag(commandLine && commandLine->IsSilent());
    CMessageBox::SetSilent(GetSilentFlag() ? 1 : 0);

    // The program's statistics events go to the statistics endpoint.
    SetStatisticEventSink(CStatistic::Instance());

    // 11. One setup program at a time. The second stage waits a moment for
    // its own first stage to hand the mutex over, and tells it once it has
    // it.
    if (!g_InstanceMutex.CheckSingleInstance(secondStage ? kHandOverWaitMs : 0)) {
        WriteLog(L"CheckSingleInstance failed, exit");
        ShowStartupMessage(kAlreadyRunningText, MB_OK);
        return Shutdown(state);
    }
    if (secondStage) ConfirmInstanceHandOver();

    // 12./13. The first stage relocates itself; the second does the work.
    if (secondStage) {
        RunSecondStage(instance, tail, showCommand, commandLine);
    } else {
        IdentifyStatistics();  // 12.1
        // 12.2 The mutex goes to the second stage without a moment in which
        // another setup program could take it; the relocation folder and
        // the copy stay held until then.
        CInstanceHandOver handOver;
        RelaunchedSecondStage started;
        if (commandLine && RelocateAndRelaunch(*commandLine, &started))
            handOver.HandOverTo(g_InstanceMutex, started.process.Get());
        else
            ShowDamagedDialog();
    }

    return Shutdown(state);
}
