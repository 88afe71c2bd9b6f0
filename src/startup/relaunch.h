// The first stage: the program, its skin file and its libraries copied from
// the product folder into a new relocation folder, "uninstall_from"
// reported, and the copy started in that folder with "/READYUNINSTALL"
// (and, for a silent run, the caller token), signature required, not waited
// for.
#pragma once

#include <string>

#include "base/handle.h"

class CCommandParser;

// True when the second stage was started; *secondStage then holds its
// process (when the shell named one). A program that already runs from a
// relocation folder does not relocate again (false).
//
// From its creation until the second stage has started, the relocation
// folder is held so that it can be neither renamed nor replaced, and the
// copied program so that it can be neither changed, renamed nor deleted:
// what was checked is what starts, and the folder the libraries load from is
// the one only administrators can write to.
bool RelocateAndRelaunch(const CCommandParser& commandLine, CHandle* secondStage);

// For tests: called with the folder after the copies, right before the
// second stage is started.
void SetBeforeSecondStageForTesting(void (*observer)(const std::wstring& folder));

// The second stage's command line: the tail's arguments as the parser split
// them, each written back so that they split the same way again, followed by
// "/READYUNINSTALL" and, for a silent run, "/CHK=<token>" as arguments of
// their own, whatever quoting the tail leaves open. Empty when the tail
// cannot be split.
std::wstring SecondStageCommandLine(const std::wstring& tail, bool silent, const std::wstring& token);
