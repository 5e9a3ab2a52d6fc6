// Names the test that was running when a test binary nears the time limit
// CTest gives it, or when a sanitizer ends the binary. CTest kills a binary
// at its limit, and with --gtest_brief its output names only the tests that
// failed, so a hang or a sanitizer's report (often only a stack of helpers
// under GoogleTest's frames) would show with no test named. Every registered
// test binary gets the notice time in KIV_TEST_HANG_NOTICE (seconds, a little
// under its CTest limit); run by hand, without it, no time is watched.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>

// Every test binary's leak check at exit would otherwise die now and then on
// a dynamic TLS block gcc 12's runtime misreads; see Kiv's own main.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
#endif

namespace kiv::test {
namespace {

using Clock = std::chrono::steady_clock;

std::optional<std::chrono::seconds> hangNoticeTime()
{
    const char* text = std::getenv("KIV_TEST_HANG_NOTICE");
    if (!text || !*text)
        return std::nullopt;
    char* end = nullptr;
    long seconds = std::strtol(text, &end, 10);
    if (*end != '\0' || seconds <= 0)
        return std::nullopt;
    return std::chrono::seconds(seconds);
}

long long secondsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start).count();
}

class HangGuard;
HangGuard* s_guard = nullptr;

class HangGuard final : public ::testing::EmptyTestEventListener {
public:
    explicit HangGuard(std::optional<std::chrono::seconds> noticeAfter)
        : m_noticeAfter(noticeAfter)
    {
    }

    ~HangGuard() override
    {
        if (s_guard == this)
            s_guard = nullptr;
    }

    void OnTestProgramStart(const ::testing::UnitTest&) override
    {
        m_started = Clock::now();
        if (m_noticeAfter)
            m_watcher = std::jthread([this](std::stop_token stop) { watch(stop); });
    }

    void OnTestSuiteStart(const ::testing::TestSuite& suite) override
    {
        std::lock_guard lock(m_mutex);
        m_suite = suite.name();
    }

    void OnTestSuiteEnd(const ::testing::TestSuite&) override
    {
        std::lock_guard lock(m_mutex);
        m_suite.clear();
    }

    void OnTestStart(const ::testing::TestInfo& test) override
    {
        std::lock_guard lock(m_mutex);
        m_running = std::string(test.test_suite_name()) + "." + test.name();
        m_testStarted = Clock::now();
    }

    void OnTestEnd(const ::testing::TestInfo&) override
    {
        std::lock_guard lock(m_mutex);
        m_running.clear();
    }

    // Stops and joins the watcher before the program's own teardown.
    void OnTestProgramEnd(const ::testing::UnitTest&) override { m_watcher = {}; }

    // Called as the sanitizer ends the process, after its report: the lock
    // is only tried, since the report may have come from under it.
    void noteDeath()
    {
        std::unique_lock lock(m_mutex, std::try_to_lock);
        if (!lock)
            std::fprintf(stderr, "[hang guard] ended by a sanitizer after %lld s\n", secondsSince(m_started));
        else if (m_running.empty())
            std::fprintf(stderr, "[hang guard] ended by a sanitizer after %lld s, between two tests%s%s\n", secondsSince(m_started),
                m_suite.empty() ? "" : " of ", m_suite.c_str());
        else
            std::fprintf(stderr, "[hang guard] ended by a sanitizer after %lld s, in %s, after %lld s of it\n", secondsSince(m_started),
                m_running.c_str(), secondsSince(m_testStarted));
        std::fflush(stderr);
    }

private:
    void watch(std::stop_token stop)
    {
        std::unique_lock lock(m_mutex);
        m_wake.wait_until(lock, stop, m_started + *m_noticeAfter, [] { return false; });
        if (stop.stop_requested())
            return;
        if (m_running.empty())
            std::fprintf(stderr, "[hang guard] still running after %lld s, near its time limit, between two tests\n", secondsSince(m_started));
        else
            std::fprintf(stderr, "[hang guard] still running after %lld s, near its time limit: %s, for %lld s\n", secondsSince(m_started),
                m_running.c_str(), secondsSince(m_testStarted));
        std::fflush(stderr);
    }

    std::optional<std::chrono::seconds> m_noticeAfter;
    Clock::time_point m_started;
    std::mutex m_mutex;
    std::condition_variable_any m_wake;
    std::string m_suite;
    std::string m_running;
    Clock::time_point m_testStarted;
    std::jthread m_watcher;
};

// Registered before main runs, so it needs no change to the binaries' mains;
// GoogleTest owns and deletes its listeners.
[[maybe_unused]] const bool s_registered = [] {
    auto guard = std::make_unique<HangGuard>(hangNoticeTime());
    s_guard = guard.get();
    ::testing::UnitTest::GetInstance()->listeners().Append(guard.release());
#if defined(__SANITIZE_ADDRESS__)
    __sanitizer_set_death_callback([] {
        if (s_guard)
            s_guard->noteDeath();
        else
            std::fputs("[hang guard] ended by a sanitizer after the tests, at exit\n", stderr);
    });
#endif
    return true;
}();

} // namespace
} // namespace kiv::test
