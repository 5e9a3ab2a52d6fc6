// The Models app in the running desktop under Xvfb, its Ollama the shell's
// fake server: the page and its sections, "Use" switching the brain's local
// model, the companion modes route doing the same, deletes, the Ollama
// offer and the bundled setup model.

#include "DesktopTestSupport.h"
#include "ShellProgram.h"

#include "KivAppKit/KivAppRegistry.h"
#include "KivBase/Files.h"
#include "KivDesktop/Hosts/BrainHost.h"
#include "KivDesktop/Models/ModelsAssembly.h"
#include "KivDesktop/Onboarding/OnboardingAssembly.h"
#include "KivDesktop/Shell/DesktopAppHost.h"
#include "KivDesktop/Shell/ShellAssembly.h"
#include "KivModels/ModelsPageModel.h"
#include "KivModels/ModelsPageText.h"
#include "KivOnboarding/SetupModelManifest.h"
#include "KivText/Text.h"
#include "KivTheme/Theme.h"

#include <QDir>
#include <QSignalSpy>
#include <QQuickItem>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>

namespace kiv::desktop::test {
namespace {

constexpr std::string_view kModelsToken = "models-app-test-token";

class ModelsAppTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_token = std::make_unique<kiv::test::ScopedEnv>("KIV_GATEWAY_TOKEN", std::string(kModelsToken));
        s_program = std::make_unique<ShellProgram>();
        auto& ollama = s_program->ollama;
        ollama.handle("GET", "/", [](const kiv::test::ReceivedRequest&) { return kiv::test::ScriptedReply { .status = s_rootStatus.load(), .body = "Ollama is running" }; });
        ollama.handle("GET", "/api/tags", [](const kiv::test::ReceivedRequest&) {
            std::lock_guard lock(s_mutex);
            nlohmann::json models = nlohmann::json::array();
            for (const auto& name : s_served)
                models.push_back({ { "name", name } });
            return kiv::test::ScriptedReply { .body = nlohmann::json { { "models", models } }.dump() };
        });
        ollama.handle("DELETE", "/api/delete", [](const kiv::test::ReceivedRequest& request) {
            auto name = nlohmann::json::parse(request.body, nullptr, false).value("name", "");
            std::lock_guard lock(s_mutex);
            if (s_deleteStatus != 200)
                return kiv::test::ScriptedReply { .status = s_deleteStatus };
            std::erase(s_served, name);
            return kiv::test::ScriptedReply { .body = "" };
        });
        ollama.reply("POST", "/api/chat", { .body = R"({"message":{"role":"assistant","content":"ok"},"done":true})" });
        ollama.reply("POST", "/api/generate", { .body = R"({"done":true})" });
        auto& program = *s_program;
        ASSERT_TRUE(waitFor([&] { return program.app->shell().parts().appHost.activeAppID().has_value(); }));
        program.clock.advance(DesktopAppHost::kBootGuardHold + std::chrono::seconds(1));
        ASSERT_TRUE(waitFor([&] { return !program.app->shell().parts().appHost.bootGuardActive(); }) && program.passSplash());
        ASSERT_TRUE(waitFor([&] { return program.app->brainHost().isRunning(); }));
    }
    static void TearDownTestSuite()
    {
        s_program.reset();
        s_token.reset();
    }

    void SetUp() override
    {
        s_rootStatus = 200;
        std::lock_guard lock(s_mutex);
        s_served = { "qwen2.5:7b", "qwen2.5:14b" };
        s_deleteStatus = 200;
    }

    static ShellProgram& program() { return *s_program; }
    static DesktopAppHost& appHost() { return program().app->shell().parts().appHost; }

    // Opens the app through the host and answers its page's model once the
    // page has looked at the server.
    static models::ModelsPageModel* openModels()
    {
        appHost().activate("kiv.models");
        QQuickItem* view = nullptr;
        if (!waitFor([&] { return (view = program().item("kiv.models.view")) != nullptr && view->isVisible(); }))
            return nullptr;
        return qobject_cast<models::ModelsPageModel*>(view->property("model").value<QObject*>());
    }
    static void leaveModels()
    {
        appHost().activate("kiv.settings");
        waitFor([] { return appHost().activeAppID() == "kiv.settings"; });
    }

    static QQuickItem* row(const std::string& name) { return program().item(("kiv.models.installedRow." + name).c_str()); }
    static QQuickItem* inRow(const std::string& name, const char* part) { return findItem(row(name), part); }
    static bool shown(QQuickItem* item)
    {
        for (auto* at = item; at; at = at->parentItem())
            if (!at->isVisible())
                return false;
        return item != nullptr;
    }

    // Once a frame shows the page as it now stands: a section that just
    // appeared moves the rows below it only when the page is laid out again.
    static void click(QQuickItem* item)
    {
        ASSERT_TRUE(item);
        ASSERT_TRUE(waitFor([&] { return item->width() > 0 && item->height() > 0; }));
        QSignalSpy frames(program().mainWindow(), &QQuickWindow::frameSwapped);
        program().mainWindow()->update();
        ASSERT_TRUE(waitFor([&] { return !frames.isEmpty(); }));
        auto centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
        QTest::mouseClick(program().mainWindow(), Qt::LeftButton, {}, centre);
    }

    static http::HttpResult<http::HttpResponse> gateway(std::string method, std::string_view path, std::string body = {})
    {
        http::HttpRequest request { .method = std::move(method), .url = localURL(program().app->brainHost().port(), path), .body = std::move(body) };
        request.headers.add("Authorization", "Bearer " + std::string(kModelsToken));
        request.headers.add("Content-Type", "application/json");
        return fetch(request);
    }
    static std::string modesLocalModel()
    {
        auto answer = gateway("GET", "/v1/companion/modes");
        if (!answer || answer->status != 200)
            return "(no answer)";
        return nlohmann::json::parse(answer->body, nullptr, false).value("localModel", "");
    }
    static std::vector<std::string> deletesSent()
    {
        std::vector<std::string> bodies;
        for (const auto& request : program().ollama.requests())
            if (request.method == "DELETE" && request.target == "/api/delete")
                bodies.push_back(request.body);
        return bodies;
    }
    static std::vector<std::string> rowNames(const models::ModelsPageModel& model)
    {
        std::vector<std::string> names;
        for (const auto& entry : model.installedRows())
            names.push_back(entry.toMap().value("name").toString().toStdString());
        return names;
    }

    static inline std::unique_ptr<kiv::test::ScopedEnv> s_token;
    static inline std::unique_ptr<ShellProgram> s_program;
    static inline std::atomic<int> s_rootStatus { 200 };
    static inline std::mutex s_mutex;
    static inline std::vector<std::string> s_served;
    static inline int s_deleteStatus { 200 };
};

TEST_F(ModelsAppTest, UseSwitchesTheBrainsLocalModelAndDeleteRemovesTheOtherRow)
{
    auto catalog = program().app->shell().parts().registry.catalog();
    auto entry = std::ranges::find_if(catalog, [](const auto& app) { return app->id() == "kiv.models"; });
    ASSERT_NE(entry, catalog.end());
    EXPECT_EQ((*entry)->displayName(), "Models");
    EXPECT_EQ((*entry)->icon(), "cube.transparent");
    EXPECT_TRUE((*entry)->isRemovable());

    auto* model = openModels();
    ASSERT_TRUE(model) << "the page, not the placeholder";
    EXPECT_FALSE(program().item("unavailableMessage"));
    ASSERT_TRUE(waitFor([&] { return row("qwen2.5:7b") && row("qwen2.5:14b"); }));
    std::vector<double> tops;
    for (const auto* section : { "kiv.models.header", "kiv.models.installed", "kiv.models.recommended", "kiv.models.custom", "kiv.models.cloudKeys" })
        tops.push_back(program().item(section)->mapToScene({ 0, 0 }).y());
    EXPECT_TRUE(std::ranges::is_sorted(tops)) << "header, installed, recommended, custom pull, keys";
    EXPECT_FALSE(shown(program().item("kiv.models.bundled"))) << "no setup model file";
    EXPECT_FALSE(shown(program().item("kiv.models.ollamaOffer"))) << "the server answers";

    click(inRow("qwen2.5:14b", "use"));
    ASSERT_TRUE(waitFor([&] { return model->activeModel() == "qwen2.5:14b"; })) << model->switchFailure().toStdString();
    EXPECT_EQ(modesLocalModel(), "qwen2.5:14b");
    EXPECT_EQ(program().app->core().settings.stringForKey("kiv.local.preferred-model"), "qwen2.5:14b");
    ASSERT_TRUE(waitFor([&] { return shown(inRow("qwen2.5:14b", "activeBadge")); }));
    EXPECT_FALSE(shown(inRow("qwen2.5:14b", "use")));
    EXPECT_FALSE(inRow("qwen2.5:14b", "delete")->isEnabled()) << "the active model cannot be deleted";
    EXPECT_TRUE(shown(inRow("qwen2.5:7b", "use")));
    EXPECT_TRUE(inRow("qwen2.5:7b", "delete")->isEnabled());

    QDir().mkpath("screenshots");
    auto& theme = program().app->shell().parts().theme;
    for (const auto* mode : { "white", "black" }) {
        theme.setModeName(mode);
        QTest::qWait(150);
        EXPECT_TRUE(program().mainWindow()->grabWindow().save(QString("screenshots/models-app-%1.png").arg(mode)));
    }
    theme.setModeName("black");

    leaveModels();
    auto answer = gateway("PUT", "/v1/companion/modes", R"({"localModel":"qwen2.5:7b"})");
    ASSERT_TRUE(answer && answer->status == 200);
    EXPECT_EQ(nlohmann::json::parse(answer->body, nullptr, false).value("localModel", ""), "qwen2.5:7b");
    EXPECT_EQ(program().app->core().settings.stringForKey("kiv.local.preferred-model"), "qwen2.5:7b");
    model = openModels();
    ASSERT_TRUE(model);
    ASSERT_TRUE(waitFor([&] { return model->activeModel() == "qwen2.5:7b" && shown(inRow("qwen2.5:7b", "activeBadge")); }));

    auto before = deletesSent().size();
    click(inRow("qwen2.5:14b", "delete"));
    ASSERT_TRUE(waitFor([&] { return !row("qwen2.5:14b"); }));
    auto sent = deletesSent();
    ASSERT_EQ(sent.size(), before + 1);
    EXPECT_EQ(nlohmann::json::parse(sent.back(), nullptr, false), nlohmann::json({ { "name", "qwen2.5:14b" } }));
    EXPECT_EQ(rowNames(*model), std::vector<std::string> { "qwen2.5:7b" });
}

TEST_F(ModelsAppTest, TheInstalledListLeavesOutEmbeddingModelsInTheirOwnCase)
{
    struct Case {
        std::vector<std::string> served;
        std::vector<std::string> listed;
    };
    for (const auto& [served, listed] : std::vector<Case> {
             { { "nomic-embed-text", "qwen2.5:14b", "MyEmbed" }, { "qwen2.5:14b", "MyEmbed" } },
             { { "nomic-embed-text", "mxbai-embed-large" }, {} } }) {
        {
            std::lock_guard lock(s_mutex);
            s_served = served;
        }
        leaveModels();
        auto* model = openModels();
        ASSERT_TRUE(model);
        ASSERT_TRUE(waitFor([&] { return rowNames(*model) == listed; })) << served.front();
        auto* count = findItem(program().item("kiv.models.installedTitle"), "count");
        ASSERT_TRUE(waitFor([&] { return count->property("text").toString() == QString::number(listed.size()); }));
        EXPECT_EQ(shown(program().item("kiv.models.emptyHint")), listed.empty());
    }
    auto longName = std::string(250, 'q');
    EXPECT_EQ(text::characterCount(models::shownModelName(longName)), 200u);
}

TEST_F(ModelsAppTest, TheOllamaOfferFollowsTheProbeAndTheInstallersPhase)
{
    using Phase = onboarding::OllamaInstaller::Phase;
    struct Line {
        onboarding::OllamaInstaller::InstallState state;
        const char* text;
    };
    for (const auto& [state, text] : std::vector<Line> {
             { { .phase = Phase::downloading, .progress = 0.375 }, "Downloading Ollama — 37%" },
             { { .phase = Phase::downloading, .progress = 0.999 }, "Downloading Ollama — 99%" },
             { { .phase = Phase::downloading, .progress = 1.0 }, "Downloading Ollama — 100%" },
             { { .phase = Phase::failed, .failure = "Unzip failed: tar exit 2" }, "Couldn't auto-install: Unzip failed: tar exit 2" },
             { { .phase = Phase::waitingForDaemon }, "Waiting for the daemon to start…" } })
        EXPECT_EQ(models::installerLine(state).text, text);

    s_rootStatus = 404;
    leaveModels();
    auto* model = openModels();
    ASSERT_TRUE(model);
    ASSERT_TRUE(waitFor([&] { return shown(program().item("kiv.models.ollamaOffer")); })) << "a 404 counts as no server";
    EXPECT_TRUE(shown(program().item("kiv.models.installOllama")));
    EXPECT_LT(program().item("kiv.models.ollamaOffer")->mapToScene({ 0, 0 }).y(), program().item("kiv.models.installed")->mapToScene({ 0, 0 }).y());

    // No ollama anywhere this program looks.
    kiv::test::TempDir nowhere;
    kiv::test::ScopedEnv path("PATH", nowhere.path());
    auto* install = program().item("kiv.models.installOllama");
    click(install);
    ASSERT_TRUE(waitFor([&] { return model->installerLineKind() == "failure" && !model->settingUpOllama(); }));
    if (!onboarding::LinuxOllamaInstallBackend({ .candidates = onboarding::LinuxOllamaInstallBackend::candidatesFor(program().home.path(), {}) }).findServer()) {
        EXPECT_EQ(model->installerLineText(), "Couldn't auto-install: Ollama is not installed on this system. Install it, then press Retry.");
    }
    EXPECT_TRUE(shown(program().item("kiv.models.installFailure")));
    EXPECT_TRUE(shown(program().item("kiv.models.manualInstallLink")));
    EXPECT_FALSE(shown(program().item("kiv.models.installOllama"))) << "a failed install offers no second one";
    QDir().mkpath("screenshots");
    EXPECT_TRUE(program().mainWindow()->grabWindow().save("screenshots/models-app-offer-failed.png"));
}

TEST_F(ModelsAppTest, TheBundledSectionShowsOnlyWithTheSetupModelFile)
{
    leaveModels();
    auto* model = openModels();
    ASSERT_TRUE(model);
    EXPECT_FALSE(model->bundledInstalled());

    auto destination = program().app->onboarding().setupBrain().modelDestination();
    std::filesystem::create_directories(std::filesystem::path(destination).parent_path());
    { std::ofstream(destination).put('\0'); }
    std::filesystem::resize_file(destination, onboarding::SetupModelManifest::kPublishedSize);
    leaveModels();
    model = openModels();
    ASSERT_TRUE(model);
    auto* bundled = program().item("kiv.models.bundledRow");
    ASSERT_TRUE(waitFor([&] { return shown(bundled); }));
    EXPECT_EQ(findItem(bundled, "cube")->property("symbol").toString(), "cube");
    click(findItem(bundled, "use"));
    ASSERT_TRUE(waitFor([&] { return model->activeModel() == "kiv:setup-brain"; })) << model->switchFailure().toStdString();
    EXPECT_EQ(modesLocalModel(), "kiv:setup-brain");
    EXPECT_EQ(findItem(bundled, "cube")->property("symbol").toString(), "cube.fill");
    EXPECT_TRUE(shown(findItem(bundled, "activeBadge")));
    EXPECT_TRUE(shown(findItem(bundled, "activeCheck")));
    EXPECT_LT(program().item("kiv.models.header")->mapToScene({ 0, 0 }).y(), bundled->mapToScene({ 0, 0 }).y());
    EXPECT_LT(bundled->mapToScene({ 0, 0 }).y(), program().item("kiv.models.installed")->mapToScene({ 0, 0 }).y()) << "BUNDLED above INSTALLED";
    EXPECT_FALSE(shown(findItem(bundled, "use")));
    QDir().mkpath("screenshots");
    EXPECT_TRUE(program().mainWindow()->grabWindow().save("screenshots/models-app-bundled.png"));
    auto prewarms = program().ollama.requests();
    EXPECT_TRUE(std::ranges::none_of(prewarms, [](const auto& request) { return request.body.find("kiv:setup-brain") != std::string::npos; }))
        << "the local server is never asked for the setup model";
    std::filesystem::remove(destination);
    (void)gateway("PUT", "/v1/companion/modes", R"({"localModel":"qwen2.5:7b"})");
}

TEST_F(ModelsAppTest, AFailedDeleteOrASwitchThatNeverComesIsSaid)
{
    leaveModels();
    auto* model = openModels();
    ASSERT_TRUE(model);
    ASSERT_TRUE(waitFor([&] { return row("qwen2.5:14b") != nullptr; }));
    {
        std::lock_guard lock(s_mutex);
        s_deleteStatus = 500;
    }
    model->deleteModel("qwen2.5:14b");
    ASSERT_TRUE(waitFor([&] { return model->deleteFailure() == "Couldn't delete qwen2.5:14b."; }));
    EXPECT_TRUE(row("qwen2.5:14b")) << "the row stays";
    program().clock.advance(models::ModelsPageModel::kDeleteFailureShown);
    EXPECT_TRUE(model->deleteFailure().isEmpty());

    // A brain that never reports the switch: the old mark comes back.
    auto& onboarding = program().app->onboarding();
    models::ModelsPageModel page({ .endpoints = onboarding.ollamaEndpoints(),
        .backend = onboarding.ollamaBackend(),
        .mainQueue = program().app->core().mainQueue,
        .scheduler = program().clock,
        .currentLocalModel = [] { return std::string("qwen2.5:7b"); },
        .applyLocalModel = [](const std::string&) {} });
    page.appear();
    ASSERT_TRUE(waitFor([&] { return page.activeModel() == "qwen2.5:7b"; }));
    page.setActive("  qwen2.5:14b\t");
    EXPECT_EQ(page.pendingModel(), "qwen2.5:14b");
    program().clock.advance(models::ModelsPageModel::kSwitchLimit);
    EXPECT_EQ(page.activeModel(), "qwen2.5:7b");
    EXPECT_TRUE(page.pendingModel().isEmpty());
    EXPECT_EQ(page.switchFailure(), "Couldn't switch to qwen2.5:14b.");
}

} // namespace
} // namespace kiv::desktop::test
