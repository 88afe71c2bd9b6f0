/*
 * Loads the transport library and hands out its tasks. HttpLibrary::Load resolves the named entry
 * points and calls HttpInit. CHttpModule keeps that factory for every request, and CUpLoadMgr
 * holds a second load that it uninitialises and frees on destruction. CreateHttpTask wraps each
 * new task in a shared pointer with both compression switches turned off.
 */
#include "report/http_module.h"


HttpTaskPtr CreateHttpTask(IHttpTaskFactory* factory) {
    if (!factory) return HttpTaskPtr();
    IHttpTask* task = factory->CreateTask();
    if (!task) return HttpTaskPtr();
    task->SetOption("ungzip", 0);
    task->SetOption("gzip", 0);
    return HttpTaskPtr(task, HttpTaskDeletor());
}

bool HttpLibrary::Load(const std::wstring& path, LibraryLoader load) {
    // Once a module is loaded, later calls return true without retrying HttpInit.
    if (module) return true;
    if (path.empty() || !load || ::GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return false;
    // By its full path; the libraries it needs come from where the process
    // searches (System32 in the program).
    module = load(path.c_str());
    if (!module) return false;
    init = reinterpret_cast<HttpInitFunction>(::GetProcAddress(module, "HttpInit"));
    uninit = reinterpret_cast<HttpUninitFunction>(::GetProcAddress(module, "HttpUninit"));
    uncompress = ::GetProcAddress(module, "zlib_uncompress");
    compress = ::GetProcAddress(module, "zlib_compress");
    compressBound = ::GetProcAddress(module, "zlib_compressBound");
    // True is returned even when HttpInit is missing or returns null, so callers must check
    // factory themselves.
    if (init) factory = init();
    return true;
}

bool CHttpModule::Load(const std::wstring& folder, LibraryLoader load) {
    // A failed load leaves module null, so the next call tries again.
    if (!m_library.module) m_library.Load(folder + L"\\ZadEREd.dll", load);
    return Factory() != nullptr;
}

IHttpTaskFactory* CHttpModule::Factory() const { return m_library.factory; }

CUpLoadMgr::~CUpLoadMgr() {
    // The factory is handed back before FreeLibrary because its code lives in the module. The
    // handle is saved first because the reset clears it.
    if (m_library.uninit && m_library.factory) m_library.uninit(m_library.factory);
    HMODULE module = m_library.module;
    m_library = HttpLibrary();
    m_ready = 0;
    if (module) ::FreeLibrary(module);
}

bool CUpLoadMgr::Load(const wchar_t* path, LibraryLoader load) {
    if (m_ready) return true;
    // The loader checks the file it loads.
    if (!path || !m_library.Load(path, load)) return false;
    // All three must be present. A load with a missing piece stays loaded but not ready, and each
    // later call repeats this check.
    m_ready = m_library.init && m_library.uninit && m_library.factory ? 1 : 0;
    return m_ready != 0;
}

CUpLoadMgr& UpLoadMgr() {
    static CUpLoadMgr manager;
    return manager;
}
