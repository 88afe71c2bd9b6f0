#include "report/http_module.h"


HttpTaskPtr CreateHttpTask(IHttpTaskFactory* factory) {
    if (!factory) return HttpTaskPtr();
    IHttpTask* task = factory->CreateTask();
    if (!task) return HttpTaskPtr();
    task->SetOption("ungzip", 0);
    task->SetOption("gzip", 0);
    return HttpTaskPtr(task, HttpTaskDeletor());
}

bool HttpLibrary::Load(const std::wstring& path, LibrarySignatureCheck check) {
    if (module) return true;
    if (path.empty() || ::GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return false;
    if (!check || !check(path.c_str())) return false;
    // By its full path; the libraries it needs come from where the process
    // searches (System32 in the program).
    module = ::LoadLibraryW(path.c_str());
    if (!module) return false;
    init = reinterpret_cast<HttpInitFunction>(::GetProcAddress(module, "HttpInit"));
    uninit = reinterpret_cast<HttpUninitFunction>(::GetProcAddress(module, "HttpUninit"));
    uncompress = ::GetProcAddress(module, "zlib_uncompress");
    compress = ::GetProcAddress(module, "zlib_compress");
    compressBound = ::GetProcAddress(module, "zlib_compressBound");
    if (init) factory = init();
    return true;
}

bool CHttpModule::Load(const std::wstring& folder, LibrarySignatureCheck check) {
    if (!m_library.module) m_library.Load(folder + L"\\ZadEREd.dll", check);
    return Factory() != nullptr;
}

IHttpTaskFactory* CHttpModule::Factory() const { return m_library.factory; }

CUpLoadMgr::~CUpLoadMgr() {
    if (m_library.uninit && m_library.factory) m_library.uninit(m_library.factory);
    HMODULE module = m_library.module;
    m_library = HttpLibrary();
    m_ready = 0;
    if (module) ::FreeLibrary(module);
}

bool CUpLoadMgr::Load(const wchar_t* path, LibrarySignatureCheck check) {
    if (m_ready) return true;
    // The library checks the file (there, and signed by the publisher).
    if (!path || !m_library.Load(path, check)) return false;
    m_ready = m_library.init && m_library.uninit && m_library.factory ? 1 : 0;
    return m_ready != 0;
}

CUpLoadMgr& UpLoadMgr() {
    static CUpLoadMgr manager;
    return manager;
}
