// One QApplication for the whole binary, made before the first test and
// gone before Qt's own process-wide state.

#include "KivBase/Environment.h"
#include "KivDesktop/Core/GraphicsDrivers.h"
#include "RunningDesktop.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

std::optional<int> environmentNumber(const char* name)
{
    auto text = kiv::base::environmentValue(name);
    int value = 0;
    if (!text || std::from_chars(text->data(), text->data() + text->size(), value).ec != std::errc {})
        return std::nullopt;
    return value;
}

// GoogleTest shards case by case, so a suite that starts one desktop for all
// its cases (SetUpTestSuite) would start it again in every shard. This
// binary's shards take whole suites instead: the i-th suite by name runs in
// shard i % total. A filter that already picks cases keeps GoogleTest's sharding.
void shardBySuite()
{
    auto total = environmentNumber("GTEST_TOTAL_SHARDS");
    auto index = environmentNumber("GTEST_SHARD_INDEX");
    if (!total || !index || *total < 2 || *index < 0 || *index >= *total)
        return;
    std::string filter = GTEST_FLAG_GET(filter);
    auto dash = filter.find('-');
    auto positive = filter.substr(0, dash);
    if (!positive.empty() && positive != "*")
        return;
    // By name, not by registration: the order in which the linker lays out
    // the batched sources changes with their sizes, and with it the shards.
    const auto& unit = *::testing::UnitTest::GetInstance();
    std::vector<std::string> suites;
    for (int suite = 0; suite < unit.total_test_suite_count(); ++suite)
        suites.emplace_back(unit.GetTestSuite(suite)->name());
    std::ranges::sort(suites);
    std::string picked;
    for (auto suite = static_cast<std::size_t>(*index); suite < suites.size(); suite += static_cast<std::size_t>(*total)) {
        if (!picked.empty())
            picked += ':';
        picked.append(suites[suite]).append(".*");
    }
    auto negative = dash == std::string::npos ? std::string() : filter.substr(dash);
    if (picked.empty())
        negative = "-*";
    GTEST_FLAG_SET(filter, picked + negative);
    ::unsetenv("GTEST_TOTAL_SHARDS");
    ::unsetenv("GTEST_SHARD_INDEX");
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    shardBySuite();
    kiv::desktop::KivDesktopApp::prepareProcess();
    QApplication application(argc, argv);
    kiv::desktop::chooseRenderLoop();
    QGuiApplication::setQuitOnLastWindowClosed(false);
    return RUN_ALL_TESTS();
}
