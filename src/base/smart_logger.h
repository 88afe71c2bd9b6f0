// The process's one text log. Every line is appended to the file at once:
// when the call returns it is in the file for every other program to read.
// The first write of each process starts with a banner line. The file is
// text in the runtime locale's multibyte code page (the Chinese locale the
// start-up sets: code page 936), every line feed written as CR LF.
//
// The log is opened and checked once and its append handle held for the
// process's life (opening a file, or even looking a path up, costs as much
// as deleting one, and the engine logs every file it deletes), shared so
// that other programs may read, append to, rename and delete the log while
// this one runs; both stages of the program append to one file. A log
// renamed meanwhile keeps taking the lines under its new name; one deleted
// meanwhile is created afresh at the path.
//
// The log lies in a folder the user owns and this program runs elevated: a
// link put at the path (a symbolic link, a junction, a hard link) is never
// followed, neither to append nor to delete; the lines then go nowhere.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "base/handle.h"
#include "base/locker.h"

class CSmartLogger {
public:
    // Messages longer than this after formatting are dropped.
    static const int kMaxMessageChars = 511;
    // An existing log larger than this is deleted when the path is set.
    static const LONGLONG kMaxFileBytes = 1073741824LL;

    CSmartLogger();
    ~CSmartLogger();

    // Sets the log file (closing the one held); an existing file over
    // kMaxFileBytes is deleted (a link there is left alone).
    void SetLogFile(const wchar_t* path);
    // Queues one time-stamped line; returns the number of pending lines.
    int AddLine(const wchar_t* message);
    // Writes the pending lines; 1 when the file was opened and written.
    int Flush();
    // Drops the pending lines.
    void Clear();

    std::wstring GetLogFile();

    CSmartLogger(const CSmartLogger&) = delete;
    CSmartLogger& operator=(const CSmartLogger&) = delete;

private:
    // The kept handle unless its file was deleted, else a fresh one (folders
    // created as needed); null when the file cannot be opened.
    HANDLE OpenedFile();
    bool AppendBytes(const std::string& bytes);

    _BaseModule::CCriticalSection m_lock;
    std::vector<std::wstring> m_pending;
    std::wstring m_path;
    int m_bannerPending;
    CHandle m_file;
};

// The process-wide logger that WriteLog writes to. Never destroyed, like the
// engine whose worker may still log while the process ends.
extern CSmartLogger& g_SmartLogger;

// Formats with the wide printf conventions ("%s" takes a wide string) and
// logs one line. Never fails visibly: an unwritable log or an over-long
// message loses the line.
int WriteLog(const wchar_t* format, ...);
int WriteLogV(const wchar_t* format, va_list args);
