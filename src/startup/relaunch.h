// The first stage: the program, its skin file and its libraries copied from
// the product folder into a new relocation folder, "uninstall_from"
// reported, and the copy started with "/READYUNINSTALL" (and, for a silent
// run, the caller token), signature required, not waited for.
#pragma once

#include <string>

class CCommandParser;

// True when the second stage was started. A program that already runs from
// a relocation folder does not relocate again (false).
bool RelocateAndRelaunch(const CCommandParser& commandLine);

// The second stage's command line: the tail's arguments as the parser split
// them, each written back so that they split the same way again, followed by
// "/READYUNINSTALL" and, for a silent run, "/CHK=<token>" as arguments of
// their own, whatever quoting the tail leaves open. Empty when the tail
// cannot be split.
std::wstring SecondStageCommandLine(const std::wstring& tail, bool silent, const std::wstring& token);
