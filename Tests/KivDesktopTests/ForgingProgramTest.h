#pragma once

// One running program for a suite about the forge's progress: its state
// reset before each case, its hand-driven clock and the forge's notices.

#include "ModuleToolsProgram.h"

#include "KivDesktop/Forging/ForgingAssembly.h"
#include "KivDesktop/Forging/ForgingState.h"
#include "KivBase/NlohmannJson.h"
#include "KivNotifications/NotificationCenter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

namespace kiv::desktop::test {

class ForgingProgramTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_program = std::make_unique<ShellProgram>();
        ASSERT_TRUE(settle(*s_program));
    }
    static void TearDownTestSuite() { s_program.reset(); }
    void SetUp() override
    {
        using namespace std::chrono_literals;
        state().reset();
        advance(1s);
    }

    static forging::ForgingState& state() { return s_program->app->forging().state(); }
    static KivDesktopApp& app() { return *s_program->app; }
    static void advance(std::chrono::milliseconds step)
    {
        s_program->clock.advance(step);
        QCoreApplication::processEvents();
    }
    // Posted as the forge's tools post it; what it starts runs before this returns.
    static void post(const std::string& name, nlohmann::json userInfo)
    {
        notify::NotificationCenter::defaultCenter().post(name, std::move(userInfo));
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    static inline std::unique_ptr<ShellProgram> s_program;
};

} // namespace kiv::desktop::test
