// The statistics events the program fires at its milestones ("uninstall_1",
// "unist_init_fail", "uninstall_2", "question_show", ...). Each event goes to
// the one sink of the process; without a sink it is dropped. Firing never
// blocks and never fails the caller: a sink sends asynchronously.
#pragma once

#include <string>

class IStatisticEventSink {
public:
    // action: the event's name; extra: text appended to the event's query
    // as it stands ("&name=value..."), or empty.
    virtual void SendEvent(const std::wstring& action, const std::wstring& extra) = 0;

protected:
    ~IStatisticEventSink() = default;
};

// Fires one event.
void SendStatisticEvent(const std::wstring& action, const std::wstring& extra = std::wstring());

// Installs the sink (null: drop every event) and returns the one before.
// The sink must outlive its installation.
IStatisticEventSink* SetStatisticEventSink(IStatisticEventSink* sink);
