// The library's exports (ZadEREd.def names them, undecorated).
//
// HttpInit and HttpUninit are the transport. The three zlib entries keep the
// library's shape for callers that look them up: nothing is compressed here,
// they fail without touching their arguments.
#include <windows.h>

#include <new>
#include <type_traits>

#include "report/http_task.h"
#include "report/transport/http_factory.h"

namespace {

// zlib's Z_STREAM_ERROR.
const int kStreamError = -2;

}  // namespace

extern "C" {

IHttpTaskFactory* __cdecl HttpInit() { return new (std::nothrow) transport::CHttpTaskFactory(); }

void __cdecl HttpUninit(IHttpTaskFactory* factory) {
    if (factory) static_cast<transport::CHttpTaskFactory*>(factory)->Close();
}

int __cdecl zlib_uncompress(unsigned char*, unsigned long*, const unsigned char*, unsigned long) {
    return kStreamError;
}

int __cdecl zlib_compress(unsigned char*, unsigned long*, const unsigned char*, unsigned long) {
    return kStreamError;
}

unsigned long __cdecl zlib_compressBound(unsigned long) { return 0; }

}  // extern "C"

static_assert(std::is_same<decltype(&HttpInit), HttpInitFunction>::value, "HttpInit as the program calls it");
static_assert(std::is_same<decltype(&HttpUninit), HttpUninitFunction>::value, "HttpUninit as the program calls it");
