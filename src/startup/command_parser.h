// The command-line switches of the running process: "/S" (silent run),
// "/READYUNINSTALL" (the relocated second stage), "/CHK=token" (the caller
// token of a silent second stage) and "/K" (restore instead of uninstall).
// Filled once at start-up, read-only afterwards.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "base/singleton.h"

// How Parse reads a tail, for code that must recognise the switches exactly
// as it does. The arguments of the tail (see Parse); false when it cannot be
// split, and the table then stays empty.
bool SplitCommandLineTail(const wchar_t* commandLineTail, std::vector<std::wstring>* arguments);
// The name an argument is filed under: the text before its first "=",
// trimmed and upper-cased.
std::wstring SwitchName(const std::wstring& argument);
// The arguments written back as a tail that SplitCommandLineTail splits into
// exactly these arguments again, one blank between two of them. An argument
// is quoted when it is empty or holds a blank, a tab or a double quote (its
// quotes and the backslashes before them escaped); the first one is written
// by the program-name rules, which know no escapes: bare when it holds no
// blank or tab and does not begin with a quote, else quoted. A first argument
// that neither form can carry (a quote and a blank in it; the split never
// gives one) gets an empty argument before it.
std::wstring JoinCommandLineTail(const std::vector<std::wstring>& arguments);

class CCommandParser : public CSingletonT<CCommandParser> {
public:
    ~CCommandParser() override {}

    // Splits the tail (null counts as empty) with the rules of
    // CommandLineToArgvW applied to the tail itself, so its first argument is
    // read with that function's program-name rules and an empty tail yields
    // the running program's full path. Each argument becomes a key (the text
    // before its first "=", trimmed and upper-cased) with a value (the text
    // after it, trimmed, with one leading and one trailing double quote
    // removed); a later switch replaces an earlier one. Returns 1.
    int Parse(const wchar_t* commandLineTail);

    // Names include the leading "/" and are matched upper-cased.
    bool HasOption(const wchar_t* name) const;
    // Copies the value and returns true when the switch is present; leaves
    // the output alone otherwise.
    bool GetOption(const wchar_t* name, std::wstring& value) const;
    bool IsSilent() const { return HasOption(L"/S"); }

    const std::wstring& GetCommandLineTail() const { return m_commandLine; }
    const std::map<std::wstring, std::wstring>& GetOptions() const { return m_options; }

private:
    friend class CSingletonT<CCommandParser>;
    CCommandParser() {}

    std::wstring m_commandLine;
    int m_parsed = 0;
    std::map<std::wstring, std::wstring> m_options;
};
