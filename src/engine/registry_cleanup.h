// Removing registry keys and values in a chosen view. The product is a
// 32-bit program: what it keeps under HKEY_LOCAL_MACHINE\SOFTWARE lives in
// the 32-bit view, which a 64-bit build reaches only with KEY_WOW64_32KEY.
#pragma once

#include <windows.h>

// The key with its values and subkeys; true when it is gone (also when it
// was never there).
bool DeleteRegistryTree(HKEY root, const wchar_t* subKey, REGSAM view);
// One value of a key; true when it is gone (also when it or its key was never
// there).
bool DeleteRegistryValue(HKEY root, const wchar_t* subKey, const wchar_t* name, REGSAM view);
