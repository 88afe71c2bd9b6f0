// What the benchmarks share: the bare recursive delete every removal is set
// against, the system's times of processes, the memory of a process, the
// median, and the figure lines ./vorud bench gathers.
#pragma once

#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace bench {

// A folder removed with nothing but FindFirstFileW, DeleteFileW and
// RemoveDirectoryW, depth first.
inline void BareDelete(const std::wstring& folder) {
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

inline double FileTimeMs(const FILETIME& time) {
    return static_cast<double>((static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime) / 10000.0;
}

// System time in ms, comparable with the processes' own times.
inline double SystemMs() {
    FILETIME now;
    ::GetSystemTimePreciseAsFileTime(&now);
    return FileTimeMs(now);
}

struct ProcessTimes {
    double created = 0, exited = 0;
};

// A process's creation and exit, in system time; 0 for what is unknown.
inline ProcessTimes TimesOf(HANDLE process) {
    FILETIME created, exited, kernel, user;
    ProcessTimes times;
    if (::GetProcessTimes(process, &created, &exited, &kernel, &user)) {
        times.created = FileTimeMs(created);
        times.exited = FileTimeMs(exited);
    }
    return times;
}

// The median; of an even count, the mean of the middle two.
inline double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

inline double Megabytes(SIZE_T bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

// The private bytes (commit) of a process: its committed private memory,
// added up over its address space (Wine's counters leave PrivateUsage 0).
// Asked of another process, every region is a round trip into it: a
// sampled process runs slower.
inline SIZE_T PrivateBytes(HANDLE process) {
    SIZE_T total = 0;
    MEMORY_BASIC_INFORMATION region = {};
    for (const char* at = nullptr; ::VirtualQueryEx(process, at, &region, sizeof(region)) == sizeof(region);) {
        if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) total += region.RegionSize;
        const char* next = static_cast<const char*>(region.BaseAddress) + region.RegionSize;
        if (next <= at) break;
        at = next;
    }
    return total;
}

// The working set, and the private bytes as the system counts them or else
// as added up. The process needs PROCESS_QUERY_INFORMATION and
// PROCESS_VM_READ.
inline bool Memory(HANDLE process, PROCESS_MEMORY_COUNTERS_EX* counters) {
    counters->cb = sizeof(*counters);
    if (!::GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(counters), sizeof(*counters)))
        return false;
    if (counters->PrivateUsage == 0) counters->PrivateUsage = PrivateBytes(process);
    return true;
}

// The peak of a process's private bytes, sampled on a thread of its own
// through the run of a process that ends by itself. Each sample asks the
// process for its address space region by region, and under Wine a
// question that meets the process's end can go unanswered for ever: so the
// samples are taken beside the thread that waits for the process, and a
// sampler still waiting after the process ended is left behind (it ends
// with this program) with the peak of the samples answered so far. The
// process handle needs PROCESS_QUERY_INFORMATION, PROCESS_VM_READ and
// SYNCHRONIZE.
class PrivatePeakSampler {
public:
    explicit PrivatePeakSampler(HANDLE process, DWORD intervalMs = 20) : m_state(new State) {
        m_state->intervalMs = intervalMs;
        ::DuplicateHandle(::GetCurrentProcess(), process, ::GetCurrentProcess(), &m_state->process, 0, FALSE,
                          DUPLICATE_SAME_ACCESS);
        m_thread = ::CreateThread(nullptr, 0, &Sample, m_state, 0, nullptr);
    }
    ~PrivatePeakSampler() { Stop(1000); }

    // Ends the sampling, waiting up to waitMs for a sample under way.
    void Stop(DWORD waitMs) {
        if (!m_state) return;
        m_state->stop = 1;
        m_peak = m_state->peak;
        m_samples = m_state->samples;
        if (m_thread && ::WaitForSingleObject(m_thread, waitMs) != WAIT_OBJECT_0) {
            m_left = true;  // the thread keeps its state; both go when this program ends
        } else {
            m_peak = m_state->peak;
            m_samples = m_state->samples;
            if (m_state->process) ::CloseHandle(m_state->process);
            delete m_state;
        }
        if (m_thread) ::CloseHandle(m_thread);
        m_thread = nullptr;
        m_state = nullptr;
    }
    SIZE_T Peak() const { return m_peak; }
    int Samples() const { return m_samples; }
    // Whether a sample was still waiting for its answer when the sampling ended.
    bool LeftWaiting() const { return m_left; }

    PrivatePeakSampler(const PrivatePeakSampler&) = delete;
    PrivatePeakSampler& operator=(const PrivatePeakSampler&) = delete;

private:
    struct State {
        HANDLE process = nullptr;
        DWORD intervalMs = 20;
        volatile LONG stop = 0;
        volatile SIZE_T peak = 0;
        volatile LONG samples = 0;
    };
    static DWORD WINAPI Sample(void* parameter) {
        State* state = static_cast<State*>(parameter);
        while (!state->stop && ::WaitForSingleObject(state->process, 0) == WAIT_TIMEOUT) {
            PROCESS_MEMORY_COUNTERS_EX now = {};
            if (Memory(state->process, &now)) {
                if (now.PrivateUsage > state->peak) state->peak = now.PrivateUsage;
                ::InterlockedIncrement(&state->samples);
            }
            ::Sleep(state->intervalMs);
        }
        return 0;
    }

    State* m_state;
    HANDLE m_thread = nullptr;
    SIZE_T m_peak = 0;
    int m_samples = 0;
    bool m_left = false;
};

// One figure of the run, "figure NAME VALUE": ./vorud bench gathers these
// lines at the end of each build's part. What was not measured is passed as
// NotMeasured() and prints a line saying so instead of a figure.
inline double NotMeasured() { return std::nan(""); }
inline void Figure(const char* name, double value, int decimals = 3) {
    if (std::isfinite(value))
        std::printf("figure %s %.*f\n", name, decimals, value);
    else
        std::printf("(figure %s not measured: the runs it needs gave nothing)\n", name);
}

// a / b when both were measured (above 0), else NotMeasured().
inline double MeasuredRatio(double a, double b) { return a > 0 && b > 0 ? a / b : NotMeasured(); }

}  // namespace bench
