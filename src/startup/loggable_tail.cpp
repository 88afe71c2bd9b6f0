#include "startup/loggable_tail.h"

#include <windows.h>

#include <cwchar>
#include <cwctype>
#include <vector>

#include "base/smart_logger.h"
#include "startup/command_parser.h"

namespace {

const wchar_t kHidden[] = L"***";
const wchar_t kCutMarker[] = L"...";
const wchar_t kStartLine[] = L"start, command line: [%s]";

bool IsToken(const std::wstring& argument) {
    return argument.find(L'=') != std::wstring::npos && SwitchName(argument) == L"/CHK";
}

// The argument as it would be typed to reach the program as it is.
std::wstring Quoted(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) return argument;
    std::wstring quoted = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes double before a quote, which gets one of its own.
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, L'\\');
    return quoted + L"\"";
}

// The token's switch as it was typed (its name trimmed), with the value hidden.
std::wstring HiddenToken(const std::wstring& argument) {
    size_t begin = 0;
    size_t end = argument.find(L'=');
    while (begin < end && std::iswspace(argument[begin])) ++begin;
    while (end > begin && std::iswspace(argument[end - 1])) --end;
    return argument.substr(begin, end - begin) + L"=" + kHidden;
}

// Cuts the text to maxChars with the marker at the end, never between the two
// halves of a surrogate pair.
std::wstring Cut(const std::wstring& text, size_t maxChars) {
    if (text.size() <= maxChars) return text;
    const size_t markerChars = sizeof(kCutMarker) / sizeof(kCutMarker[0]) - 1;
    if (maxChars <= markerChars) return std::wstring(kCutMarker, maxChars);
    size_t keep = maxChars - markerChars;
    if (IS_HIGH_SURROGATE(text[keep - 1])) --keep;
    return text.substr(0, keep) + kCutMarker;
}

}  // namespace

std::wstring LoggableTail(const wchar_t* commandLineTail, size_t maxChars) {
    std::wstring text = commandLineTail ? commandLineTail : L"";
    std::vector<std::wstring> arguments;
    if (!SplitCommandLineTail(text.c_str(), &arguments)) return Cut(kHidden, maxChars);

    bool hasToken = false;
    for (const std::wstring& argument : arguments) hasToken = hasToken || IsToken(argument);
    if (hasToken) {
        text.clear();
        for (const std::wstring& argument : arguments) {
            if (!text.empty()) text += L' ';
            text += IsToken(argument) ? HiddenToken(argument) : Quoted(argument);
        }
    }
    return Cut(text, maxChars);
}

void WriteStartLine(const wchar_t* commandLineTail) {
    // The line's own text is the format without its "%s".
    const size_t room = CSmartLogger::kMaxMessageChars - (std::wcslen(kStartLine) - 2);
    WriteLog(kStartLine, LoggableTail(commandLineTail, room).c_str());
}
