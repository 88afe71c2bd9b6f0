#include "wizard/install_date.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <cwchar>

#include "base/text_convert.h"

namespace {

const size_t kEscapedLimit = 2600;

// Days since 1970-01-01 of a proleptic Gregorian date; days and months out of
// range carry over as the C library's mktime carries them.
long long DaysFromCivil(long long year, long long month, long long day) {
    year += (month - 1) / 12;
    month = (month - 1) % 12 + 1;
    year -= month <= 2;
    const long long era = (year >= 0 ? year : year - 399) / 400;
    const long long yearOfEra = year - era * 400;
    const long long dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const long long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

// Whether the day at local midnight is a time the C library can represent.
bool IsRepresentableLocalDay(int year, int month, int day) {
    std::tm midnight = {};
    midnight.tm_year = year - 1900;
    midnight.tm_mon = month - 1;
    midnight.tm_mday = day;
    midnight.tm_isdst = -1;
    return std::mktime(&midnight) != static_cast<std::time_t>(-1);
}

}  // namespace

std::wstring FormatLocalDateTime(const SYSTEMTIME& time) {
    wchar_t text[64];
    std::swprintf(text, 64, L"%04d-%02d-%02d %02d:%02d:%02d", time.wYear, time.wMonth, time.wDay, time.wHour,
                  time.wMinute, time.wSecond);
    return text;
}

int DaysSinceInstall(const std::wstring& installDate, const SYSTEMTIME& today) {
    if (installDate.empty()) return 0;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (std::swscanf(installDate.c_str(), L"%04d-%02d-%02d %02d:%02d:%02d", &year, &month, &day, &hour, &minute,
                     &second) != 6)
        return 0;
    if (year < 1970 || month < 1 || month > 12 || day < 1 || day > 31) return 0;
    if (!IsRepresentableLocalDay(year, month, day)) return 0;
    // Counted in calendar days: a day that a clock change made 23 or 25
    // hours long still counts as one.
    return static_cast<int>(DaysFromCivil(today.wYear, today.wMonth, today.wDay) - DaysFromCivil(year, month, day));
}

std::wstring EscapeInstallDate(const std::wstring& installDate) {
    static const char kKept[] = "%!'()*-./:_~";
    const std::string utf8 = WideToMultiByte(installDate, CP_UTF8);
    std::string escaped;
    for (unsigned char byte : utf8) {
        const bool alphanumeric = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                                  (byte >= '0' && byte <= '9');
        char unit[4] = {static_cast<char>(byte), 0};
        if (!alphanumeric && !(byte && std::strchr(kKept, byte))) std::snprintf(unit, sizeof(unit), "%%%02x", byte);
        // Whole units only: the text never ends in a cut escape.
        if (escaped.size() + std::strlen(unit) > kEscapedLimit) break;
        escaped += unit;
    }
    return MultiByteToWide(escaped, CP_UTF8);
}
