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
        for (std::wstring& argument : arguments)
            if (IsToken(argument)) argument = HiddenToken(argument);
        text = JoinCommandLineTail(arguments);
    }
    return Cut(text, maxChars);
}

void WriteStartLine(const wchar_t* commandLineTail) {
    // The line's own text is the format without its "%s".
    const size_t room = CSmartLogger::kMaxMessageChars - (std::wcslen(kStartLine) - 2);
    WriteLog(kStartLine, LoggableTail(commandLineTail, room).c_str());
}
