// The value names of the App Paths lists ("file_list", "file_pe",
// "run_list") are paths relative to the product folder.
#pragma once

// False for a name that would leave the folder when joined to it: empty,
// absolute (a leading separator), drive-qualified or a stream (a colon), or
// with a component of only dots and spaces ("..", ".", "... ").
bool IsNameInsideFolder(const wchar_t* name);

// Logs and returns false when the name would leave the folder.
bool CheckRegistryListName(const wchar_t* name, const wchar_t* subKey);
