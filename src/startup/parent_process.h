// The process that started this one. The system records only its id, and an
// id is given again once its process has ended: the process found under it
// counts as the parent only when it was created before this one (a later one
// is a stranger that got the id of a parent that has ended).
#pragma once

#include <windows.h>

#include <string>

// The parent's process id; 0 when it cannot be had or the process under that
// id was created after this one.
DWORD GetParentProcessId();

// The parent's full image path (long form, at most 260 characters); empty
// when it cannot be had or the process under its id was created after this
// one.
std::wstring GetParentProcessPath();

// Whether a process created at parentCreated can have started one created at
// childCreated: not later. (A start within the same tick of a coarse clock
// stamps both alike.)
bool CanBeParentOf(const FILETIME& parentCreated, const FILETIME& childCreated);
