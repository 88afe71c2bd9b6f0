/*
 * Starts a program by its full path through CreateProcessW, with a command line that begins with
 * that path in quotes. When the caller holds the image file open, the process is created
 * suspended, and OpenProcessImage and IsSameFile compare the file it was created from with the
 * held handle by volume serial and file index. The thread is resumed only when they match. A test
 * observer, set through SetProgramLaunchObserverForTesting, sees every start with a non-empty path
 * before the process is created.
 */
#include "base/program_launch.h"

#include <vector>

namespace {

// Null means no observer is called.
ProgramLaunchObserver g_launchObserver = nullptr;

// The file the process was created from, opened only to read its identity;
// null when it cannot be had.
HANDLE OpenProcessImage(HANDLE process) {
    // Room for 32768 characters, the longest a Win32 path can be; size goes in as the capacity and
    // comes back as the written length without the terminator.
    std::vector<wchar_t> image(32768);
    DWORD size = static_cast<DWORD>(image.size());
    if (!::QueryFullProcessImageNameW(process, 0, image.data(), &size) || size == 0) return nullptr;
    // Only attribute access is asked for, and every share mode is granted, so the open does not
    // clash with the handles already on the running image or the caller's.
    HANDLE file = ::CreateFileW(image.data(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    return file == INVALID_HANDLE_VALUE ? nullptr : file;
}

}  // namespace

std::wstring ProgramCommandLine(const std::wstring& path, const wchar_t* arguments) {
    // Example: path C:\A\b.exe with arguments "-x" gives "\"C:\A\b.exe\" -x"; null or empty
    // arguments give only the quoted path.
    std::wstring line = L"\"" + path + L"\"";
    if (arguments && *arguments) {
        line += L' ';
        line += arguments;
    }
    return line;
}

bool IsSameFile(HANDLE a, HANDLE b) {
    BY_HANDLE_FILE_INFORMATION first = {};
    BY_HANDLE_FILE_INFORMATION second = {};
    // If either query fails the result is false, so handles that cannot be read never count as the
    // same file.
    return ::GetFileInformationByHandle(a, &first) && ::GetFileInformationByHandle(b, &second) &&
           first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
           first.nFileIndexHigh == second.nFileIndexHigh && first.nFileIndexLow == second.nFileIndexLow;
}

bool LaunchProgram(const std::wstring& path, const wchar_t* arguments, const wchar_t* folder, int showCommand,
                   HANDLE heldImage, CHandle* process) {
    if (path.empty()) return false;
    // CreateProcessW may write into the command line.
    std::wstring line = ProgramCommandLine(path, arguments);
    std::vector<wchar_t> buffer(line.begin(), line.end());
    buffer.push_back(L'\0');
    if (g_launchObserver) g_launchObserver(path.c_str(), buffer.data(), folder);

    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = static_cast<WORD>(showCommand);
    PROCESS_INFORMATION info = {};
    // Suspended only when there is an image to check, so that not one instruction runs before the
    // check.
    const DWORD flags = heldImage ? CREATE_SUSPENDED : 0;
    if (!::CreateProcessW(path.c_str(), buffer.data(), nullptr, nullptr, FALSE, flags, nullptr, folder, &startup,
                          &info))
        return false;
    CHandle started(info.hProcess);
    CHandle thread(info.hThread);

    if (heldImage) {
        CHandle image(OpenProcessImage(started.Get()));
        // Any of three failures ends the process with exit code 1 and waits up to 5 seconds for it
        // to go: the image cannot be opened, it is another file, or the resume fails.
        if (!image || !IsSameFile(image.Get(), heldImage) || ::ResumeThread(thread.Get()) == static_cast<DWORD>(-1)) {
            ::TerminateProcess(started.Get(), 1);
            ::WaitForSingleObject(started.Get(), 5000);
            return false;
        }
    }
    // The process handle is handed over only on success.
    if (process) *process = std::move(started);
    return true;
}

void SetProgramLaunchObserverForTesting(ProgramLaunchObserver observer) { g_launchObserver = observer; }
