// How long the engine takes to delete a product folder, against a bare
// recursive DeleteFileW / RemoveDirectoryW of an identical tree in the same
// prefix and run, as a real run does it: the locale and the log file (in the
// temporary folder) set as start-up sets them, the engine's DeleteInstallDir
// on a worker thread, every file reported as the engine reports it (to the
// UI thread, synchronously, when the percent changes), where the real main
// window takes the report:
//   silent    the window never shown, its progress receiver without a window
//             (a "/S" run)
//   windowed  the window shown on its progress page, the spinner turning, the
//             bar and the percentage following the reports
// The three deletions run in turns, round after round, so that they share
// the machine's conditions; printed as median with the smallest and largest
// run, and per file. The trees hold 1 000, 10 000 and 100 000 files; the
// largest takes minutes a round under Wine, so it has rounds of its own
// (--rounds-100k, 0 leaves it out), and its per-file costs are set against
// the 10 000-file ones (does the engine's cost per file grow with the
// tree?). During the windowed 10 000-file runs the time between two spinner
// frames pushed to the screen is recorded and printed as a distribution,
// and at the end the process's peak working set.
//
//   removal_bench [--files-per-folder N] [--rounds N] [--rounds-100k N]   (20, 3 and 1)
#include <windows.h>
#include <objbase.h>
#include <psapi.h>
#include <shlobj.h>

#include <algorithm>
#include <atomic>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/app_module.h"
#include "base/precise_clock.h"
#include "base/silent_flag.h"
#include "base/smart_logger.h"
#include "base/ui_thread_window.h"
#include "bench/bench_support.h"
#include "config/setup_config.h"
#include "engine/uninstall_task.h"
#include "engine/uninstaller.h"
#include "layerui/animate_ctrl.h"
#include "layerui/layer_window.h"
#include "program_support.h"
#include "wizard/main_wnd.h"

using bench::BareDelete;
using bench::Figure;
using bench::MeasuredRatio;

namespace {

const std::wstring kRoot = L"C:\\vorud-bench";
// The spinner's frame time in the main window's layout.
const int kSpinnerMs = 40;

void MakeTree(const std::wstring& root, int folders, int filesPerFolder) {
    ::SHCreateDirectoryExW(nullptr, root.c_str(), nullptr);
    const char content[] = "product file content for the removal benchmark\r\n";
    for (int f = 0; f < folders; ++f) {
        wchar_t folder[MAX_PATH];
        std::swprintf(folder, MAX_PATH, L"%ls\\dir%04d", root.c_str(), f);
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

bool Gone(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES; }


// The engine as the wizard drives it, doing only the folder deletion: the
// progress receiver's StartUninstall runs DeleteInstallDir on a worker with
// the receiver as the engine's callback.
class FolderDeletionTask : public IUninstallTask {
public:
    FolderDeletionTask(CUninstaller& engine, const std::wstring& folder) : m_engine(engine), m_folder(folder) {}
    virtual ~FolderDeletionTask() {
        if (m_worker) {
            ::WaitForSingleObject(m_worker, INFINITE);
            ::CloseHandle(m_worker);
        }
    }

    int PreInitCheck() override { return 0; }
    bool InitConfig(HINSTANCE, UINT, const wchar_t*, const wchar_t*) override { return true; }
    void StartUninstall(IUninstallCallback* callback) override {
        if (m_worker) return;
        m_uiThread = ::GetCurrentThreadId();
        m_engine.SetCallback(callback);
        m_started = PreciseNowMs();
        m_worker = ::CreateThread(nullptr, 0, &Run, this, 0, nullptr);
    }
    void Log(const wchar_t* text) override { WriteLog(L"%s", text); }
    bool IsSiblingGameUnplayed() override { return false; }
    void SetUninstallSiblingGame(bool) override {}
    bool DetectSiblingGame() override { return false; }
    void SetRemoveAppData(bool) override {}
    void SetInstallDir(const wchar_t*) override {}
    void GetInstallDir(wchar_t*, int) override {}
    void DetachCallback() override { m_engine.SetCallback(nullptr); }
    bool QueryStyleFlag() override { return true; }
    void NoOperation() override {}

    bool Finished() const { return m_finished.load(); }
    HANDLE Worker() const { return m_worker; }
    double ElapsedMs() const { return m_ended - m_started; }

private:
    static DWORD WINAPI Run(void* parameter) {
        FolderDeletionTask* task = static_cast<FolderDeletionTask*>(parameter);
        ::CoInitialize(nullptr);
        task->m_engine.DeleteInstallDir(task->m_folder);
        task->m_ended = PreciseNowMs();
        ::CoUninitialize();
        task->m_finished = true;
        ::PostThreadMessageW(task->m_uiThread, WM_QUIT, 0, 0);  // ends the message loop
        return 0;
    }

    CUninstaller& m_engine;
    std::wstring m_folder;
    HANDLE m_worker = nullptr;
    DWORD m_uiThread = 0;
    double m_started = 0, m_ended = 0;
    std::atomic<bool> m_finished{false};
};

// The list of the product folder's top-level items: the generated folders.
bool LoadRootList(CSetupConfig& config, int folders) {
    std::wstring list = kRoot + L"\\list.xml";
    std::string xml = "<RootDirFiles><Dir>";
    for (int f = 0; f < folders; ++f) {
        char item[64];
        std::snprintf(item, sizeof(item), "<Item Name=\"dir%04d\"/>", f);
        xml += item;
    }
    xml += "</Dir><File></File></RootDirFiles>";
    HANDLE h = ::CreateFileW(list.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    ::WriteFile(h, xml.data(), static_cast<DWORD>(xml.size()), &written, nullptr);
    ::CloseHandle(h);
    bool loaded = config.GetRootDirList()->Load(list.c_str());
    ::DeleteFileW(list.c_str());
    return loaded;
}

class SpinnerFrameProbe : public ILoopMessageFilter {
public:
    SpinnerFrameProbe(CLayerAnimateCtrl* spinner, HWND window, std::vector<double>* frames)
        : m_spinner(spinner), m_window(window), m_frames(frames) {}
    BOOL PreTranslateMessage(MSG* msg) override {
        if (m_spinner && msg->hwnd == m_window && msg->message == WM_LAYER_REDRAW &&
            m_spinner->GetCurrentFrame() != m_shown) {
            m_shown = m_spinner->GetCurrentFrame();
            m_frames->push_back(PreciseNowMs());
        }
        return FALSE;
    }

private:
    CLayerAnimateCtrl* m_spinner;
    HWND m_window;
    std::vector<double>* m_frames;
    int m_shown = -1;
};

// One deletion of the folder through the real main window; the spinner's
// frame times go to frames when given. Returns the engine's time.
double TimeWindowRun(const std::wstring& folder, int folders, bool windowed, std::vector<double>* frames) {
    CSetupConfig config;
    if (!LoadRootList(config, folders)) {
        std::fprintf(stderr, "cannot read the root-directory list\n");
        std::exit(1);
    }
    CUninstaller engine(config);
    engine.SetInstallDir(folder.c_str());
    FolderDeletionTask task(engine, folder);

    SetSilentFlag(!windowed);
    CMainWnd window(&task);
    if (!window.CreateMainWindow()) {
        std::fprintf(stderr, "cannot create the main window\n");
        std::exit(1);
    }
    // Interactive: "立即卸载" as a click gives it; silent: the window starts
    // the engine itself from the message loop.
    if (windowed) window.PostMessage(WM_COMMAND, kCmdUninstallNow, 0);

    // The program's own message loop, which sees each message before it is
    // dispatched: a spinner frame goes to the screen with the first redraw
    // after the frame changed.
    SpinnerFrameProbe probe(frames ? window.Controls().spinner : nullptr, window.m_hWnd, frames);
    CMessageLoop loop;
    loop.AddMessageFilter(&probe);
    if (!task.Finished()) loop.Run();
    engine.SetCallback(nullptr);
    window.DestroyWindow();
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&message);
    SetSilentFlag(false);
    return task.ElapsedMs();
}

struct Series {
    std::vector<double> ms;
    double Median() const { return bench::Median(ms); }
    double Min() const { return ms.empty() ? 0 : *std::min_element(ms.begin(), ms.end()); }
    double Max() const { return ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end()); }
};

int Argument(int argc, wchar_t** argv, const wchar_t* name, int fallback, int least = 1) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::wstring(argv[i]) == name) return std::max(least, _wtoi(argv[i + 1]));
    return fallback;
}

double Percentile(std::vector<double> values, double share) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    size_t at = static_cast<size_t>(share * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(at, values.size() - 1)];
}

void PrintFrameIntervals(const std::vector<double>& intervals, int frameMs) {
    if (intervals.empty()) {
        std::printf("spinner: no frames recorded\n");
        return;
    }
    const double p95 = Percentile(intervals, 0.95);
    std::printf("spinner frame intervals during the windowed %s-file runs (%zu intervals, timer %d ms):\n", "10 000",
                intervals.size(), frameMs);
    std::printf("  p50 %.1f ms   p90 %.1f   p95 %.1f   p99 %.1f   max %.1f   goal p95 <= 60 ms: %s\n",
                Percentile(intervals, 0.5), Percentile(intervals, 0.9), p95, Percentile(intervals, 0.99),
                Percentile(intervals, 1.0), p95 <= 60 ? "met" : "MISSED");
    const double edges[] = {45, 60, 100, 200};
    int counts[5] = {};
    for (double v : intervals) {
        int bucket = 0;
        while (bucket < 4 && v > edges[bucket]) ++bucket;
        ++counts[bucket];
    }
    std::printf("  <=45 ms %d   45-60 %d   60-100 %d   100-200 %d   >200 %d\n", counts[0], counts[1], counts[2],
                counts[3], counts[4]);
}

// One tree size's deletions, in turns round after round.
struct SizeRuns {
    int files = 0;
    int rounds = 0;
    Series bare, silent, windowed;
    bool allDeleted = true;
};

SizeRuns RunSize(int folders, int filesPerFolder, int rounds, std::vector<double>* frameIntervals) {
    SizeRuns runs;
    runs.files = folders * filesPerFolder;
    runs.rounds = rounds;
    for (int round = 0; round < rounds; ++round) {
        BareDelete(kRoot);
        const std::wstring bareTree = kRoot + L"\\bare", silentTree = kRoot + L"\\silent",
                           windowTree = kRoot + L"\\windowed";
        MakeTree(bareTree, folders, filesPerFolder);
        MakeTree(silentTree, folders, filesPerFolder);
        MakeTree(windowTree, folders, filesPerFolder);

        // Each round begins with another of the three.
        for (int turn = 0; turn < 3; ++turn) {
            switch ((round + turn) % 3) {
            case 0: {
                double start = PreciseNowMs();
                BareDelete(bareTree);
                runs.bare.ms.push_back(PreciseNowMs() - start);
                break;
            }
            case 1:
                runs.silent.ms.push_back(TimeWindowRun(silentTree, folders, false, nullptr));
                break;
            default: {
                std::vector<double> frames;
                runs.windowed.ms.push_back(TimeWindowRun(windowTree, folders, true, frameIntervals ? &frames : nullptr));
                for (size_t i = 1; i < frames.size(); ++i) frameIntervals->push_back(frames[i] - frames[i - 1]);
                break;
            }
            }
        }
        runs.allDeleted = runs.allDeleted && Gone(bareTree) && Gone(silentTree) && Gone(windowTree);
    }
    return runs;
}

// A mode's median [min-max] in ms, its ratio to the bare delete's median and
// its cost per file; the goal (goal, 0 for none: at most that, and the
// largest run at most largest) is shown for the 10 000-file runs.
void PrintRow(int files, const char* mode, const Series& s, double floor, double goal, double largest) {
    if (s.ms.empty()) return;
    const double ratio = floor > 0 ? s.Median() / floor : 0;
    const double largestRatio = floor > 0 ? s.Max() / floor : 0;
    char goalText[96] = "";
    if (goal > 0)
        std::snprintf(goalText, sizeof(goalText), "   goal <= %.1f, none above %.1f: %s", goal, largest,
                      ratio <= goal && largestRatio <= largest ? "met" : "MISSED");
    std::printf("%7d %-9s %10.1f [%8.1f-%8.1f] %8.2f [%.2f-%.2f] %9.4f%s\n", files, mode, s.Median(), s.Min(),
                s.Max(), ratio, floor > 0 ? s.Min() / floor : 0, largestRatio, s.Median() / files, goalText);
}

void PrintSize(const SizeRuns& runs) {
    const double floor = runs.bare.Median();
    const bool goal = runs.files == 10000;
    PrintRow(runs.files, "bare", runs.bare, floor, 0, 0);
    PrintRow(runs.files, "silent", runs.silent, floor, goal ? 1.5 : 0, 1.8);
    PrintRow(runs.files, "windowed", runs.windowed, floor, goal ? 1.6 : 0, 1.8);
    std::fflush(stdout);
}

// A mode's cost per file in the larger tree over that in the smaller one.
double PerFileGrowth(const Series& larger, int largerFiles, const Series& smaller, int smallerFiles) {
    return MeasuredRatio(larger.Median() / largerFiles, smaller.Median() / smallerFiles);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const int filesPerFolder = Argument(argc, argv, L"--files-per-folder", 20);
    const int rounds = Argument(argc, argv, L"--rounds", 3);
    const int roundsLargest = Argument(argc, argv, L"--rounds-100k", 1, 0);
    ::CoInitialize(nullptr);
    ToolkitSession toolkit;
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
    std::printf("a real run: locale and log file (%ls) as start-up sets them; %d rounds, median [min-max]\n",
                log.c_str(), rounds);
    std::printf("%7s %-9s %28s %22s %9s\n", "files", "mode", "ms", "ratio to bare", "ms/file");

    auto folders = [&](int files) { return std::max(1, files / filesPerFolder); };
    std::vector<double> frameIntervals;
    const SizeRuns small = RunSize(folders(1000), filesPerFolder, rounds, nullptr);
    PrintSize(small);
    const SizeRuns medium = RunSize(folders(10000), filesPerFolder, rounds, &frameIntervals);
    PrintSize(medium);
    SizeRuns large;
    if (roundsLargest > 0) {
        std::printf("%d folders of %d files: %d round%s (a round takes minutes here; the other sizes have %d)\n",
                    folders(100000), filesPerFolder, roundsLargest, roundsLargest == 1 ? "" : "s", rounds);
        std::fflush(stdout);
        large = RunSize(folders(100000), filesPerFolder, roundsLargest, nullptr);
        PrintSize(large);
        std::printf("cost per file, %d files over %d (ms per file / ms per file): bare %.2f, silent %.2f, "
                    "windowed %.2f\n",
                    large.files, medium.files, PerFileGrowth(large.bare, large.files, medium.bare, medium.files),
                    PerFileGrowth(large.silent, large.files, medium.silent, medium.files),
                    PerFileGrowth(large.windowed, large.files, medium.windowed, medium.files));
    } else {
        std::printf("the 100 000-file tree left out (--rounds-100k 0)\n");
    }
    PrintFrameIntervals(frameIntervals, kSpinnerMs);

    PROCESS_MEMORY_COUNTERS memory = {};
    memory.cb = sizeof(memory);
    if (::GetProcessMemoryInfo(::GetCurrentProcess(), &memory, sizeof(memory)))
        std::printf("peak working set of this process (main window, engine, up to %d-file runs): %.1f MB "
                    "(the real second stage's, with its goal, is in the start benchmark)\n",
                    std::max(medium.files, large.files), bench::Megabytes(memory.PeakWorkingSetSize));
    const bool allDeleted = small.allDeleted && medium.allDeleted && large.allDeleted;
    if (!allDeleted) std::printf("NOT EVERYTHING WAS DELETED\n");
    BareDelete(kRoot);
    ::DeleteFileW(log.c_str());

    // The engine's deletion at 10 000 files, silent and windowed, over the
    // bare delete; its cost per file at 100 000 files over that at 10 000.
    Figure("removal_silent", MeasuredRatio(medium.silent.Median(), medium.bare.Median()));
    Figure("removal_windowed", MeasuredRatio(medium.windowed.Median(), medium.bare.Median()));
    if (roundsLargest > 0)
        Figure("scale_per_file_100k_over_10k",
               PerFileGrowth(large.silent, large.files, medium.silent, medium.files));
    ::CoUninitialize();
    return allDeleted ? 0 : 1;
}
