/*
 * Splits a command-line tail into arguments with CommandLineToArgvW. It files each argument under
 * an upper-cased switch name with a trimmed, unquoted value, and writes argument lists back as a
 * tail that splits into the same arguments. Parse fills the singleton's table, and HasOption and
 * GetOption read it, so they find nothing before Parse has run. SplitCommandLineTail and
 * SwitchName are shared so that other code recognises switches exactly as Parse does.
 * JoinCommandLineTail undoes the split, quoting the first argument by separate rules because
 * CommandLineToArgvW reads it as a program name.
 */
#include "startup/command_parser.h"

#include <windows.h>
#include <shellapi.h>

#include <cwctype>

namespace {

std::wstring Trim(const std::wstring& text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && std::iswspace(text[begin])) ++begin;
    while (end > begin && std::iswspace(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

std::wstring UpperCase(std::wstring text) {
    for (wchar_t& c : text) c = static_cast<wchar_t>(std::towupper(c));
    return text;
}

// Frees what CommandLineToArgvW returned.
class CArgv {
public:
    // CommandLineToArgvW writes the count into m_argc while m_argv is being initialised. This
    // works only because m_argc is declared first: if the fields were swapped, m_argc's own "= 0"
    // would run afterwards and wipe the count.
    explicit CArgv(const wchar_t* commandLine) : m_argv(::CommandLineToArgvW(commandLine, &m_argc)) {}
    ~CArgv() {
        if (m_argv) ::LocalFree(m_argv);
    }
    // A failed split reports 0 arguments, so loops over Count do nothing.
    int Count() const { return m_argv ? m_argc : 0; }
    const wchar_t* operator[](int index) const { return m_argv[index]; }
    explicit operator bool() const { return m_argv != nullptr; }

    CArgv(const CArgv&) = delete;
    CArgv& operator=(const CArgv&) = delete;

private:
    int m_argc = 0;
    LPWSTR* m_argv;
};

}  // namespace

bool SplitCommandLineTail(const wchar_t* commandLineTail, std::vector<std::wstring>* arguments) {
    arguments->clear();
    // A null tail is passed as empty, which CommandLineToArgvW answers with the running program's
    // path as the only argument.
    CArgv argv(commandLineTail ? commandLineTail : L"");
    if (!argv) return false;
    // A null entry is stored as an empty string, so there is still one element per argument.
    for (int i = 0; i < argv.Count(); ++i) arguments->push_back(argv[i] ? argv[i] : L"");
    return true;
}

std::wstring SwitchName(const std::wstring& argument) {
    // With no "=" in the argument, find gives npos and substr takes the whole text, so " /chk = x"
    // and "/CHK" both file under "/CHK".
    return UpperCase(Trim(argument.substr(0, argument.find(L'='))));
}

namespace {

// A later argument: backslashes count only before a quote, where they double
// and the quote gets one of its own.
std::wstring QuotedArgument(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) return argument;
    std::wstring quoted = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are doubled only when a quote follows, plus one more to escape it: a\"b
        // becomes "a\\\"b" inside the outer quotes.
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    // Trailing backslashes are doubled because the closing quote follows them.
    quoted.append(backslashes * 2, L'\\');
    return quoted + L"\"";
}

// The first argument ends at the first blank or, when it begins with a
// quote, at the next quote; nothing is escaped. False when it cannot be
// written that way.
bool QuotedFirstArgument(const std::wstring& argument, std::wstring* written) {
    const bool blanks = argument.find_first_of(L" \t") != std::wstring::npos;
    const bool quotes = argument.find(L'"') != std::wstring::npos;
    if (!argument.empty() && !blanks && argument[0] != L'"') {
        *written = argument;
        return true;
    }
    // A quoted first argument ends at its next quote with no escape, so an argument holding a
    // quote that cannot be written bare cannot be written at all.
    if (quotes) return false;
    *written = L"\"" + argument + L"\"";
    return true;
}

}  // namespace

std::wstring JoinCommandLineTail(const std::vector<std::wstring>& arguments) {
    std::wstring tail;
    for (size_t i = 0; i < arguments.size(); ++i) {
        std::wstring written;
        if (i > 0) {
            tail += L' ';
            tail += QuotedArgument(arguments[i]);
        } else if (QuotedFirstArgument(arguments[i], &written)) {
            tail += written;
        } else {
            // The empty "" fills the program-name slot, so the real argument is read as a later
            // one and may use escapes.
            tail += L"\"\" " + QuotedArgument(arguments[i]);
        }
    }
    return tail;
}

int CCommandParser::Parse(const wchar_t* commandLineTail) {
    m_commandLine = commandLineTail ? commandLineTail : L"";
    // The state is reset first, so a second Parse keeps nothing from the first.
    m_parsed = 1;
    m_options.clear();

    std::vector<std::wstring> arguments;
    SplitCommandLineTail(m_commandLine.c_str(), &arguments);
    for (const std::wstring& argument : arguments) {
        std::wstring value;
        size_t equals = argument.find(L'=');
        if (equals != std::wstring::npos) value = Trim(argument.substr(equals + 1));
        if (!value.empty() && value.front() == L'"') value.erase(0, 1);
        // Only one quote is removed at each end: a value of ""a"" is stored as "a".
        if (!value.empty() && value.back() == L'"') value.pop_back();
        // An argument without "=" is stored with an empty value; a repeated switch overwrites the
        // earlier one.
        m_options[SwitchName(argument)] = value;
    }
    return 1;
}

bool CCommandParser::HasOption(const wchar_t* name) const {
    if (!name) return false;
    // Keys are stored upper-cased, so "/s" finds "/S".
    return m_options.find(UpperCase(name)) != m_options.end();
}

bool CCommandParser::GetOption(const wchar_t* name, std::wstring& value) const {
    if (!name) return false;
    auto option = m_options.find(UpperCase(name));
    if (option == m_options.end()) return false;
    value = option->second;
    return true;
}
