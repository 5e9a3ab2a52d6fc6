#pragma once

// A desktop test run behind the user's proxy. The HTTP client reads the
// proxy variables once per process, so a program in this test process
// cannot be put behind one after the fact: the test runs again in a child,
// this binary with only that test, started with the variables set.

#include "KivBase/Environment.h"
#include "KivProcess/ChildProcess.h"
#include "KivTestSupport/RefusingProxies.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kiv::desktop::test {

inline constexpr const char* kBehindProxyVariable = "KIV_TEST_BEHIND_PROXY";

// In the child: the proxy's address, to go on with the test. Here: nothing,
// once the child ran the test to its end behind a proxy answering as `c`
// says, with `variables` set too; the child's failures fail this test, and
// `asked` receives what the proxy was sent.
inline std::optional<std::string> behindRefusingProxy(const kiv::test::RefusingProxyCase& c, std::vector<kiv::test::ReceivedRequest>* asked = nullptr,
    const std::map<std::string, std::string>& variables = {})
{
    if (auto address = base::environmentValue(kBehindProxyVariable))
        return address;
    const auto proxy = kiv::test::refusingProxy(c);
    const auto* running = ::testing::UnitTest::GetInstance()->current_test_info();
    process::SpawnOptions child;
    child.program = std::filesystem::read_symlink("/proc/self/exe").string();
    child.arguments = { "--gtest_brief=1", std::string("--gtest_filter=") + running->test_suite_name() + "." + running->name() };
    child.environmentMode = process::EnvironmentMode::Extend;
    child.environment = variables;
    kiv::test::pointedAt(child.environment, proxy->baseUrl());
    child.environment[kBehindProxyVariable] = proxy->baseUrl();
    // The one test runs whole, in no shard and writing no report of this run's.
    child.environment["GTEST_TOTAL_SHARDS"] = "1";
    child.environment["GTEST_SHARD_INDEX"] = "0";
    child.environment["GTEST_OUTPUT"] = "";
    process::RunOptions run;
    run.timeout = std::chrono::minutes(8); // a hang guard only
    run.tailLimit = 64 * 1024;
    const auto result = process::run(child, run);
    EXPECT_TRUE(result && result->status.success() && result->standardOutput.contains("[  PASSED  ] 1 test"))
        << (result ? result->standardOutput + result->standardError : result.error().message);
    if (asked)
        *asked = proxy->requests();
    return std::nullopt;
}

} // namespace kiv::desktop::test
