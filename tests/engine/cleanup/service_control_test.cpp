// Stopping and deleting a service by name.
#include "engine/service_control.h"

#include <gtest/gtest.h>

#include "cleanup_test_support.h"

using namespace cleanup_test;

namespace {

// Both ScopedService and TearDown remove a service of this name, so none outlives a test.
const wchar_t kName[] = L"vorud-cleanup-svc";

class ServiceControlTest : public ::testing::Test {
protected:
    void TearDown() override { RemoveService(kName); }
};

// ServiceStop returns S_OK once the request is taken and does not wait; the test waits for STOPPED
// itself. A second stop on the stopped service gives E_FAIL, and the service is still registered.
TEST_F(ServiceControlTest, StopAsksARunningServiceToStopWithoutWaiting) {
    ScopedService service(kName);
    ASSERT_TRUE(service.Running());
    EXPECT_EQ(S_OK, ServiceStop(kName));
    EXPECT_TRUE(WaitForServiceState(kName, SERVICE_STOPPED));
    EXPECT_TRUE(ServiceExists(kName));
    // A stopped service takes no stop request.
    EXPECT_EQ(E_FAIL, ServiceStop(kName));
}

// Deleting the stopped service makes it disappear; state 0 means gone.
TEST_F(ServiceControlTest, DeleteRemovesTheRegistration) {
    ScopedService service(kName);
    ASSERT_TRUE(service.Running());
    ASSERT_EQ(S_OK, ServiceStop(kName));
    ASSERT_TRUE(WaitForServiceState(kName, SERVICE_STOPPED));
    EXPECT_EQ(S_OK, ServiceDelete(kName));
    EXPECT_TRUE(WaitForServiceState(kName, 0));
}

// The refuse-stop fixture turns down the stop request, so ServiceStop gives E_FAIL and the service
// stays RUNNING.
TEST_F(ServiceControlTest, AServiceThatRefusesToStopFailsTheStop) {
    ScopedService service(kName, L"refuse-stop");
    ASSERT_TRUE(service.Running());
    EXPECT_EQ(E_FAIL, ServiceStop(kName));
    EXPECT_EQ(static_cast<DWORD>(SERVICE_RUNNING), ServiceState(kName));
}

TEST_F(ServiceControlTest, AMissingServiceFailsBoth) {
    ASSERT_FALSE(ServiceExists(kName));
    EXPECT_EQ(E_FAIL, ServiceStop(kName));
    EXPECT_EQ(E_FAIL, ServiceDelete(kName));
}

}  // namespace
