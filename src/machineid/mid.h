// mid: 32 lowercase hex digits, Md5Twice of the machine's processor, disk
// serial and adapter address texts. Cached (32-bit view) under
// HKEY_LOCAL_MACHINE "Software\Zentry2\Liveup" as the narrow value "mid": the
// 32 digits followed by Md5Twice of them; a cache that fails that check is
// recomputed, its old text kept in "mid_old". Read anew on every request.
#pragma once

#include <windows.h>

#include <string>

#include "machineid/device_answers.h"

extern const wchar_t kMidCacheKey[];  // "Software\Zentry2\Liveup"

std::string ComputeMid(IDeviceAnswers& answers);

// mid as wide text, at most capacity - 1 characters; false only for a null
// buffer or zero capacity.
bool GetMid(wchar_t* buffer, size_t capacity);
