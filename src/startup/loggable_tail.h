// The command-line tail as the start-up writes it to the log, a file any user
// can read. The value of every "/CHK" switch, the token that lets a silent
// run go ahead elevated, is written "***": the switch is recognised exactly as
// CCommandParser recognises it (any case, blanks and quotes as the split
// leaves them). The logger drops a line that is too long, so a tail longer
// than the room it is given is cut, with "..." at the cut.
#pragma once

#include <string>

// The tail as it was given when it holds no "/CHK" value; otherwise written
// back from its arguments, each quoted as needed, with those values hidden.
// A tail that cannot be split is hidden whole. The result has at most
// maxChars characters.
std::wstring LoggableTail(const wchar_t* commandLineTail, size_t maxChars);

// Logs "start, command line: [tail]" with the loggable tail, always short
// enough to be written.
void WriteStartLine(const wchar_t* commandLineTail);
