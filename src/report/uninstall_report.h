// The enciphered uninstall report posted once at the end of an uninstall:
// a JSON object (type, pid, mid, mid2, appver, modver, appname "tiko")
// enciphered with kUninstallReportKey, posted as the form field "data" to
// /pc/rudare/dogsun on the report host, waited for at most 30 s.
#pragma once

#include <windows.h>

#include <string>

extern const char kUninstallReportKey[];  // "d41e7a52-68fb-4c03-b7d6-0f2e95a8c3b1"
extern const DWORD kUninstallReportWaitMs;

// True when the endpoint's deciphered answer holds the machine's mid2 past
// its first character. When the endpoint cannot be reached or answers
// nothing readable: true for the pids "home", "viruda", "softmgr" and "tt"
// (any letter case), false for every other.
bool ReportUninstallInfo(const wchar_t* type, const std::wstring& pid, const std::wstring& appVersion);

// The report's JSON text, printed without formatting, members in order.
std::string UninstallReportText(const wchar_t* type, const std::wstring& pid, const std::wstring& appVersion,
                                const std::wstring& mid, const std::wstring& mid2, const std::wstring& modVersion);
