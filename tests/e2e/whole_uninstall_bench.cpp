// The whole uninstall as a silent run does it, against two uninstallers the
// NSIS script compiler makes for the same product and a bare recursive
// delete of the same tree: a benchmark run as a child of the end-to-end test
// program (./vorud bench removal).
//
//   e2e_tests --vorud-child whole_uninstall_bench script
//       installs the product of each size, writes the NSIS script of an
//       uninstaller for exactly that tree (C:\vorud-peer\peer-FILES.nsi, a
//       Delete per file and an RMDir per folder, then the product's registry
//       keys and shortcuts), and once the same with "RMDir /r" of the
//       product folder in place of the lists (C:\vorud-peer\peer-rmdir.nsi),
//       and removes the product again; makensis, on the host, makes the
//       .exe next to each
//   e2e_tests --vorud-child whole_uninstall_bench [ROUNDS]   (default 3)
//       the benchmark proper, ROUNDS rounds of each size
//   e2e_tests --vorud-child whole_uninstall_bench memory
//       only our runs with the private bytes sampled (the last part)
//
// Each round installs the product afresh (its files, bulk files in folders
// of 20, registry, shortcuts, application data) before each of the four:
//   ours         the product's publisher-signed program starts the built
//                Uninstall.exe in the product folder with "/S", as the
//                product's own programs do; timed from that program's start
//                to the end of the relocated second stage (the processes'
//                own creation and exit times)
//   nsis Delete  the same program starts the NSIS uninstaller ("uninst.exe"
//                in the product folder) with "/S"; it copies itself into the
//                temporary folder, starts that copy and ends; timed from the
//                start to the end of the last process (all of them run in a
//                job object of this one)
//   nsis RMDir   the same with the "RMDir /r" uninstaller, which also takes
//                the user's own file that the others leave
//   bare         a recursive DeleteFileW / RemoveDirectoryW of the product
//                folder, in this process
// in turns, each round beginning with the next of them. The 100-file rounds
// give the fixed cost; in them the log of the program is followed as it is
// written, every line timed as it appears, for where that cost goes. Then
// our uninstall runs once more at 10 000 and at 100 000 files with its
// second stage's private bytes sampled through the run (the sampling slows
// it, so these runs are not timed ones): how its memory grows with the
// product.
#include <windows.h>
#include <psapi.h>
#include <shlobj.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/handle.h"
#include "base/precise_clock.h"
#include "base/text_convert.h"
#include "base/windows_temp.h"
#include "bench/bench_support.h"
#include "e2e/installed_product.h"
#include "engine/cleanup/cleanup_test_support.h"
#include "engine/product_traces.h"
#include "test_support.h"

using namespace e2e;
using bench::BareDelete;
using bench::Figure;
using bench::FileTimeMs;
using bench::MeasuredRatio;
using bench::Median;
using bench::ProcessTimes;
using bench::SystemMs;
using bench::TimesOf;
using testing_support::DeleteTree;
using testing_support::ExeDir;
using testing_support::FileExists;
using testing_support::Narrow;
using testing_support::TempDir;

namespace {

const wchar_t kPeerFolder[] = L"C:\\vorud-peer";
const int kFilesPerFolder = 20;
const int kSizes[] = {10000, 100};
// Our uninstall's memory is followed at these sizes.
const int kMemorySizes[] = {10000, 100000};

// The peers' names in the peer folder: "peer-FILES" with a Delete per file,
// "peer-rmdir" with RMDir /r (the same for any size).
std::wstring PeerName(int files) { return L"peer-" + std::to_wstring(files); }
const wchar_t kRecursivePeer[] = L"peer-rmdir";
std::wstring PeerScript(const std::wstring& name) { return std::wstring(kPeerFolder) + L"\\" + name + L".nsi"; }
std::wstring PeerProgram(const std::wstring& name) { return std::wstring(kPeerFolder) + L"\\" + name + L".exe"; }
std::wstring Caller() { return ExeDir() + L"\\caller_variants\\product_caller.publisher.exe"; }

// The product's publisher-signed program, starting the uninstaller with "/S"
// and waiting for it, in the job when one is given.
HANDLE StartCaller(const std::wstring& uninstaller, HANDLE job) {
    std::wstring commandLine = L"\"" + Caller() + L"\" \"" + uninstaller + L"\" /S";
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info = {};
    if (!::CreateProcessW(Caller().c_str(), &commandLine[0], nullptr, nullptr, FALSE, job ? CREATE_SUSPENDED : 0,
                          nullptr, L"C:\\", &startup, &info))
        return nullptr;
    if (job) {
        ::AssignProcessToJobObject(job, info.hProcess);
        ::ResumeThread(info.hThread);
    }
    ::CloseHandle(info.hThread);
    return info.hProcess;
}

// The files and folders under a folder, relative to it, folders after what
// they hold; the user's own folder left out.
void ListTree(const std::wstring& root, const std::wstring& relative, std::vector<std::wstring>* files,
              std::vector<std::wstring>* folders) {
    WIN32_FIND_DATAW found;
    HANDLE search = ::FindFirstFileW((root + relative + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        std::wstring path = relative + L"\\" + name;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            if (relative.empty() && name == L"My Wallpapers") continue;
            ListTree(root, path, files, folders);
            folders->push_back(path);
        } else {
            files->push_back(path);
        }
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
}

// The script of the uninstaller an NSIS-built installer of this product
// would write: its own name among the files, every installed file deleted by
// name and every folder removed when empty (so the user's file stays, as it
// does with ours), then the product's registry and shortcuts. With recursive,
// the product folder goes with "RMDir /r" instead of the two lists, the
// user's file with it. makensis runs in the script's folder;
// "!uninstfinalize" hands the finished uninstaller over as NAME.exe.
std::string PeerScriptText(const InstalledProduct& product, const std::wstring& name, bool recursive) {
    std::vector<std::wstring> fileList{L"\\uninst.exe"}, folderList;
    if (!recursive) ListTree(product.folder, L"", &fileList, &folderList);
    const std::wstring what = recursive ? L"its folder removed with RMDir /r"
                                        : std::to_wstring(fileList.size()) + L" files, " +
                                              std::to_wstring(folderList.size()) + L" folders";
    std::wstring s = L"\uFEFF; The uninstaller of the product as installed by the benchmark (" + what +
                     L"). Generated: do not edit.\n"
                     L"Unicode true\n"
                     L"Name \"" + std::wstring(product_traces::kDisplayName) + L"\"\n"
                     L"OutFile \"" + name + L"-setup.exe\"\n"
                     L"InstallDir \"" + product.folder + L"\"\n"
                     L"RequestExecutionLevel admin\n"
                     L"SilentInstall silent\n"
                     L"!uninstfinalize 'cp \"%1\" \"" + name + L".exe\"'\n"
                     L"Section\n"
                     L"  WriteUninstaller \"$INSTDIR\\uninst.exe\"\n"
                     L"SectionEnd\n"
                     L"Section \"Uninstall\"\n";
    if (recursive) {
        s += L"  RMDir /r \"$INSTDIR\"\n";
    } else {
        for (const std::wstring& file : fileList) s += L"  Delete \"$INSTDIR" + file + L"\"\n";
        for (const std::wstring& folder : folderList) s += L"  RMDir \"$INSTDIR" + folder + L"\"\n";
        s += L"  RMDir \"$INSTDIR\"\n";
    }
    std::vector<std::wstring> links{product_traces::DesktopShortcutPath(CSIDL_DESKTOPDIRECTORY),
                                    product_traces::DesktopShortcutPath(CSIDL_COMMON_DESKTOPDIRECTORY)};
    std::vector<std::wstring> menuFiles, menuFolders;
    ListTree(product_traces::StartMenuFolder(), L"", &menuFiles, &menuFolders);
    for (const std::wstring& file : menuFiles) links.push_back(product_traces::StartMenuFolder() + file);
    for (const std::wstring& link : links)
        if (FileExists(link)) s += L"  Delete \"" + link + L"\"\n";
    s += L"  RMDir \"" + product_traces::StartMenuFolder() + L"\"\n";
    s += L"  SetRegView 32\n";
    s += L"  DeleteRegKey HKLM \"" + std::wstring(product_traces::kUninstallEntryKey) + L"\"\n";
    s += L"  DeleteRegKey HKLM \"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\" +
         std::wstring(product_traces::kProgramName) + L"\"\n";
    s += L"  SetRegView default\n";
    s += L"  DeleteRegKey HKCU \"Software\\VelaWallPaper\"\n";
    s += L"  DeleteRegValue HKCU \"Software\\Microsoft\\Windows\\CurrentVersion\\Run\" \"rudare-srv\"\n";
    s += L"SectionEnd\n";
    return WideToMultiByte(s, CP_UTF8);
}

// Ends every process of that name, each by its id, and waits for its end.
void EndProcessesNamed(const wchar_t* name) {
    CHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof(entry);
    if (!snapshot || !::Process32FirstW(snapshot.Get(), &entry)) return;
    do {
        if (::lstrcmpiW(entry.szExeFile, name) != 0) continue;
        CHandle process(::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, entry.th32ProcessID));
        if (!process) continue;
        ::TerminateProcess(process.Get(), 0);
        ::WaitForSingleObject(process.Get(), 5000);
    } while (::Process32NextW(snapshot.Get(), &entry));
}

// Wine answers every shortcut saved with a menu-entry program
// (winemenubuilder.exe -w) that stays running: ended after each install, they
// neither take time of a run nor pile up for the engine's search of every
// process (which then costs some 45 ms more a process).
void EndWineMenuBuilders() { EndProcessesNamed(L"winemenubuilder.exe"); }

// The product installed for one run.
bool InstallForRound(InstalledProduct* product, int files) {
    ::DeleteFileW(ProgramLogPath().c_str());
    const bool installed = InstallProduct(product, files, kFilesPerFolder);
    EndWineMenuBuilders();
    return installed;
}

// One line of the program's log and when it appeared, from the start.
struct TimedLine {
    double at;
    std::string text;
};

// Reads what was appended to the log since the last look, timing each new
// whole line now.
class LogFollower {
public:
    void Poll(double at) {
        CHandle file(::CreateFileW(ProgramLogPath().c_str(), GENERIC_READ,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
                                   nullptr));
        if (!file) return;
        LARGE_INTEGER size = {};
        if (!::GetFileSizeEx(file.Get(), &size) || size.QuadPart <= m_read) return;
        LARGE_INTEGER from;
        from.QuadPart = m_read;
        ::SetFilePointerEx(file.Get(), from, nullptr, FILE_BEGIN);
        std::string bytes(static_cast<size_t>(size.QuadPart - m_read), '\0');
        DWORD got = 0;
        if (!::ReadFile(file.Get(), &bytes[0], static_cast<DWORD>(bytes.size()), &got, nullptr)) return;
        bytes.resize(got);
        m_read += got;
        m_partial += bytes;
        size_t end;
        while ((end = m_partial.find('\n')) != std::string::npos) {
            std::string line = m_partial.substr(0, end);
            m_partial.erase(0, end + 1);
            while (!line.empty() && line.back() == '\r') line.pop_back();
            if (!line.empty()) lines.push_back({at, Narrow(MultiByteToWide(line, 936))});
        }
    }
    std::vector<TimedLine> lines;

private:
    LONGLONG m_read = 0;
    std::string m_partial;
};

struct Run {
    double ms = 0;
    bool ok = false;
    std::vector<TimedLine> timeline;  // ours: the log and the processes' starts and ends
};

Run TimeOurs(const InstalledProduct& product, bool follow) {
    Run run;
    LogFollower log;
    const double start = SystemMs();
    CHandle caller(StartCaller(product.folder + L"\\Uninstall.exe", nullptr));
    if (!caller) return run;
    SecondStage second;
    CHandle secondProcess;
    const double giveUp = start + 180000;
    while (SystemMs() < giveUp) {
        if (!secondProcess && FindSecondStage(&second)) {
            secondProcess.Attach(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, second.id));
            second = SecondStage();
        }
        if (follow) log.Poll(SystemMs() - start);
        if (secondProcess) {
            if (::WaitForSingleObject(secondProcess.Get(), follow ? 2 : 20) == WAIT_OBJECT_0) break;
        } else if (::WaitForSingleObject(caller.Get(), 0) == WAIT_OBJECT_0 && !FindSecondStage(&second) &&
                   SystemMs() - TimesOf(caller.Get()).exited > 5000) {
            break;  // the caller ended and no second stage came
        } else {
            ::Sleep(5);
        }
    }
    ::WaitForSingleObject(caller.Get(), 10000);
    if (!secondProcess || ::WaitForSingleObject(secondProcess.Get(), 0) != WAIT_OBJECT_0) return run;
    const ProcessTimes secondTimes = TimesOf(secondProcess.Get());
    run.ms = secondTimes.exited - start;
    run.ok = true;
    if (follow) {
        log.Poll(SystemMs() - start);
        run.timeline = log.lines;
        const ProcessTimes callerTimes = TimesOf(caller.Get());
        run.timeline.push_back({callerTimes.created - start, "(the product's program created)"});
        run.timeline.push_back({secondTimes.created - start, "(the second stage created)"});
        run.timeline.push_back({secondTimes.exited - start, "(the second stage ended)"});
        run.timeline.push_back({callerTimes.exited - start, "(the product's program ended)"});
        std::stable_sort(run.timeline.begin(), run.timeline.end(),
                         [](const TimedLine& a, const TimedLine& b) { return a.at < b.at; });
    }
    return run;
}

Run TimePeer(const InstalledProduct& product, const std::wstring& peer) {
    Run run;
    const std::wstring uninstaller = product.folder + L"\\uninst.exe";
    if (!::CopyFileW(PeerProgram(peer).c_str(), uninstaller.c_str(), FALSE)) return run;
    CHandle job(::CreateJobObjectW(nullptr, nullptr));
    if (!job) return run;
    const double start = SystemMs();
    CHandle caller(StartCaller(uninstaller, job.Get()));
    if (!caller) return run;
    std::set<DWORD> seen;
    std::vector<HANDLE> processes;
    const double giveUp = start + 180000;
    for (;;) {
        struct {
            JOBOBJECT_BASIC_PROCESS_ID_LIST list;
            ULONG_PTR more[63];
        } ids = {};
        ids.list.NumberOfAssignedProcesses = 64;
        if (::QueryInformationJobObject(job.Get(), JobObjectBasicProcessIdList, &ids, sizeof(ids), nullptr)) {
            for (DWORD i = 0; i < ids.list.NumberOfProcessIdsInList; ++i) {
                const DWORD id = static_cast<DWORD>(ids.list.ProcessIdList[i]);
                if (!seen.insert(id).second) continue;
                HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, id);
                if (process) processes.push_back(process);
            }
        }
        JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting = {};
        if (!::QueryInformationJobObject(job.Get(), JobObjectBasicAccountingInformation, &accounting,
                                         sizeof(accounting), nullptr) ||
            accounting.ActiveProcesses == 0 || SystemMs() > giveUp)
            break;
        ::Sleep(2);
    }
    double last = 0;
    bool allEnded = true;
    for (HANDLE process : processes) {
        if (::WaitForSingleObject(process, 0) == WAIT_OBJECT_0)
            last = std::max(last, TimesOf(process).exited);
        else
            allEnded = false;
        ::CloseHandle(process);
    }
    // The caller, the uninstaller and its copy in the temporary folder.
    run.ok = allEnded && processes.size() >= 3 && !FileExists(product.folder + L"\\resources\\bulk");
    run.ms = last - start;
    if (!run.ok)
        std::printf("  (nsis run: %u processes seen, all ended: %s, the bulk folder %s)\n",
                    static_cast<unsigned>(processes.size()), allEnded ? "yes" : "no",
                    FileExists(product.folder + L"\\resources\\bulk") ? "still there" : "gone");
    return run;
}

// What the runs leave in the temporary folders: our relocation folders in
// the Windows folder's (their in-use files are left for the next start of
// Windows) and the NSIS uninstaller's copies in the user's ("~nsu*.tmp").
void RemoveRunLeftovers() {
    const struct {
        std::wstring folder;
        const wchar_t* pattern;
    } leftovers[] = {{WindowsTempFolder(), L"\\{*}.tmp"}, {TempDir(), L"\\~nsu*.tmp"}};
    for (const auto& leftover : leftovers) {
        WIN32_FIND_DATAW found;
        HANDLE search = ::FindFirstFileW((leftover.folder + leftover.pattern).c_str(), &found);
        if (search == INVALID_HANDLE_VALUE) continue;
        do {
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                DeleteTree(leftover.folder + L"\\" + found.cFileName);
        } while (::FindNextFileW(search, &found));
        ::FindClose(search);
    }
    ::RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Session Manager",
                         L"PendingFileRenameOperations");
}

void Row(const char* name, const std::vector<double>& values) {
    if (values.empty()) {
        std::printf("  %-60s (no run)\n", name);
        return;
    }
    std::printf("  %-60s %8.0f ms  [%.0f-%.0f]\n", name, Median(values),
                *std::min_element(values.begin(), values.end()), *std::max_element(values.begin(), values.end()));
}

double Ratio(double a, double b) { return b > 0 ? a / b : 0; }

// What removes the product in a round.
enum Kind { kOurs, kPeerDelete, kPeerRecursive, kBare, kKinds };
const char* const kKindNames[kKinds] = {"ours", "nsis Delete", "nsis RMDir /r", "bare"};

struct SizeResult {
    std::vector<double> ms[kKinds];
    std::vector<double> pairedDelete, pairedRecursive;  // ours / the peer, round by round
    int userFileGone[kKinds] = {};                       // runs after which the user's file was gone
    std::vector<TimedLine> timeline;                     // of the last of our runs
};

SizeResult RunSize(InstalledProduct* product, int files, int rounds) {
    SizeResult result;
    for (int round = 0; round < rounds; ++round) {
        double ms[kKinds] = {};
        for (int turn = 0; turn < kKinds; ++turn) {
            const Kind kind = static_cast<Kind>((round + turn) % kKinds);
            if (!InstallForRound(product, files)) {
                std::printf("  round %d: the product could not be installed\n", round + 1);
                continue;
            }
            Run run;
            switch (kind) {
            case kOurs:
                run = TimeOurs(*product, files < 1000);
                if (run.ok && !ProductLeftovers(*product).empty()) {
                    run.ok = false;
                    std::printf("  round %d: our uninstall left %s\n", round + 1,
                                Narrow(ProductLeftovers(*product).front()).c_str());
                }
                break;
            case kPeerDelete:
                run = TimePeer(*product, PeerName(files));
                break;
            case kPeerRecursive:
                run = TimePeer(*product, kRecursivePeer);
                break;
            default: {
                const double start = PreciseNowMs();
                BareDelete(product->folder);
                run.ms = PreciseNowMs() - start;
                run.ok = true;
            }
            }
            if (!FileExists(product->foreignFile)) ++result.userFileGone[kind];
            RemoveRunLeftovers();
            if (!run.ok) {
                std::printf("  round %d: the %s run failed\n", round + 1, kKindNames[kind]);
                continue;
            }
            result.ms[kind].push_back(run.ms);
            ms[kind] = run.ms;
            if (kind == kOurs) result.timeline = run.timeline;
        }
        if (ms[kOurs] > 0 && ms[kPeerDelete] > 0) result.pairedDelete.push_back(ms[kOurs] / ms[kPeerDelete]);
        if (ms[kOurs] > 0 && ms[kPeerRecursive] > 0)
            result.pairedRecursive.push_back(ms[kOurs] / ms[kPeerRecursive]);
    }
    RemoveProduct(*product);
    return result;
}

// Our silent uninstall of a freshly installed product once more, its second
// stage's private bytes sampled through the run as the start benchmark
// samples the wizard's (on a thread of its own, as this run ends by
// itself). Each sample walks the second stage's address space from here,
// which slows the run: its time is shown, not compared.
struct MemoryRun {
    SIZE_T peakPrivate = 0;
    int samples = 0;
    bool sampleLeft = false;
    double installMs = 0, ms = 0;
    bool ok = false;
    std::string failure;  // why it failed
    std::string left;     // the first thing of the product it left, if any
};

MemoryRun SampleOurs(InstalledProduct* product, int files) {
    MemoryRun run;
    double start = PreciseNowMs();
    run.failure = "the product could not be installed";
    if (!InstallForRound(product, files)) return run;
    run.installMs = PreciseNowMs() - start;
    start = SystemMs();
    run.failure = "the product's program could not be started";
    CHandle caller(StartCaller(product->folder + L"\\Uninstall.exe", nullptr));
    if (!caller) return run;
    SecondStage second;
    CHandle secondProcess;
    std::unique_ptr<bench::PrivatePeakSampler> sampler;
    const double giveUp = start + 900000;
    while (SystemMs() < giveUp) {
        if (!secondProcess && FindSecondStage(&second)) {
            secondProcess.Attach(
                ::OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | SYNCHRONIZE, FALSE, second.id));
            if (secondProcess) sampler.reset(new bench::PrivatePeakSampler(secondProcess.Get()));
        }
        if (secondProcess) {
            if (::WaitForSingleObject(secondProcess.Get(), 100) == WAIT_OBJECT_0) break;
        } else if (::WaitForSingleObject(caller.Get(), 0) == WAIT_OBJECT_0 && !FindSecondStage(&second) &&
                   SystemMs() - TimesOf(caller.Get()).exited > 5000) {
            break;  // the caller ended and no second stage came
        } else {
            ::Sleep(5);
        }
    }
    if (sampler) {
        sampler->Stop(2000);
        run.peakPrivate = sampler->Peak();
        run.samples = sampler->Samples();
        run.sampleLeft = sampler->LeftWaiting();
    }
    ::WaitForSingleObject(caller.Get(), 10000);
    const std::vector<std::wstring> left = ProductLeftovers(*product);
    if (!secondProcess)
        run.failure = "no second stage came";
    else if (::WaitForSingleObject(secondProcess.Get(), 0) != WAIT_OBJECT_0)
        run.failure = "the second stage did not end in 15 minutes";
    else if (run.peakPrivate == 0)
        run.failure = "no sample was answered";
    else if (FileExists(product->folder + L"\\resources\\bulk"))
        run.failure = "the product's files were not deleted";
    else
        run.failure.clear();
    // Something else left (a file held open a moment too long) does not
    // change what the run's memory was.
    if (!left.empty()) run.left = Narrow(left.front());
    run.ok = run.failure.empty();
    if (secondProcess) run.ms = TimesOf(secondProcess.Get()).exited - start;
    RemoveRunLeftovers();
    RemoveProduct(*product);
    return run;
}

// Where a 100-file run of ours spends its time: the longest stretches
// between two consecutive events (log lines, the processes' starts and ends).
void PrintFixedCost(const std::vector<TimedLine>& timeline) {
    if (timeline.size() < 2) return;
    struct Gap {
        double ms;
        size_t to;
    };
    std::vector<Gap> gaps;
    for (size_t i = 1; i < timeline.size(); ++i) gaps.push_back({timeline[i].at - timeline[i - 1].at, i});
    std::sort(gaps.begin(), gaps.end(), [](const Gap& a, const Gap& b) { return a.ms > b.ms; });
    std::string whole;
    for (const TimedLine& line : timeline) {
        char at[32];
        std::snprintf(at, sizeof(at), "%8.1f  ", line.at);
        whole += at + line.text + "\r\n";
    }
    testing_support::WriteFileBytes(std::wstring(kPeerFolder) + L"\\timeline-100.txt", whole);
    std::printf("where our 100-file run's time goes (the last such run, %zu events, all of them in\n"
                "%s\\timeline-100.txt; the log's lines timed as they appeared): the longest stretches,\n"
                "each ending at the event shown, ms from the start\n",
                timeline.size(), Narrow(kPeerFolder).c_str());
    auto text = [](const std::string& line) {
        // Without the log's own second-resolution time stamp.
        std::string shown = line.size() > 20 && line[4] == '-' && line[13] == ':' ? line.substr(20) : line;
        return shown.size() > 90 ? shown.substr(0, 90) + "..." : shown;
    };
    for (size_t i = 0; i < gaps.size() && i < 12; ++i) {
        const Gap& gap = gaps[i];
        std::printf("  %7.0f ms  at %6.0f  after \"%s\"\n           until \"%s\"\n", gap.ms, timeline[gap.to].at,
                    text(timeline[gap.to - 1].text).c_str(), text(timeline[gap.to].text).c_str());
    }
}

// What the engine's last step costs here: for every process of the session,
// a module snapshot, and for each module its file name asked of the process
// (GetModuleFileNameExW), looking for the users of the product's support
// library; timed apart, the snapshot with its walk and the names.
void PrintModuleSnapshotCosts() {
    CHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof(entry);
    if (!snapshot || !::Process32FirstW(snapshot.Get(), &entry)) return;
    std::printf("the engine's search for the support library's users, on the processes now running, ms:\n"
                "  snapshot   names  modules  process\n");
    double snapshots = 0, names = 0;
    do {
        double start = PreciseNowMs();
        CHandle modules(::CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, entry.th32ProcessID));
        std::vector<HMODULE> handles;
        MODULEENTRY32W module = {};
        module.dwSize = sizeof(module);
        for (BOOL more = modules && ::Module32FirstW(modules.Get(), &module); more;
             more = ::Module32NextW(modules.Get(), &module))
            handles.push_back(module.hModule);
        const double snapshotMs = PreciseNowMs() - start;
        start = PreciseNowMs();
        CHandle process(::OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, entry.th32ProcessID));
        for (HMODULE handle : handles) {
            wchar_t name[MAX_PATH] = {};
            if (process) ::GetModuleFileNameExW(process.Get(), handle, name, MAX_PATH);
        }
        const double namesMs = PreciseNowMs() - start;
        snapshots += snapshotMs;
        names += namesMs;
        std::printf("  %8.1f %7.1f  %7u  %s\n", snapshotMs, namesMs, static_cast<unsigned>(handles.size()),
                    Narrow(entry.szExeFile).c_str());
    } while (::Process32NextW(snapshot.Get(), &entry));
    std::printf("  %8.1f %7.1f  in all\n", snapshots, names);
}

// How our uninstall's memory grows with the product: its second stage's
// peak private bytes at 100 000 files less that at 10 000, in MB.
double MemoryGrowth(InstalledProduct* product) {
    std::printf("our silent uninstall once more at each size, its second stage's private bytes sampled "
                "through the run:\n");
    MemoryRun memory[2];
    for (int i = 0; i < 2; ++i) {
        const int size = kMemorySizes[i];
        memory[i] = SampleOurs(product, size);
        if (memory[i].ok)
            std::printf("  %6d files (%d folders of %d): peak private bytes %.1f MB (%d samples%s); installed in "
                        "%.0f s, the sampled run took %.0f s%s%s\n",
                        size, size / kFilesPerFolder, kFilesPerFolder, bench::Megabytes(memory[i].peakPrivate),
                        memory[i].samples, memory[i].sampleLeft ? ", one asked as it ended left unanswered" : "",
                        memory[i].installMs / 1000, memory[i].ms / 1000, memory[i].left.empty() ? "" : "; it left ",
                        memory[i].left.c_str());
        else
            std::printf("  %6d files: the run failed: %s (%d samples%s)\n", size, memory[i].failure.c_str(),
                        memory[i].samples, memory[i].sampleLeft ? ", one left unanswered" : "");
        std::fflush(stdout);
    }
    if (!memory[0].ok || !memory[1].ok) return bench::NotMeasured();
    const double growth = bench::Megabytes(memory[1].peakPrivate) - bench::Megabytes(memory[0].peakPrivate);
    std::printf("  grown from %d to %d files by %.1f MB\n", kMemorySizes[0], kMemorySizes[1], growth);
    return growth;
}

// Whatever way the benchmark ends, nothing of the product stays behind.
class ProductRemover {
public:
    explicit ProductRemover(const InstalledProduct& product) : m_product(product) {}
    ~ProductRemover() {
        RemoveProduct(m_product);
        RemoveRunLeftovers();
        EndWineMenuBuilders();
    }

private:
    const InstalledProduct& m_product;
};

}  // namespace

VORUD_TEST_CHILD(whole_uninstall_bench) {
    InstalledProduct product = ProductPaths();
    ProductRemover remover(product);
    EndWineMenuBuilders();  // those the tests before left
    if (argc > 0 && std::wstring(argv[0]) == L"script") {
        ::SHCreateDirectoryExW(nullptr, kPeerFolder, nullptr);
        for (int files : kSizes) {
            const double start = PreciseNowMs();
            if (!InstallProduct(&product, files, kFilesPerFolder)) {
                std::printf("the product with %d files could not be installed\n", files);
                return 1;
            }
            std::printf("(the product with %d files installed in %.0f ms)\n", files, PreciseNowMs() - start);
            // The RMDir /r peer is the same for every size: written once.
            for (bool recursive : {false, true}) {
                if (recursive && files != kSizes[0]) continue;
                const std::wstring name = recursive ? std::wstring(kRecursivePeer) : PeerName(files);
                if (!testing_support::WriteFileBytes(PeerScript(name), PeerScriptText(product, name, recursive))) {
                    std::printf("the script %s could not be written\n", Narrow(PeerScript(name)).c_str());
                    return 1;
                }
                std::printf("script %s\n", Narrow(PeerScript(name)).c_str());
            }
        }
        return 0;
    }
    if (argc > 0 && std::wstring(argv[0]) == L"memory") {
        Figure("scale_private_growth_mb", MemoryGrowth(&product), 2);
        return 0;
    }
    const int rounds = argc > 0 ? std::max(1, _wtoi(argv[0])) : 3;
    for (const std::wstring& peer : {PeerName(kSizes[0]), PeerName(kSizes[1]), std::wstring(kRecursivePeer)}) {
        if (!FileExists(PeerProgram(peer))) {
            std::printf("no NSIS uninstaller at %s (./vorud bench removal makes it)\n",
                        Narrow(PeerProgram(peer)).c_str());
            return 1;
        }
    }
    SizeResult big = RunSize(&product, kSizes[0], rounds);
    std::fflush(stdout);
    SizeResult small = RunSize(&product, kSizes[1], rounds);

    auto rows = [](const SizeResult& result) {
        Row("ours: the product's program's start to our 2nd stage's end", result.ms[kOurs]);
        Row("nsis Delete: a Delete per file, an RMDir per folder", result.ms[kPeerDelete]);
        Row("nsis RMDir /r: RMDir /r of the product folder instead", result.ms[kPeerRecursive]);
        std::printf("    (RMDir /r also removes what the user put in the folder: the user's own file was gone\n"
                    "    after %d of its %zu runs, after %d of our %zu and %d of the Delete peer's %zu)\n",
                    result.userFileGone[kPeerRecursive], result.ms[kPeerRecursive].size(),
                    result.userFileGone[kOurs], result.ms[kOurs].size(), result.userFileGone[kPeerDelete],
                    result.ms[kPeerDelete].size());
        Row("bare recursive delete of the product folder", result.ms[kBare]);
    };
    auto median = [](const SizeResult& result, Kind kind) { return Median(result.ms[kind]); };
    std::printf("whole uninstall: the product with 10 000 files (500 folders x 20) besides its own, removed "
                "silently,\n%d rounds, median [min-max]; an nsis run is timed from the product's program's "
                "start to its last process\n",
                rounds);
    rows(big);
    std::printf("  ratios of the medians: ours / bare %.2f, nsis Delete / bare %.2f, nsis RMDir /r / bare %.2f,\n"
                "  ours / nsis Delete %.2f, ours / nsis RMDir /r %.2f\n",
                Ratio(median(big, kOurs), median(big, kBare)), Ratio(median(big, kPeerDelete), median(big, kBare)),
                Ratio(median(big, kPeerRecursive), median(big, kBare)),
                Ratio(median(big, kOurs), median(big, kPeerDelete)),
                Ratio(median(big, kOurs), median(big, kPeerRecursive)));
    std::printf("whole uninstall / nsis  %.2f  (median of paired rounds; goal \xe2\x89\xa4 0.35)\n",
                Median(big.pairedDelete));
    std::printf("whole uninstall / nsis RMDir /r  %.2f  (median of paired rounds; goal \xe2\x89\xa4 0.75)\n",
                Median(big.pairedRecursive));
    std::printf("the same with 100 files (5 folders x 20): the fixed cost\n");
    rows(small);
    std::printf("  ours / nsis at 100 files %.2f, ours / nsis RMDir /r %.2f (medians of paired rounds)\n",
                Median(small.pairedDelete), Median(small.pairedRecursive));
    const double files = kSizes[0] - kSizes[1];
    auto perFile = [&](Kind kind) { return (median(big, kind) - median(small, kind)) / files; };
    std::printf("  per file (10 000 less 100 files, over 9 900): ours %.3f ms, nsis Delete %.3f ms, "
                "nsis RMDir /r %.3f ms, bare %.3f ms\n",
                perFile(kOurs), perFile(kPeerDelete), perFile(kPeerRecursive), perFile(kBare));
    std::printf("  (no NSIS peer at 100 000 files: ./vorud bench says why where it makes the peers)\n");
    PrintFixedCost(small.timeline);
    PrintModuleSnapshotCosts();
    std::fflush(stdout);

    const double growth = MemoryGrowth(&product);

    Figure("nsis_delete_ratio", big.pairedDelete.empty() ? bench::NotMeasured() : Median(big.pairedDelete));
    Figure("nsis_rmdir_ratio", big.pairedRecursive.empty() ? bench::NotMeasured() : Median(big.pairedRecursive));
    // The per-file cost of the whole uninstall over the bare delete's, both
    // as 10 000 files less 100 over 9 900.
    Figure("per_file_over_bare", MeasuredRatio(perFile(kOurs), perFile(kBare)));
    Figure("fixed_over_nsis", small.pairedDelete.empty() ? bench::NotMeasured() : Median(small.pairedDelete));
    Figure("scale_private_growth_mb", growth, 2);
    return 0;
}
