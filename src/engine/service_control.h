// Stopping and deleting a service by name.
#pragma once

#include <windows.h>

#include <string>

// Asks the service to stop and does not wait for it: 0 when the request was
// accepted, E_FAIL when the service is missing or refused it, E_POINTER when
// the service control manager cannot be opened.
HRESULT ServiceStop(const std::wstring& name);
// Deletes the service's registration (removed once its process has ended):
// 0, E_FAIL or E_POINTER as ServiceStop.
HRESULT ServiceDelete(const std::wstring& name);
