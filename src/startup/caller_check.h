// Who may start a silent uninstall. Without "/S" anyone may. A silent run is
// the product's own: only for the "vevavare" channel, and then, in the first
// stage, only from a program the publisher signed, and in the second stage
// only with the caller token the first stage made on this machine.
//
// The token is the pass word enciphered under the machine's mid; it travels
// as "/CHK=..." and never reaches the log.
#pragma once

#include <string>

class CCommandParser;

// True when the process may go on.
bool CheckCaller(const CCommandParser& commandLine);

// The caller token of this machine (empty when the mid cannot be had), and
// whether a token is this machine's.
std::wstring MakeCallerToken();
bool IsCallerToken(const std::wstring& token);
