// How long the engine takes to delete a product folder, against a bare
// recursive DeleteFileW / RemoveDirectoryW of an identical tree in the same
// prefix and run. The engine deletes on a worker thread and reports every
// file to the UI thread, as in a real uninstall, and, as start-up sets them,
// with the locale and the log file (in the temporary folder) in place, so
// that its log lines cost what they cost in a real run.
//
//   removal_bench [FILES_PER_FOLDER]   (default 20: 1 000 and 10 000 files)
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/smart_logger.h"
#include "base/ui_thread_window.h"
#include "config/setup_config.h"
#include "engine/uninstaller.h"

namespace {

const std::wstring kRoot = L"C:\\vorud-bench";

void MakeTree(const std::wstring& root, int folders, int filesPerFolder) {
    ::SHCreateDirectoryExW(nullptr, root.c_str(), nullptr);
    const char content[] = "product file content for the removal benchmark\r\n";
    for (int f = 0; f < folders; ++f) {
        wchar_t folder[MAX_PATH];
        std::swprintf(folder, MAX_PATH, L"%ls\\dir%03d", root.c_str(), f);
        ::CreateDirectoryW(folder, nullptr);
        for (int i = 0; i < filesPerFolder; ++i) {
            wchar_t file[MAX_PATH];
            std::swprintf(file, MAX_PATH, L"%ls\\file%02d.dat", folder, i);
            HANDLE h = ::CreateFileW(file, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
            DWORD written = 0;
            ::WriteFile(h, content, sizeof(content) - 1, &written, nullptr);
            ::CloseHandle(h);
        }
    }
}

void BareDelete(const std::wstring& folder) {
    WIN32_FIND_DATAW found;
    HANDLE search = ::FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = found.cFileName;
            if (name == L"." || name == L"..") continue;
            std::wstring path = folder + L"\\" + name;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                BareDelete(path);
            else
                ::DeleteFileW(path.c_str());
        } while (::FindNextFileW(search, &found));
        ::FindClose(search);
    }
    ::RemoveDirectoryW(folder.c_str());
}

double Now() {
    LARGE_INTEGER counter, frequency;
    ::QueryPerformanceCounter(&counter);
    ::QueryPerformanceFrequency(&frequency);
    return static_cast<double>(counter.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

struct EngineRun {
    CUninstaller* engine;
    std::wstring folder;
};

DWORD WINAPI RunEngine(void* parameter) {
    EngineRun* run = static_cast<EngineRun*>(parameter);
    ::CoInitialize(nullptr);
    run->engine->DeleteInstallDir(run->folder);
    ::CoUninitialize();
    return 0;
}

// The engine's deletion on a worker while this thread pumps messages.
double TimeEngine(const std::wstring& folder, int folders) {
    std::wstring list = kRoot + L"\\list.xml";
    std::string xml = "<RootDirFiles><Dir>";
    for (int f = 0; f < folders; ++f) {
        char item[64];
        std::snprintf(item, sizeof(item), "<Item Name=\"dir%03d\"/>", f);
        xml += item;
    }
    xml += "</Dir><File></File></RootDirFiles>";
    HANDLE h = ::CreateFileW(list.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    ::WriteFile(h, xml.data(), static_cast<DWORD>(xml.size()), &written, nullptr);
    ::CloseHandle(h);

    CSetupConfig config;
    if (!config.GetRootDirList()->Load(list.c_str())) {
        std::fprintf(stderr, "cannot read the root-directory list\n");
        std::exit(1);
    }
    ::DeleteFileW(list.c_str());
    CUninstaller engine(config);
    engine.SetInstallDir(folder.c_str());
    EngineRun run = {&engine, folder};

    double start = Now();
    HANDLE thread = ::CreateThread(nullptr, 0, &RunEngine, &run, 0, nullptr);
    while (::MsgWaitForMultipleObjects(1, &thread, FALSE, INFINITE, QS_ALLINPUT) != WAIT_OBJECT_0) {
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&message);
    }
    double elapsed = Now() - start;
    ::CloseHandle(thread);
    return elapsed;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    int filesPerFolder = argc > 1 ? std::max(1, _wtoi(argv[1])) : 20;
    ::CoInitialize(nullptr);
    if (!CreateUIThreadWindow()) {
        std::fprintf(stderr, "cannot create the UI-thread window\n");
        return 1;
    }
    // A real run's locale and log file.
    std::setlocale(LC_ALL, "chs");
    wchar_t temp[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, temp);
    const std::wstring log = std::wstring(temp) + L"vorud_removal_bench.log";
    ::DeleteFileW(log.c_str());
    g_SmartLogger.SetLogFile(log.c_str());
    std::printf("a real run: locale and log file (%ls) as start-up sets them\n", log.c_str());
    std::printf("%8s %8s %12s %12s %8s\n", "files", "folders", "engine ms", "bare ms", "ratio");
    for (int folders : {1000 / filesPerFolder, 10000 / filesPerFolder}) {
        if (folders < 1) folders = 1;
        BareDelete(kRoot);
        const std::wstring product = kRoot + L"\\product";
        const std::wstring bare = kRoot + L"\\bare";
        MakeTree(product, folders, filesPerFolder);
        MakeTree(bare, folders, filesPerFolder);

        double engineMs = TimeEngine(product, folders);
        double start = Now();
        BareDelete(bare);
        double bareMs = Now() - start;

        bool clean = ::GetFileAttributesW(product.c_str()) == INVALID_FILE_ATTRIBUTES &&
                     ::GetFileAttributesW(bare.c_str()) == INVALID_FILE_ATTRIBUTES;
        std::printf("%8d %8d %12.1f %12.1f %8.2f%s\n", folders * filesPerFolder, folders, engineMs, bareMs,
                    bareMs > 0 ? engineMs / bareMs : 0.0, clean ? "" : "  (not everything was deleted)");
        std::fflush(stdout);
    }
    BareDelete(kRoot);
    ::DeleteFileW(log.c_str());
    ::CoUninitialize();
    return 0;
}
