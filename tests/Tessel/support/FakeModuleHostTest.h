#pragma once
// A plug-in host of the AAX adapter on a test module: the module's knobs (reset before each test), the owner
// that records automation and the host, quit and released after each test.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/Tessel/support/AaxTestHost.h"
#include "tests/support/LogCapture.h"

namespace AaxTest
{
template <typename Host, typename Knobs>
class FakeModuleHostTest : public lumbra_test::LoggedTest
{
protected:
    explicit FakeModuleHostTest(const std::string& moduleFile) : knobs(moduleFile) {}

    void SetUp() override
    {
        LoggedTest::SetUp();
        ASSERT_TRUE(knobs.IsOpen());
        knobs.Reset();
    }
    void TearDown() override
    {
        if (host)
        {
            host->Quit();
            host.reset();
        }
        LoggedTest::TearDown();
    }

    Knobs knobs;
    FakeOwner owner;
    std::unique_ptr<Host> host;
};
} // namespace AaxTest
