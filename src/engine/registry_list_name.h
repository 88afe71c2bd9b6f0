// The value names of the App Paths lists ("file_list", "file_pe",
// "run_list") are paths relative to the product folder. A name is used only
// when it stays inside the folder: by its text, and on disk, where no part
// of it below the folder may be a link (a junction or symbolic link would
// let the name reach a file elsewhere, which the engine would then delete,
// load or start with administrator rights).
#pragma once

#include <string>

// False for a name that would leave the folder when joined to it: empty,
// absolute (a leading separator), drive-qualified or a stream (a colon), or
// with a component of only dots and spaces ("..", ".", "... ").
bool IsNameInsideFolder(const wchar_t* name);

// True when an existing component of folder\name below the folder, the last
// one included, is a reparse point.
bool PassesThroughLink(const std::wstring& folder, const wchar_t* name);

// Logs and returns false when the name would leave the folder, by its text
// or through a link.
bool CheckRegistryListName(const std::wstring& folder, const wchar_t* name, const wchar_t* subKey);
