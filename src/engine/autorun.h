// Starting the product when a user logs on: a logon task of the Task
// Scheduler, or, where that cannot be made, a Run value of
// HKEY_LOCAL_MACHINE (32-bit view).
#pragma once

#include <string>

// What the logon task or the Run value starts.
struct AutorunAction {
    std::wstring path;              // the quoted program path
    std::wstring workingDirectory;  // empty
    std::wstring arguments;
    std::wstring description;
    int delaySeconds = 0;
};

// enable false: the task and both Run values of the name go; true.
// enable true: the logon task, else the Run value; whether one was made.
// A null taskName or description stands for the product's own; a null
// program path gives false.
bool SetAutoRun(bool enable, const wchar_t* programPath, const wchar_t* taskName = nullptr,
                const wchar_t* description = nullptr, int delaySeconds = 60);

// Keeps (and enables) an existing task of the name whose first action starts
// a program; otherwise registers a new one. True when a task is there.
bool CreateAutorunTask(const std::wstring& taskName, const AutorunAction& action);
// Writes "path arguments" as the HKEY_LOCAL_MACHINE Run value when the value
// differs (any case); false when the Run key cannot be opened.
bool SetRunValue(const std::wstring& valueName, const AutorunAction& action);
// Deletes the task from the root task folder; true once the deletion was
// asked for, whether or not such a task existed.
bool DeleteAutorunTask(const std::wstring& taskName);
// Deletes the value from the Run key of HKEY_CURRENT_USER and of
// HKEY_LOCAL_MACHINE; always true.
bool DeleteRunValues(const std::wstring& valueName);

// "PT%dM%dS" of the delay: 60 seconds are "PT1M0S".
std::wstring AutorunDelayText(int delaySeconds);
