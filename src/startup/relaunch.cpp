#include "startup/relaunch.h"

#include <windows.h>

#include <vector>

#include "base/handle.h"
#include "base/product_registry.h"
#include "base/program_launch.h"
#include "base/program_path.h"
#include "base/smart_logger.h"
#include "base/windows_version.h"
#include "engine/code_signature.h"
#include "report/statistic_event.h"
#include "startup/caller_check.h"
#include "startup/command_parser.h"
#include "startup/parent_process.h"
#include "startup/relocation_folder.h"

namespace {

void (*g_beforeSecondStageForTesting)(const std::wstring& folder) = nullptr;

bool Exists(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The product folder from App Paths; when the value is gone but rudare.exe
// sits next to the program, the value is written back with this folder.
bool FindProductFolder(std::wstring* folder) {
    if (ReadProductFolderValue(folder)) return true;
    const std::wstring own = RunningProgramFolder();
    if (own.empty() || !Exists(own + L"\\rudare.exe")) return false;
    WriteProductFolderValue(own);
    *folder = own;
    return true;
}

// Copies the file into the relocation folder as name, made new through the
// held folder. With held, the copy is kept open without write or delete
// sharing from the moment it exists: nobody can change, rename or delete it
// while *held is open. (The writer cannot be kept: a program cannot start
// from a file open for writing. A reader that lets others write takes over
// before the writer goes, and the last one, which does not, can only be
// opened when no writer is left.)
bool CopyInto(const CRelocationFolder& folder, const std::wstring& from, const std::wstring& name,
              CHandle* held = nullptr) {
    CHandle source(::CreateFileW(from.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!source) return false;
    CHandle writer = folder.CreateFile(name, GENERIC_WRITE, FILE_SHARE_READ);
    if (!writer) return false;
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        DWORD read = 0;
        DWORD written = 0;
        if (!::ReadFile(source.Get(), buffer.data(), static_cast<DWORD>(buffer.size()), &read, nullptr)) return false;
        if (read == 0) break;
        if (!::WriteFile(writer.Get(), buffer.data(), read, &written, nullptr) || written != read) return false;
    }
    if (!held) return true;
    CHandle reader = folder.OpenFile(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
    if (!reader) return false;
    writer.Close();
    *held = folder.OpenFile(name, GENERIC_READ, FILE_SHARE_READ);
    return held->IsValid();
}

// The parent program's name without folder and extension.
std::wstring CallerName(const std::wstring& parentPath) {
    const size_t slash = parentPath.find_last_of(L'\\');
    if (slash == std::wstring::npos) return std::wstring();
    const std::wstring name = parentPath.substr(slash + 1);
    const size_t dot = name.find_last_of(L'.');
    return dot == std::wstring::npos ? std::wstring() : name.substr(0, dot);
}

std::wstring WindowsVersionText() {
    unsigned long major = 0, minor = 0, build = 0;
    if (!QueryTrueNtVersion(&major, &minor, &build)) return std::wstring();
    return std::to_wstring(major) + L"." + std::to_wstring(minor);
}

}  // namespace

std::wstring SecondStageCommandLine(const std::wstring& tail, bool silent, const std::wstring& token) {
    // An empty tail splits into the running program's path, which is no
    // argument of the caller's.
    std::vector<std::wstring> arguments;
    if (!tail.empty() && !SplitCommandLineTail(tail.c_str(), &arguments)) return std::wstring();
    arguments.push_back(L"/READYUNINSTALL");
    if (silent) arguments.push_back(L"/CHK=" + token);
    return JoinCommandLineTail(arguments);
}

bool RelocateAndRelaunch(const CCommandParser& commandLine, RelaunchedSecondStage* started) {
    // A copy in a relocation folder is a second stage whose switches did not
    // arrive: relaunching it once more would only start the same again.
    if (IsRelocationFolder(RunningProgramFolder())) {
        WriteLog(L"the program runs from its own temporary folder, it does not relocate again");
        return false;
    }

    // 1.-2. The product folder, with rudare.exe in it.
    std::wstring product;
    if (!FindProductFolder(&product) || !Exists(product + L"\\rudare.exe")) return false;

    // 3. A new folder that only administrators can write to, held from now
    // until the second stage has taken over.
    CRelocationFolder& folder = started->folder;
    if (!folder.Create()) return false;

    // 4. The copies the second stage needs, made through the held folder;
    // the program is held from its copy on.
    const std::wstring uninstaller =
        Exists(product + L"\\Uninstall.exe") ? product + L"\\Uninstall.exe" : product + L"\\Zededeza.exe";
    if (!CopyInto(folder, uninstaller, L"Uninstall.exe", &started->program)) return false;
    // The held copy's signature is checked while the rest is copied.
    CPublisherSignatureCheck programSigned(folder.CurrentPath() + L"\\Uninstall.exe", started->program.Get());
    if (Exists(product + L"\\product") && !CopyInto(folder, product + L"\\product", L"product")) return false;
    CopyInto(folder, product + L"\\Utils\\ZadEREd.dll", L"ZadEREd.dll");
    if (!CopyInto(folder, product + L"\\Utils\\7z.dll", L"7z.dll")) return false;

    // 5. Where the uninstall was started from.
    const std::wstring parent = GetParentProcessPath();
    WriteLog(L"parent process path= %s", parent.c_str());
    SendStatisticEvent(L"uninstall_from", L"&ex1=" + CallerName(parent) + L"&ex2=" + WindowsVersionText());

    // 6. The wallpaper helper library, when the product has it.
    if (Exists(product + L"\\Utils\\VAVuzoz.dll") && folder.CreateSubfolder(L"Utils"))
        CopyInto(folder, product + L"\\Utils\\VAVuzoz.dll", L"Utils\\VAVuzoz.dll");
    if (g_beforeSecondStageForTesting) g_beforeSecondStageForTesting(folder.CurrentPath());

    // 7.-8. The second stage, in its own folder, started from the held copy
    // whose signature was checked: the folder's path is taken from the held
    // folder as it is now, and a process that does not run from the held
    // copy is ended before it runs.
    const bool silent = commandLine.IsSilent();
    const std::wstring line =
        SecondStageCommandLine(commandLine.GetCommandLineTail(), silent, silent ? MakeCallerToken() : std::wstring());
    if (line.empty() || !programSigned.Result()) return false;
    const std::wstring path = folder.CurrentPath();
    if (path.empty()) return false;
    return LaunchProgram(path + L"\\Uninstall.exe", line.c_str(), path.c_str(), SW_SHOWNORMAL,
                         started->program.Get(), &started->process);
}

void SetBeforeSecondStageForTesting(void (*observer)(const std::wstring& folder)) {
    g_beforeSecondStageForTesting = observer;
}
