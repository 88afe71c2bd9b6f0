// The HTTP transport's objects, as the program and the transport library
// (Utils\ZadEREd.dll) both see them: one header for both sides, so the
// tables and the event record cannot drift apart.
//
// The library exports, by name:
//   IHttpTaskFactory* HttpInit()             a new factory, or null
//   void HttpUninit(IHttpTaskFactory*)       ends the factory's tasks and
//                                            frees it
//   zlib_uncompress, zlib_compress, zlib_compressBound
//                                            present for the library's shape
//
// A task's events arrive on a thread of the transport. After Release (or
// SetCallback(nullptr)) returns, the task's callback is never called again;
// Release called from inside the task's own callback is allowed.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

enum HttpVerb : int32_t {
    HttpVerbGet = 0,
    HttpVerbHead = 1,
    HttpVerbPost = 2,
};

// The event record, owned by the transport and valid during the callback
// only. State at 4 and body at 16 in both builds, 24 bytes in both: on
// i686 the 64-bit field aligns the record to 8, so 4 bytes of padding follow
// the 4-byte body pointer; on x86_64 the pointer fills them.
struct HttpTaskEvent {
    int32_t reserved0;
    int32_t state;  // HttpTaskState
    int64_t reserved8;
    const char* body;  // the response, NUL-terminated; may be null
};
static_assert(offsetof(HttpTaskEvent, state) == 4, "state at offset 4");
static_assert(offsetof(HttpTaskEvent, body) == 16, "body at offset 16");
static_assert(sizeof(HttpTaskEvent) == 24, "24 bytes in both builds");

enum HttpTaskState : int32_t {
    HttpTaskStarted = 0,    // intermediate
    HttpTaskReceiving = 1,  // intermediate
    HttpTaskCompleted = 2,  // body holds the response
    HttpTaskFailed = 3,
};

class IHttpTask;

class IHttpTaskCallback {
public:
    virtual void __stdcall OnHttpTaskEvent(IHttpTask* task, HttpTaskEvent* event) = 0;

protected:
    ~IHttpTaskCallback() = default;
};

// One request. Its table's positions are numbered from 1. The program calls
// the entries marked "used"; the others keep the table's positions and are
// harmless.
class IHttpTask {
public:
    // 1 (used) the receiver of this task's events; null detaches it.
    virtual void __stdcall SetCallback(IHttpTaskCallback* callback) = 0;
    // 2 (used) non-zero when the request was started: GET, HEAD, or POST of
    // the added form fields as application/x-www-form-urlencoded. Returns at
    // once; 0 for a null, empty or unparsable URL (http and https only), an
    // unknown verb, or while the task's request still runs.
    virtual int32_t __stdcall Start(int32_t verb, const wchar_t* url) = 0;
    // 3 stops a running request; its callback hears HttpTaskFailed.
    virtual void __stdcall Cancel() = 0;
    // 4 (used) destroys the task; a running request is abandoned.
    virtual void __stdcall Release() = 0;
    // 5 adds a request header line ("Name: value") to the next requests; 0
    // for a line without a name or with a line break.
    virtual int32_t __stdcall AddHeaderW(const wchar_t* line) = 0;
    // 6 the transport's connect, send and receive time-outs, milliseconds,
    // for the next requests; a value of 0 or less keeps the library's own
    // (10 s, 15 s, 30 s).
    virtual void __stdcall SetTimeouts(int32_t connectMs, int32_t sendMs, int32_t receiveMs) = 0;
    // 7 adds a form field from UTF-8 strings.
    virtual int32_t __stdcall AddFieldA(const char* name, const char* value) = 0;
    // 8 (used) adds a form field from wide strings.
    virtual int32_t __stdcall AddFieldW(const wchar_t* name, const wchar_t* value) = 0;
    // 9 the HTTP status of the last answer (0 before one).
    virtual int32_t __stdcall GetStatusCode() = 0;
    // 10 the size of the last answer's body (0 before one, and for one over
    // the 1 MiB the transport takes).
    virtual int32_t __stdcall GetBodySize() = 0;
    // 11 a value kept for the caller.
    virtual void __stdcall SetUserData(void* data) = 0;
    // 12 the value kept for the caller.
    virtual void* __stdcall GetUserData() = 0;
    // 13 (used) a named switch of the transport ("ungzip", "gzip"): 1 for a
    // known name, 0 otherwise. With 0 nothing is compressed or decompressed.
    virtual int32_t __stdcall SetOption(const char* name, int32_t value) = 0;

protected:
    ~IHttpTask() = default;
};

class IHttpTaskFactory {
public:
    // A new task, or null.
    virtual IHttpTask* __stdcall CreateTask() = 0;

protected:
    ~IHttpTaskFactory() = default;
};

typedef IHttpTaskFactory*(__cdecl* HttpInitFunction)();
typedef void(__cdecl* HttpUninitFunction)(IHttpTaskFactory* factory);
