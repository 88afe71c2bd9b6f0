// The events a task's callback hears for each way the endpoint answers:
// intermediate states only before exactly one final event, the body with a
// completed one, and a failure for everything but a 2xx answer within the
// limits (the time-outs handed over, the 1 MiB body cap, a reset, a stop).
#include <windows.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_endpoint.h"
#include "test_support.h"
#include "transport_test_support.h"

using namespace transport_test;

namespace {

struct ModeCase {
    const char* name;
    const char* mode;
    int32_t state;  // the final event
    int32_t statusCode;
    size_t requests;  // recorded: one, or none when the connection is refused; never a retry
    std::function<void(const HeardEvent&)> checkBody;  // null: the final event's body is not looked at
    const char* fault;  // what a failing row means
};

void PrintTo(const ModeCase& c, std::ostream* out) { *out << c.name; }

class AnswerTest : public TransportTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(AnswerTest, OneFinalEventAsTheAnswerWas) {
    const ModeCase& c = GetParam();
    endpoint_test::CRequestLog log(endpoint_test::ClientTag());
    ASSERT_TRUE(endpoint_test::SetMode(c.mode));
    CEventRecorder& recorder = NewRecorder();
    TaskPtr task = NewTask(&recorder);
    ASSERT_TRUE(task);

    ASSERT_NE(0, task->Start(HttpVerbGet, endpoint_test::Url(L"/dot").c_str()));
    ASSERT_TRUE(recorder.WaitForFinal(60000)) << c.fault;
    // The worker's end, so that an event after the final one would be heard.
    EXPECT_TRUE(WaitForThreadEnd(recorder.Final().threadId, 30000));

    const std::vector<HeardEvent> events = recorder.Events();
    ASSERT_FALSE(events.empty());
    for (size_t i = 0; i + 1 < events.size(); ++i) {
        EXPECT_TRUE(events[i].state == HttpTaskStarted || events[i].state == HttpTaskReceiving)
            << "event " << i << " is " << events[i].state;
    }
    const HeardEvent& final = events.back();
    EXPECT_EQ(c.state, final.state) << c.fault;
    EXPECT_EQ(c.statusCode, task->GetStatusCode()) << c.fault;
    EXPECT_EQ(task.get(), final.task);
    EXPECT_NE(::GetCurrentThreadId(), final.threadId) << "events come from a thread of the transport";
    if (c.checkBody) {
        ASSERT_TRUE(final.hasBody);
        EXPECT_TRUE(final.terminated) << "the body is NUL-terminated";
        c.checkBody(final);
    }
    const std::vector<endpoint_test::RecordedRequest> requests = log.Since();
    EXPECT_EQ(c.requests, requests.size()) << "one request, no retries";
    for (const endpoint_test::RecordedRequest& request : requests)
        EXPECT_EQ(c.mode, request.mode) << "another program switched the endpoint's mode";
}

INSTANTIATE_TEST_SUITE_P(
    Modes, AnswerTest,
    ::testing::Values(
        ModeCase{"normal", "normal", HttpTaskCompleted, 200, 1, [](const HeardEvent& e) { EXPECT_EQ("ok", e.body); },
                 "a 200 answer completes with its body"},
        ModeCase{"down", "down", HttpTaskFailed, 0, 0, nullptr, "a refused connection fails"},
        ModeCase{"status500", "500", HttpTaskFailed, 500, 1, nullptr, "a 500 answer fails, whatever its body"},
        ModeCase{"garbage", "garbage", HttpTaskCompleted, 200, 1,
                 [](const HeardEvent& e) {
                     EXPECT_EQ(4096u, e.body.size());
                     EXPECT_EQ('\xff', e.body[0]);
                 },
                 "bytes that are no text still complete: judging them is the consumer's business"},
        ModeCase{"huge", "huge", HttpTaskFailed, 200, 1, nullptr, "10 MiB is over the 1 MiB cap and fails"},
        ModeCase{"reset", "reset", HttpTaskFailed, 200, 1, nullptr, "a body broken off by a reset fails"},
        ModeCase{"trickle", "trickle", HttpTaskCompleted, 200, 1,
                 [](const HeardEvent& e) { EXPECT_EQ("ok", e.body); },
                 "a body that comes a byte at a time completes"}),
    [](const ::testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.name); });

// Hanging endpoint, short time-outs: the task fails once the time-outs it
// was handed have passed, long before the library's own (30 s to receive).
TEST_F(TransportTest, HangFailsAtTheTimeoutsHandedOver) {
    endpoint_test::CRequestLog log(endpoint_test::ClientTag());
    ASSERT_TRUE(endpoint_test::SetMode("hang"));
    CEventRecorder& recorder = NewRecorder();
    TaskPtr task = NewTask(&recorder);
    ASSERT_TRUE(task);
    const int32_t connectMs = 2000, sendMs = 2000, receiveMs = 2000;
    task->SetTimeouts(connectMs, sendMs, receiveMs);
    ASSERT_NE(0, task->Start(HttpVerbGet, endpoint_test::Url(L"/dot").c_str()));
    ASSERT_TRUE(recorder.WaitForFinal(connectMs + sendMs + receiveMs + 2000));
    EXPECT_EQ(HttpTaskFailed, recorder.Final().state);
    const std::vector<endpoint_test::RecordedRequest> requests = log.Since();
    ASSERT_EQ(1u, requests.size()) << "one request, no retries";
    EXPECT_EQ("hang", requests[0].mode) << "another program switched the endpoint's mode";
}

// Cancel ends a running request as failed: the body would have come.
TEST_F(TransportTest, CancelFailsARunningRequest) {
    ASSERT_TRUE(endpoint_test::SetMode("trickle"));
    CEventRecorder& recorder = NewRecorder();
    TaskPtr task = NewTask(&recorder);
    ASSERT_TRUE(task);
    ASSERT_NE(0, task->Start(HttpVerbGet, endpoint_test::Url(L"/dot").c_str()));
    ASSERT_TRUE(testing_support::WaitUntil(
        [&] {
            for (const HeardEvent& event : recorder.Events()) {
                if (event.state == HttpTaskReceiving) return true;
            }
            return false;
        },
        10000));
    task->Cancel();
    ASSERT_TRUE(recorder.WaitForFinal(30000));
    EXPECT_EQ(HttpTaskFailed, recorder.Final().state);
}

}  // namespace
