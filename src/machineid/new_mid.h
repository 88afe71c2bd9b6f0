// The mid2 object the reports ask: COvnMID2, one static instance per process
// that computes mid2 once, under its lock, and hands out copies. Every reader
// of mid2 in the program (the statistics events, the uninstall report) goes
// through GetMid2 below, so the hardware is probed and the cache rewritten
// at most once per process. Its reference counts are fixed (2 after an add,
// 1 after a release): it is never destroyed through its interfaces.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include "base/locker.h"

class IDeviceAnswers;

// {6F3C2A71-58B4-4E0D-9A1E-2D7C4B9F0E35}
extern const IID IID_INewMID;

class INewMID {
public:
    virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) = 0;
    virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE Release() = 0;
    // 0; 0x80070057 for no room; 0x8007007A when the copy was cut to fit
    // (still terminated); 0x80004005 when mid2 could not be made.
    virtual HRESULT STDMETHODCALLTYPE GetMachineId(wchar_t* buffer, size_t capacity) = 0;

protected:
    ~INewMID() = default;
};

// An extension point nothing in the program calls.
class IExtend {
public:
    virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) = 0;
    virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE Release() = 0;
    virtual HRESULT STDMETHODCALLTYPE Invoke(int operation, void* argument) = 0;
    virtual HRESULT STDMETHODCALLTYPE InvokeEx(int operation, void* argument, int option) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetValue(int name, void* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetValue(int name, const void* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE Query(const wchar_t* name, void* answer) = 0;
    virtual HRESULT STDMETHODCALLTYPE Notify(int event, void* argument) = 0;
    virtual HRESULT STDMETHODCALLTYPE Attach(void* owner) = 0;
    virtual HRESULT STDMETHODCALLTYPE Detach() = 0;

protected:
    ~IExtend() = default;
};

// Every extension operation answers E_NOTIMPL; Invoke is InvokeEx with 0.
class CEmptyExtendImpl : public IExtend {
public:
    HRESULT STDMETHODCALLTYPE Invoke(int operation, void* argument) override { return InvokeEx(operation, argument, 0); }
    HRESULT STDMETHODCALLTYPE InvokeEx(int, void*, int) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetValue(int, void*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetValue(int, const void*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Query(const wchar_t*, void*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Notify(int, void*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Attach(void*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Detach() override { return E_NOTIMPL; }

protected:
    ~CEmptyExtendImpl() = default;
};

class COvnMID2 : public CEmptyExtendImpl, public INewMID {
public:
    COvnMID2();

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE GetMachineId(wchar_t* buffer, size_t capacity) override;

    // How many were ever made (one per process).
    static long InstancesMadeForTesting();

private:
    ~COvnMID2() = default;

    wchar_t m_mid2[50];
    bool m_filled;
    _BaseModule::CCriticalSection m_lock;
    _BaseModule::CCriticalSection m_extendLock;
};

// The process's COvnMID2, made by the first caller while the others wait.
INewMID* NewMidInstance();

// mid2 into buffer: 0x80070057 for a null buffer or fewer than 50
// characters; otherwise the process's COvnMID2 (made by the first caller,
// the others waiting) answers.
HRESULT GetMid2(wchar_t* buffer, size_t capacity);

// Starts working out the process's mid2 on a thread of its own, so that the
// first reader (the first statistics event) finds it done instead of
// waiting for the hardware; it is still worked out once, by whichever comes
// first. The thread's handle, for the caller to wait for before the process
// ends; null when no thread started (the first reader then works it out).
HANDLE StartWorkingOutMid2();

// The answers mid2 is computed from: recorded ones instead of the system's,
// given before the first GetMid2 of the process (null: the system's again).
// They must outlive every GetMid2 call.
void UseDeviceAnswersForTesting(IDeviceAnswers* answers);
