#pragma once

#include <devservice/server.h>
#include <gtest/gtest.h>

#include "test_client.h"

namespace devservice::testing {

// A started service on an ephemeral port, with the service's own pings off so that the live
// channel carries only what a test sends.
class ServiceTest : public ::testing::Test {
protected:
    void SetUp() override { server.start(); }

    std::uint16_t port() const { return server.port(); }
    std::string signed_in_token() { return server.issue_token().token; }

    Server server{{.port = 0, .live_ping_interval = std::chrono::milliseconds(0)}};
};

}  // namespace devservice::testing
