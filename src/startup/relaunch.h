// The first stage: the program, its skin file and its libraries copied from
// the product folder into a new relocation folder, "uninstall_from"
// reported, and the copy started with "/READYUNINSTALL" (and, for a silent
// run, the caller token), signature required, not waited for.
#pragma once

#include <string>

class CCommandParser;

// True when the second stage was started.
bool RelocateAndRelaunch(const CCommandParser& commandLine);

// The second stage's command line for the tail: "<tail>  /READYUNINSTALL",
// and "  /CHK=<token>" when the tail asks for a silent run.
std::wstring SecondStageCommandLine(const std::wstring& tail, bool silent, const std::wstring& token);
