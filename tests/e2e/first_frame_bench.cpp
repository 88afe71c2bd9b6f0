// The start of the real program as a user meets it, and its memory: a
// benchmark run as a child of the end-to-end test program (./vorud bench).
//
//   e2e_tests --vorud-child first_frame_bench [RUNS] [FILES]   (default 7 and 10000)
//
// FILES 0 times the starts only, with no figure lines (./vorud bench times
// them so at another display scale).
// With the product installed, Uninstall.exe is started in the product folder
// as the list of installed programs starts it, RUNS times; each run is timed
// from the start to the main window's first frame on the screen (its centre
// pixel changes), through both stages, and closed on its confirmation page.
// The phases come from the processes' own creation and exit times, and the
// unpacking and parsing of the embedded setup project is timed in this
// process on the built program's own resource. For the floor, the same
// program is started where it ends at once (a silent second stage without
// its token is refused before anything else): the first frame is set
// against two such starts, as the program is two processes. Each run is
// paired with one whose remote options request hangs (the endpoint answers
// nothing): the window must not wait for the network. Then a run of FILES
// product files through the wizard gives the second stage's working set and
// private bytes at its first frame and at their peak; the working set at
// the first frame is also set against the floor's at its largest (the
// refused program also has Wine's own libraries and the program's image
// mapped: what the second stage has more is its own).
#include <windows.h>
#include <objbase.h>
#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "base/handle.h"
#include "base/precise_clock.h"
#include "bench/bench_support.h"
#include "config/setup_config.h"
#include "config/seven_zip_extract.h"
#include "engine/checked_file.h"
#include "installed_product.h"
#include "report/test_endpoint.h"
#include "test_support.h"

using namespace e2e;
using bench::Figure;
using bench::Median;
using bench::Megabytes;
using bench::Memory;
using bench::ProcessTimes;
using bench::SystemMs;
using bench::TimesOf;
using testing_support::Narrow;
using testing_support::WaitUntil;

namespace {


HANDLE Start(const std::wstring& program, const std::wstring& arguments) {
    std::wstring commandLine = L"\"" + program + L"\" " + arguments;
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info = {};
    if (!::CreateProcessW(program.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, L"C:\\", &startup,
                          &info))
        return nullptr;
    ::CloseHandle(info.hThread);
    return info.hProcess;
}

COLORREF ScreenPixel(POINT at) {
    HDC screen = ::GetDC(nullptr);
    COLORREF colour = ::GetPixel(screen, at.x, at.y);
    ::ReleaseDC(nullptr, screen);
    return colour;
}

// Where the centred main window's centre lands.
POINT WindowCentre() {
    RECT work = {};
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    return POINT{(work.left + work.right) / 2, (work.top + work.bottom) / 2};
}

struct StartRun {
    double firstStageEnd = 0;    // from the start, ms
    double secondStageStart = 0;
    double windowShown = 0;
    double firstFrame = 0;
    bool ok = false;
};

// One start in the product folder, up to the first frame; the second stage
// is closed on its confirmation page afterwards (it removes nothing then).
StartRun TimeOneStart(const InstalledProduct& product) {
    StartRun run;
    const POINT centre = WindowCentre();
    const COLORREF before = ScreenPixel(centre);
    const double startSystem = SystemMs(), start = PreciseNowMs();
    CHandle first(Start(product.folder + L"\\Uninstall.exe", L""));
    if (!first) return run;
    SecondStage second;
    CHandle secondProcess;
    HWND window = nullptr;
    while (PreciseNowMs() - start < 30000) {
        if (!secondProcess && FindSecondStage(&second))
            secondProcess.Attach(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE | PROCESS_TERMINATE,
                                               FALSE, second.id));
        if (secondProcess && !window && (window = WindowOf(second.id, kMainWindowClass)) != nullptr)
            run.windowShown = PreciseNowMs() - start;
        if (window && ScreenPixel(centre) != before) {
            run.firstFrame = PreciseNowMs() - start;
            break;
        }
        ::Sleep(1);
    }
    if (window && !run.firstFrame) run.firstFrame = run.windowShown;  // the picture matched what lay below
    ::WaitForSingleObject(first.Get(), 10000);
    const ProcessTimes firstTimes = TimesOf(first.Get());
    run.firstStageEnd = firstTimes.exited - startSystem;
    if (secondProcess) run.secondStageStart = TimesOf(secondProcess.Get()).created - startSystem;
    if (window) ::PostMessageW(window, WM_CLOSE, 0, 0);
    if (secondProcess && ::WaitForSingleObject(secondProcess.Get(), 20000) != WAIT_OBJECT_0)
        ::TerminateProcess(secondProcess.Get(), 1);
    run.ok = window != nullptr;
    return run;
}

void Row(const char* name, const std::vector<double>& values) {
    if (values.empty()) return;
    std::printf("  %-46s %8.1f ms  [%.1f-%.1f]\n", name, Median(values),
                *std::min_element(values.begin(), values.end()), *std::max_element(values.begin(), values.end()));
}

// The floor's working set at its largest. Wine reads a process's working
// set and its peak (the high-water mark of the system's record of the
// process) from the running process, and once the process has gone it
// answers nothing or 0; that can come a moment before or after the end is
// signalled, and the peak still grows while the process takes itself down.
// So the refused program is asked for its peak without pause from its start
// and on past the signal of its end until the answers stop (50 ms at most):
// the peak only grows, so the largest answer is the peak it reached up to
// its last moment that can be asked about. The output shows when that last
// answer came against the process's recorded end.
struct FloorPeak {
    SIZE_T peak = 0;
    double lastFromEnd = 0;  // ms from the process's recorded end to the last answer
    int answers = 0;
};

FloorPeak SampleFloorPeak(const std::wstring& program) {
    FloorPeak sampled;
    CHandle refused(Start(program, L"/READYUNINSTALL /S"));
    if (!refused) return sampled;
    double lastAt = 0, endedAt = 0;
    for (;;) {
        PROCESS_MEMORY_COUNTERS counters = {};
        counters.cb = sizeof(counters);
        if (::GetProcessMemoryInfo(refused.Get(), &counters, sizeof(counters)) && counters.PeakWorkingSetSize > 0) {
            sampled.peak = std::max(sampled.peak, counters.PeakWorkingSetSize);
            lastAt = SystemMs();
            ++sampled.answers;
        } else if (endedAt > 0) {
            break;
        }
        if (endedAt == 0 && ::WaitForSingleObject(refused.Get(), 0) == WAIT_OBJECT_0) endedAt = SystemMs();
        if (endedAt > 0 && SystemMs() - endedAt > 50) break;
    }
    if (sampled.answers > 0) sampled.lastFromEnd = lastAt - TimesOf(refused.Get()).exited;
    return sampled;
}

// Whatever way the benchmark ends, nothing of the product stays behind: a
// product left installed would change what the tests after it see.
class ProductRemover {
public:
    explicit ProductRemover(const InstalledProduct& product) : m_product(product) {}
    ~ProductRemover() { RemoveProduct(m_product); }

private:
    const InstalledProduct& m_product;
};

}  // namespace

VORUD_TEST_CHILD(first_frame_bench) {
    const int runs = argc > 0 ? std::max(1, _wtoi(argv[0])) : 7;
    const int files = argc > 1 ? std::max(0, _wtoi(argv[1])) : 10000;
    PROCESS_MEMORY_COUNTERS own = {};
    ::GetProcessMemoryInfo(::GetCurrentProcess(), &own, sizeof(own));
    ::CoInitialize(nullptr);  // the project is read with MSXML
    InstalledProduct product = ProductPaths();
    ProductRemover remover(product);
    if (!InstallProduct(&product)) {
        std::printf("the product could not be installed\n");
        return 1;
    }
    const std::wstring program = product.folder + L"\\Uninstall.exe";

    // The floor: the same program, ended by its caller check.
    std::vector<double> floor;
    for (int i = 0; i < runs; ++i) {
        const double startSystem = SystemMs();
        CHandle refused(Start(program, L"/READYUNINSTALL /S"));
        if (!refused) break;
        ::WaitForSingleObject(refused.Get(), 10000);
        floor.push_back(TimesOf(refused.Get()).exited - startSystem);
    }
    // Its working set at its largest, in runs of their own: the asking
    // without pause takes a core, which would slow the timed ones.
    std::vector<double> floorPeak, floorLast;
    for (int i = 0; i < 3; ++i) {
        const FloorPeak sampled = SampleFloorPeak(program);
        if (sampled.answers == 0) continue;
        floorPeak.push_back(static_cast<double>(sampled.peak));
        floorLast.push_back(sampled.lastFromEnd);
    }

    // Unpacking and parsing the embedded project, here on the program's resource.
    std::vector<double> unpack;
    // The library next to this program: the product's own would stay loaded
    // and locked for the rest of the benchmark.
    Load7zLibrary((testing_support::ExeDir() + L"\\7z.dll").c_str(), &LoadLibrarySignedByPublisher);
    HMODULE resources = ::LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    for (int i = 0; resources && i < runs; ++i) {
        CSetupConfig config;
        const double start = PreciseNowMs();
        if (!config.Init(resources, 209, L"SETUPCONFIG", L"vorud.ovnprj")) break;
        unpack.push_back(PreciseNowMs() - start);
    }
    if (resources) ::FreeLibrary(resources);

    std::vector<double> firstEnd, secondStart, shown, frame, secondToFrame, hanging, hangingRatio;
    const bool endpoint = endpoint_test::Port() != 0 && endpoint_test::SetMode("normal");
    // The same start with the options request hanging.
    auto startHanging = [&]() {
        StartRun hung;
        if (!endpoint || !endpoint_test::SetMode("hang")) return hung;
        hung = TimeOneStart(product);
        endpoint_test::SetMode("normal");
        return hung;
    };
    for (int i = 0; i < runs; ++i) {
        // Every other pair starts with the hanging one, so that what one
        // start leaves to the next weighs on both sides alike.
        StartRun hung;
        if (i % 2) hung = startHanging();
        StartRun run = TimeOneStart(product);
        if (i % 2 == 0) hung = startHanging();
        if (!run.ok) {
            std::printf("run %d: no main window\n", i + 1);
            continue;
        }
        firstEnd.push_back(run.firstStageEnd);
        secondStart.push_back(run.secondStageStart);
        shown.push_back(run.windowShown);
        frame.push_back(run.firstFrame);
        secondToFrame.push_back(run.firstFrame - run.secondStageStart);
        if (!hung.ok) {
            if (endpoint) std::printf("run %d, options hanging: no main window\n", i + 1);
            continue;
        }
        hanging.push_back(hung.firstFrame);
        hangingRatio.push_back(hung.firstFrame / run.firstFrame);
    }
    std::printf("first frame: Uninstall.exe started in the product folder, %d runs, median [min-max]\n", runs);
    Row("the program refused at once (a process's floor)", floor);
    Row("first stage: start to its end", firstEnd);
    Row("second stage: created, from the start", secondStart);
    Row("second stage: created to first frame", secondToFrame);
    Row("  of which unpacking and parsing the project", unpack);
    Row("main window shown, from the start", shown);
    const double total = Median(frame);
    Row("first frame on the screen, from the start", frame);
    Row("the same with the options request hanging", hanging);
    double floorRatio = bench::NotMeasured();
    if (total > 0 && !floor.empty()) {
        floorRatio = total / (2 * Median(floor));
        std::printf("  %-46s %8.2f      goal <= 1.3: %s\n", "first frame / two bare process starts", floorRatio,
                    floorRatio <= 1.3 ? "met" : "MISSED");
    }
    if (!hangingRatio.empty()) {
        const double ratio = Median(hangingRatio);
        std::printf("  %-46s %8.2f      goal <= 1.1: %s (median of paired runs)\n",
                    "first frame, options hanging / answered", ratio, ratio <= 1.1 ? "met" : "MISSED");
    } else {
        std::printf("  (no test endpoint: the runs with the options request hanging were left out)\n");
    }
    if (total > 0) {
        const double firstShare = Median(firstEnd), gap = Median(secondStart) - Median(firstEnd);
        std::printf("  shares: first stage %.0f %%, between the stages %.0f %%, second stage %.0f %% "
                    "(unpack and parse %.0f %%)\n",
                    100 * firstShare / total, 100 * gap / total, 100 * Median(secondToFrame) / total,
                    100 * Median(unpack) / total);
    }
    std::fflush(stdout);
    if (files == 0) return total > 0 ? 0 : 1;

    // Memory: the second stage through a run of many files.
    if (!InstallProduct(&product, files)) {
        std::printf("the product could not be installed with %d files\n", files);
        Figure("first_frame_over_floors", floorRatio);
        return 1;
    }
    const POINT centre = WindowCentre();
    const COLORREF before = ScreenPixel(centre);
    CHandle first(Start(program, L""));
    SecondStage second;
    HWND window = nullptr;
    if (!first || !WaitUntil([&] { return FindSecondStage(&second); }, 30000) ||
        !WaitUntil([&] { return (window = WindowOf(second.id, kMainWindowClass)) != nullptr; }, 30000)) {
        std::printf("no main window for the memory run\n");
        Figure("first_frame_over_floors", floorRatio);
        return 1;
    }
    CHandle secondProcess(::OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | SYNCHRONIZE | PROCESS_TERMINATE,
                                        FALSE, second.id));
    // The memory as the first frame reaches the screen.
    WaitUntil([&] { return ::IsWindowVisible(window) && ScreenPixel(centre) != before; }, 30000);
    PROCESS_MEMORY_COUNTERS_EX atFrame = {}, atEnd = {};
    Memory(secondProcess.Get(), &atFrame);
    // The private bytes' peak, sampled through the run (the system keeps
    // only the working set's).
    SIZE_T privatePeak = atFrame.PrivateUsage;
    ::PostMessageW(window, WM_COMMAND, kCmdUninstallNow, 0);
    const bool ended = WaitUntil(
        [&] {
            PROCESS_MEMORY_COUNTERS_EX now = {};
            if (Memory(secondProcess.Get(), &now)) privatePeak = std::max(privatePeak, now.PrivateUsage);
            return LogHas(L"uninstall end callback");
        },
        300000);
    Memory(secondProcess.Get(), &atEnd);
    privatePeak = std::max(privatePeak, atEnd.PrivateUsage);
    ::PostMessageW(window, WM_CLOSE, 0, 0);
    if (::WaitForSingleObject(secondProcess.Get(), 60000) != WAIT_OBJECT_0) ::TerminateProcess(secondProcess.Get(), 1);
    std::printf("memory of the second stage (%d product files):\n", files);
    std::printf("  %-46s %8.1f MB\n", "(this benchmark's own working set at its start)", Megabytes(own.WorkingSetSize));
    const SIZE_T kFrameGoal = 30u * 1024 * 1024, kPeakGoal = 35u * 1024 * 1024;
    std::printf("  %-46s %8.1f MB   goal <= 30 MB: %s\n", "working set at the first frame",
                Megabytes(atFrame.WorkingSetSize), atFrame.WorkingSetSize <= kFrameGoal ? "met" : "MISSED");
    std::printf("  %-46s %8.1f MB   goal <= 30 MB: %s\n", "private bytes at the first frame",
                Megabytes(atFrame.PrivateUsage), atFrame.PrivateUsage <= kFrameGoal ? "met" : "MISSED");
    std::printf("  %-46s %8.1f MB   goal <= 35 MB: %s%s\n", "peak working set through the run",
                Megabytes(atEnd.PeakWorkingSetSize), atEnd.PeakWorkingSetSize <= kPeakGoal ? "met" : "MISSED",
                ended ? "" : "  (the run did not end in time)");
    std::printf("  %-46s %8.1f MB   goal <= 35 MB: %s\n", "peak private bytes through the run (sampled)",
                Megabytes(privatePeak), privatePeak <= kPeakGoal ? "met" : "MISSED");
    double overFloor = bench::NotMeasured();
    if (!floorPeak.empty()) {
        const double floorMb = Median(floorPeak) / (1024.0 * 1024.0);
        overFloor = Megabytes(atFrame.WorkingSetSize) - floorMb;
        std::printf("  %-46s %8.1f MB   (%zu runs; the last answer %+.1f ms from its end)\n",
                    "the refused program's peak working set", floorMb, floorPeak.size(), Median(floorLast));
        std::printf("  %-46s %8.1f MB\n", "working set at the first frame over that", overFloor);
    } else {
        std::printf("  (the refused program gave no working set before it ended)\n");
    }
    ::CoUninitialize();

    Figure("private_first_frame_mb", atFrame.PrivateUsage > 0 ? Megabytes(atFrame.PrivateUsage) : bench::NotMeasured(),
           2);
    Figure("ws_over_floor_mb", overFloor, 2);
    Figure("first_frame_over_floors", floorRatio);
    return 0;
}
