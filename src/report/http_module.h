// The holders of the transport library (ZadEREd.dll) in the process.
//
// CHttpModule serves every request: start-up loads it once from the running
// program's folder, with the program's loader, which loads only a file that
// passes the publisher check (checked on the file it loads); it is never
// freed. Without it (no file, another signer, no HttpInit, a null
// factory) no request of the transport is sent, and every consumer behaves
// as when the server does not answer.
//
// CUpLoadMgr is a second holder that the main window loads and that hands
// its factory back (HttpUninit) and frees the library at exit.
//
// Tasks are held by std::shared_ptr with HttpTaskDeletor, which releases
// them; every task gets the "ungzip" and "gzip" switches off before anything
// else.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "base/library_search.h"
#include "base/singleton.h"
#include "report/http_task.h"

struct HttpTaskDeletor {
    void operator()(IHttpTask* task) const {
        if (task) task->Release();
    }
};
typedef std::shared_ptr<IHttpTask> HttpTaskPtr;

// A new task of the factory with both switches off, held with
// HttpTaskDeletor; empty without a factory or a task.
HttpTaskPtr CreateHttpTask(IHttpTaskFactory* factory);

// The library's entry points, looked up by name.
struct HttpLibrary {
    HMODULE module = nullptr;
    HttpInitFunction init = nullptr;
    HttpUninitFunction uninit = nullptr;
    IHttpTaskFactory* factory = nullptr;
    FARPROC uncompress = nullptr;
    FARPROC compress = nullptr;
    FARPROC compressBound = nullptr;

    // Loads the file with the loader (null when it is missing or fails the
    // loader's check), looks up the entries and calls HttpInit; false when
    // the library could not be loaded.
    bool Load(const std::wstring& path, LibraryLoader load);
};

class CHttpModule : public CSingletonT<CHttpModule> {
public:
    // Loads folder\ZadEREd.dll, once; whether a factory is there.
    bool Load(const std::wstring& folder, LibraryLoader load);
    // The factory every request uses; null when there is no transport.
    IHttpTaskFactory* Factory() const;
    // A test's transport instead of the library's; null: none.
    void UseFactoryForTesting(IHttpTaskFactory* factory) { m_library.factory = factory; }

protected:
    friend class CSingletonT<CHttpModule>;
    CHttpModule() = default;

private:
    HttpLibrary m_library;
};

class CUpLoadMgr : public IHttpTaskCallback {
public:
    CUpLoadMgr() = default;
    ~CUpLoadMgr();

    // Loads the library at the full path: true when it is ready (HttpInit,
    // HttpUninit and a factory all there).
    bool Load(const wchar_t* path, LibraryLoader load);
    bool IsReady() const { return m_ready != 0; }

    void __stdcall OnHttpTaskEvent(IHttpTask*, HttpTaskEvent*) override {}

    CUpLoadMgr(const CUpLoadMgr&) = delete;
    CUpLoadMgr& operator=(const CUpLoadMgr&) = delete;

private:
    LONG m_ready = 0;
    HttpLibrary m_library;
};

// The process's CUpLoadMgr, made on first use (on the UI thread) and
// destroyed at exit.
CUpLoadMgr& UpLoadMgr();
