// The product's install date as the end of an uninstall reports it: the days
// since the install, counted between local midnights (the times of day do
// not count), and the date escaped for the event's query.
#pragma once

#include <windows.h>

#include <string>

// "%04d-%02d-%02d %02d:%02d:%02d", as the product records its install and
// the uninstaller its uninstall.
std::wstring FormatLocalDateTime(const SYSTEMTIME& time);

// Whole days from the install day to today; negative for an install date in
// the future; 0 when the date is empty, does not give all six fields or is
// not a valid date (before 1970, month outside 1-12, day outside 1-31).
int DaysSinceInstall(const std::wstring& installDate, const SYSTEMTIME& today);

// The date as UTF-8 with every byte but letters, digits and
// % ! ' ( ) * - . / : _ ~ written as "%xx" (lower-case hex); at most 2600
// characters.
std::wstring EscapeInstallDate(const std::wstring& installDate);
