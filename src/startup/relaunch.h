// The first stage: the program, its skin file and its libraries copied from
// the product folder into a new relocation folder, "uninstall_from"
// reported, and the copy started in that folder with "/READYUNINSTALL"
// (and, for a silent run, the caller token), signature required, not waited
// for.
#pragma once

#include <string>

#include "base/handle.h"
#include "startup/relocation_folder.h"

class CCommandParser;

// What the first stage holds once the second stage runs, until the second
// stage has taken the setup mutex over (or ended): the relocation folder,
// held so that it can be neither renamed nor replaced, the program copied
// into it, held so that it can be neither changed, renamed nor deleted, and
// the second stage's process.
struct RelaunchedSecondStage {
    CRelocationFolder folder;
    CHandle program;
    CHandle process;
};

// True when the second stage was started; *started then holds it as above.
// A program that already runs from a relocation folder does not relocate
// again (false).
//
// The folder is held from its creation on and the program from its copy
// on: what was checked is what starts (the process runs from the held copy,
// or is ended before it runs), and the folder the second stage loads its
// libraries from is the one only administrators can write to, wherever the
// folders above it have gone.
bool RelocateAndRelaunch(const CCommandParser& commandLine, RelaunchedSecondStage* started);

// For tests: called with the folder after the copies, right before the
// second stage is started.
void SetBeforeSecondStageForTesting(void (*observer)(const std::wstring& folder));

// The second stage's command line: the tail's arguments as the parser split
// them, each written back so that they split the same way again, followed by
// "/READYUNINSTALL" and, for a silent run, "/CHK=<token>" as arguments of
// their own, whatever quoting the tail leaves open. Empty when the tail
// cannot be split.
std::wstring SecondStageCommandLine(const std::wstring& tail, bool silent, const std::wstring& token);
