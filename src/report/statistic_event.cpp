/*
 * Holds the process's event sink in an atomic pointer; each event loads it once and, when it is
 * set, hands the event to it.
 */
#include "report/statistic_event.h"

#include <atomic>

namespace {

std::atomic<IStatisticEventSink*> g_sink{nullptr};

}  // namespace

void SendStatisticEvent(const std::wstring& action, const std::wstring& extra) {
    if (IStatisticEventSink* sink = g_sink.load()) sink->SendEvent(action, extra);
}

IStatisticEventSink* SetStatisticEventSink(IStatisticEventSink* sink) { return g_sink.exchange(sink); }
