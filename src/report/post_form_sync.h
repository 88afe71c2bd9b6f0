// One form field posted through the transport, waited for at most a given
// time: the uninstall report's way to its endpoint.
#pragma once

#include <windows.h>

#include <string>

// Posts name=value to the URL and waits for the answer, at most timeoutMs
// and, when an abort event is given, until it is signalled. True, with the
// answer's body, only when the request completed in time; false without a
// transport, with a time-out of 0 (nothing is sent), on failure, time-out or
// abort. An answer that comes later reaches nobody.
bool PostFormSync(const std::wstring& url, const std::wstring& name, const std::wstring& value,
                  std::string* response, DWORD timeoutMs, HANDLE abortEvent);

// The wait PostFormSync was last handed (milliseconds).
DWORD LastPostFormWaitForTesting();
