/*
 * Holds the process's single COvnMID2 and the entry points around it. NewMidInstance builds it in
 * static storage on first use. GetMachineId computes mid2 once under its lock and then copies the
 * stored text. GetMid2 checks the caller's buffer before asking the instance, and
 * StartWorkingOutMid2 runs GetMid2 on a thread of its own.
 */
#include "machineid/new_mid.h"

#include <process.h>

#include <atomic>
#include <cstring>
#include <new>

#include "base/text_convert.h"
#include "machineid/device_answers.h"
#include "machineid/mid2.h"

const IID IID_INewMID = {0x6f3c2a71, 0x58b4, 0x4e0d, {0x9a, 0x1e, 0x2d, 0x7c, 0x4b, 0x9f, 0x0e, 0x35}};

namespace {

// Room for the 44 digits and a terminator, the same size as m_mid2; GetMid2 demands at least this
// many characters.
const size_t kMid2Capacity = 50;
std::atomic<long> g_instancesMade{0};
std::atomic<IDeviceAnswers*> g_testAnswers{nullptr};

IDeviceAnswers& Mid2Answers() {
    IDeviceAnswers* answers = g_testAnswers.load();
    // A null test pointer falls back to the system's answers at each computation.
    return answers ? *answers : SystemDeviceAnswers();
}

}  // namespace

COvnMID2::COvnMID2() : m_mid2(), m_filled(false) { ++g_instancesMade; }

long COvnMID2::InstancesMadeForTesting() { return g_instancesMade.load(); }

HRESULT COvnMID2::QueryInterface(REFIID iid, void** object) {
    if (!object) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_INewMID)) {
        *object = static_cast<INewMID*>(this);
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

HRESULT COvnMID2::GetMachineId(wchar_t* buffer, size_t capacity) {
    if (!buffer || capacity == 0) return E_INVALIDARG;
    _BaseModule::CAutoLocker guard(&m_lock);
    // A failed computation leaves m_filled false, so the next call probes again.
    if (!m_filled) {
        const std::wstring mid2 = MultiByteToWide(ComputeMid2(Mid2Answers()), CP_ACP);
        // An empty result, or one too long for m_mid2 with its terminator, is a failure and
        // nothing is stored.
        if (mid2.empty() || mid2.size() >= kMid2Capacity) return E_FAIL;
        std::memcpy(m_mid2, mid2.c_str(), (mid2.size() + 1) * sizeof(wchar_t));
        m_filled = true;
    }
    const size_t length = wcslen(m_mid2);
    // A copy that does not fit keeps capacity - 1 characters plus a terminator.
    if (length >= capacity) {
        std::memcpy(buffer, m_mid2, (capacity - 1) * sizeof(wchar_t));
        buffer[capacity - 1] = L'\0';
        return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
    }
    std::memcpy(buffer, m_mid2, (length + 1) * sizeof(wchar_t));
    return S_OK;
}

INewMID* NewMidInstance() {
    // The one instance lives in static storage and is never destroyed.
    alignas(COvnMID2) static unsigned char storage[sizeof(COvnMID2)];
    static std::atomic<int> state{0};  // 0 none, 1 being made, 2 ready
    int expected = 0;
    // Exactly one caller wins the exchange and constructs; the others sleep in 1 ms steps until
    // the state reads 2.
    if (state.compare_exchange_strong(expected, 1)) {
        new (storage) COvnMID2;
        state.store(2);
    } else {
        while (state.load() != 2) ::Sleep(1);
    }
    return reinterpret_cast<COvnMID2*>(storage);
}

HRESULT GetMid2(wchar_t* buffer, size_t capacity) {
    if (!buffer || capacity < kMid2Capacity) return E_INVALIDARG;
    return NewMidInstance()->GetMachineId(buffer, capacity);
}

namespace {

unsigned __stdcall WorkOutMid2(void*) {
    wchar_t mid2[kMid2Capacity] = {};
    // The result is discarded; the call exists to fill the instance's stored mid2.
    GetMid2(mid2, kMid2Capacity);
    return 0;
}

}  // namespace

HANDLE StartWorkingOutMid2() {
    // _beginthreadex gives 0 on failure, which becomes the null handle.
    return reinterpret_cast<HANDLE>(::_beginthreadex(nullptr, 0, &WorkOutMid2, nullptr, 0, nullptr));
}

void UseDeviceAnswersForTesting(IDeviceAnswers* answers) { g_testAnswers.store(answers); }
