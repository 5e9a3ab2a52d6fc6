/*
 * Runs the module-making tools by name against drafts, a keychain and a debug log that all live
 * below one temporary home. A test goes through call or callJSON, which build the tools on first
 * use and reduce the answer to text or JSON. Start and file-write notifications gather in one list
 * in the order they arrive, and time stands still unless a test moves it. The members build on one
 * another from top to bottom, so their order of declaration matters.
 */
#pragma once

// The module-making tools over real drafts, a real published tree and a file
// keychain in a temporary home, with a hand-drained main queue and a
// notification centre of their own.

#include "KivBase/DebugTrace.h"
#include "KivBase/Files.h"
#include "KivBase/Json.h"
#include "KivBase/MainQueue.h"
#include "KivBase/Time.h"
#include "KivDidOdura/Drafts/DraftPublisher.h"
#include "KivDidOdura/Drafts/ModuleDraftStore.h"
#include "KivDidOdura/Drafts/ModuleForgeServices.h"
#include "KivDidOdura/Tools/DidOduraTools.h"
#include "KivKeychain/FileKeychain.h"
#include "KivNotifications/NotificationCenter.h"
#include "KivTestSupport/TempDir.h"

#include "KivBase/NlohmannJson.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kiv::didodura::test {

using Json = nlohmann::json;

class ForgeToolsTest : public ::testing::Test {
protected:
    // Declared first, so the folder exists before the paths below are derived from it and is the
    // last member to be destroyed.
    kiv::test::TempDir m_home;
    std::string m_data { m_home.path() + "/data" };
    std::string m_published { m_data + "/published-modules" };
    keychain::FileKeychain m_keychain { m_data };
    time::TimePoint m_now { time::parseIso8601("2026-05-05T03:26:03Z").value() };
    // The clock reads m_now on each call, so a test moves time by assigning to m_now, even after
    // the tools exist.
    ModuleForgeServices m_forge { { .draftsDirectory = m_data + "/module-drafts",
        .publishedModulesDirectory = m_published,
        .dataDirectory = m_data,
        .publishedModulesOverride = std::nullopt,
        .keychain = m_keychain,
        .scan = [](const std::string& bundle) { return staticAnalysisScan(bundle); },
        .now = [this] { return m_now; } } };
    ManualMainQueue m_mainQueue;
    notify::NotificationCenter m_center;
    base::DebugTrace m_trace { m_home.path() + "/state/kiv-debug.log" };
    // Ports have to be filled in before the first tools() call, the one moment they are handed
    // over.
    DidOduraToolPorts m_ports;
    std::unique_ptr<DidOduraTools> m_tools;
    std::vector<notify::Notification> m_posted;
    bool m_failed { false };
    // The observers write into m_posted, so the tokens are declared after it and are destroyed
    // before it.
    notify::ObserverToken m_started = m_center.addObserver(std::string(DidOduraTools::kStartedNotification), [this](const notify::Notification& n) { m_posted.push_back(n); });
    notify::ObserverToken m_wrote = m_center.addObserver(std::string(DidOduraTools::kFileWroteNotification), [this](const notify::Notification& n) { m_posted.push_back(n); });

    DidOduraTools& tools()
    {
        if (!m_tools)
            m_tools = std::make_unique<DidOduraTools>(DidOduraTools::Dependencies {
                .forge = m_forge, .mainQueue = m_mainQueue, .notifications = m_center, .trace = &m_trace, .ports = m_ports });
        return *m_tools;
    }
    // The text the model reads, whether the call worked or failed; which of
    // the two is left in `m_failed`.
    std::string call(const std::string& name, const Json& arguments = Json::object())
    {
        auto answer = tools().execute(name, arguments);
        m_failed = !answer;
        return answer ? *answer : answer.error().message;
    }
    // Text that does not parse becomes the JSON string "not JSON", so a comparison fails with
    // something readable; m_failed is set here too, through call.
    Json callJSON(const std::string& name, const Json& arguments = Json::object())
    {
        return kiv::json::parse(call(name, arguments)).value_or(Json("not JSON"));
    }
    ModuleDraftStore& store() { return m_forge.draftStore(); }
    std::string draftRoot(const Uuid& id) { return store().draftsDirectory() + "/" + id.text(); }
};

} // namespace kiv::didodura::test
