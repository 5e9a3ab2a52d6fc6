/*
 * Starts the whole desktop against a scripted model server, carries it past the boot guard and
 * splash until the brain runs, and then lets a test act on the module workspace. Input goes in by
 * mouse click, by a tool request to the brain's port, or by moving the program's clock. Results
 * come back as item state and text, the workspace model, or the notices and toasts gathered since
 * construction. The replies must be scripted before the first wait, and openFromBar() brings up
 * the view that the item helpers look into.
 */
#pragma once

// The running desktop with the module workspace in front: the bar's Vaz
// Evuvi button, the forge's tools over the brain's MCP route as a coding
// agent calls them, and the workspace's own items and model.

#include "ShellProgram.h"

#include "KivBase/Scheduler.h"
#include "KivDesktop/DidOdura/DidOduraAssembly.h"
#include "KivDesktop/Hosts/BrainHost.h"
#include "KivDesktop/Shell/DesktopAppHost.h"
#include "KivDesktop/Workbench/BarLayoutStore.h"
#include "KivDesktop/Workbench/WorkbenchAssembly.h"
#include "KivDesktop/Workbench/WorkbenchBar.h"
#include "KivDidOdura/Drafts/ModuleDraftStore.h"
#include "KivDidOdura/Drafts/ModuleForgeServices.h"
#include "KivDidOduraWorkspace/WorkspaceModel.h"

#include <QDir>
#include <QSignalSpy>
#include <QTest>

#include <mutex>

namespace kiv::desktop::test {

class DidOduraWorkspace {
public:
    DidOduraWorkspace()
    {
        program.ollama.reply("GET", "/api/tags", { .body = nlohmann::json { { "models", { { { "name", kTestChatModel } } } } }.dump() });
        program.ollama.handle("POST", "/api/chat", [](const kiv::test::ReceivedRequest&) {
            return kiv::test::ScriptedReply { 200, { { "Content-Type", "application/x-ndjson" } }, ollamaChatLine("On it.", true).dump() + "\n" };
        });
        waitFor([&] { return program.app->shell().parts().appHost.activeAppID().has_value(); });
        // The guard is held on the program's own clock, which stands still until moved, so the
        // hold is skipped by advancing one second beyond it instead of waiting it out.
        program.clock.advance(DesktopAppHost::kBootGuardHold + std::chrono::seconds(1));
        waitFor([&] { return !program.app->shell().parts().appHost.bootGuardActive(); });
        program.passSplash();
        waitFor([&] { return program.app->brainHost().isRunning(); });
        // The observers are added before a test can act, so no install result or fix request it
        // causes is missed. Each lambda keeps its own std::string of the name, since the loop
        // variable is gone when a notice arrives.
        for (auto name : { didodura::workspace::WorkspaceModel::kInstallCompleted, didodura::workspace::WorkspaceModel::kInstallFailed,
                 didodura::workspace::WorkspaceModel::kAskVelloFix })
            m_watches.push_back(program.app->core().center.addObserver(std::string(name), [this, name = std::string(name)](const notify::Notification& n) {
                std::lock_guard lock(m_mutex);
                m_notices.push_back({ name, n.userInfo });
            }));
        QObject::connect(&model(), &didodura::workspace::WorkspaceModel::toastChanged, [this] {
            // A toast being cleared also raises the signal; only texts that were shown are kept,
            // in order.
            if (!model().toast().isEmpty())
                toasts.push_back(model().toast().toStdString());
        });
    }

    didodura::workspace::WorkspaceModel& model() const { return program.app->didOdura().workspace(); }
    didodura::ModuleDraftStore& store() const { return program.app->forge().services().draftStore(); }
    QQuickWindow* window() const { return program.mainWindow(); }
    QQuickItem* item(const char* name) const { return program.item(name); }
    // False both for an item that does not exist and for one that is hidden, so it can be polled
    // before the view is built.
    bool shows(const char* name) const
    {
        auto* found = item(name);
        return found && found->isVisible();
    }
    QString textOf(const char* name) const
    {
        // A missing item and an empty text both give an empty string; use item() where the
        // difference matters.
        auto* found = item(name);
        return found ? found->property("text").toString() : QString();
    }

    void click(QQuickItem* target) const
    {
        ASSERT_TRUE(target);
        // The click goes to the item's centre, which means nothing until layout has given it a
        // size. A failed assertion leaves only this function, so the calling test runs on.
        ASSERT_TRUE(waitFor([&] { return target->isVisible() && target->width() > 0 && target->height() > 0; }));
        settle();
        QTest::mouseClick(window(), Qt::LeftButton, {}, target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint());
    }
    void click(const char* name) const { click(item(name)); }
    // Waits for a frame drawn after everything asked so far.
    void settle() const
    {
        waitForFrame(window());
    }
    // Time moves on the program's clock until `done` holds, no faster than
    // real time: through a module build of minutes a faster clock would run
    // the brain's hourly upkeep beside the build.
    bool advanceUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = kWaitLimit) const
    {
        const auto started = std::chrono::steady_clock::now();
        std::chrono::milliseconds moved { 0 };
        return waitFor(
            [&] {
                const auto due = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
                // Only the time since the last poll is added: polls at 40 ms and 100 ms advance
                // the clock by 40 and then 60. Measuring from the start keeps rounding to
                // milliseconds from adding up.
                program.clock.advance(due - moved);
                moved = due;
                return done();
            },
            limit);
    }

    // The person puts Vaz Evuvi on an empty slot of the bar and clicks it.
    void openFromBar() const
    {
        auto* panel = program.app->workbench().panelWindow();
        ASSERT_TRUE(panel);
        program.app->workbench().bar()->layout().assignKind(7, QStringLiteral("moduleMaker"));
        QQuickItem* button = nullptr;
        // The button lives in the workbench's panel, a window of its own, so item(), which serves
        // the main window, is not used. It is looked up afresh on every poll because it appears
        // only after the slot is assigned.
        ASSERT_TRUE(waitFor([&] { return (button = findItem(panel, "kiv.bar.item.moduleMaker")) != nullptr && button->isVisible() && button->width() > 0; }));
        panel->requestActivate();
        ASSERT_TRUE(waitForFrame(panel));
        QTest::mouseClick(panel, Qt::LeftButton, {}, button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint());
        ASSERT_TRUE(waitFor([&] { return shows("kiv.didodura.view"); }));
    }

    std::string tool(const std::string& name, const nlohmann::json& arguments = nlohmann::json::object()) const
    {
        return forgeToolText(fetch(forgeToolRequest(program.app->brainHost().port(), name, arguments)));
    }
    nlohmann::json toolJSON(const std::string& name, const nlohmann::json& arguments = nlohmann::json::object()) const
    {
        // With exceptions off, a reply that is not JSON comes back as a discarded value and does
        // not throw; check is_discarded() before reading fields.
        return nlohmann::json::parse(tool(name, arguments), nullptr, false);
    }

    std::vector<nlohmann::json> notices(std::string_view name) const
    {
        // Observers append under the same lock, so the list cannot grow while it is read. The
        // caller gets copies, in order of arrival.
        std::lock_guard lock(m_mutex);
        std::vector<nlohmann::json> found;
        for (const auto& [noticed, info] : m_notices)
            if (noticed == name)
                found.push_back(info);
        return found;
    }

    void screenshot(const std::string& name) const
    {
        settle();
        QDir().mkpath("screenshots");
        EXPECT_TRUE(window()->grabWindow().save(QString::fromStdString("screenshots/" + name + ".png")));
    }

    // Mutable because the const helpers still move its clock. Declared first, it is built before
    // the other members and destroyed after them.
    mutable ShellProgram program;
    std::vector<std::string> toasts;

private:
    mutable std::mutex m_mutex;
    std::vector<std::pair<std::string, nlohmann::json>> m_notices;
    // Declared last, so the tokens are destroyed before the list and the mutex their observers
    // use.
    std::vector<notify::ObserverToken> m_watches;
};

} // namespace kiv::desktop::test
