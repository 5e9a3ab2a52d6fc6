// The Models app in the running desktop under Xvfb, its Ollama the shell's
// fake server: the page and its sections, "Use" switching the brain's local
// model, the companion modes route doing the same, deletes, the Ollama
// offer, the bundled setup model, pulls from a recommendation or a typed
// tag, and the cloud keys written to the program's keychain.

#include "DesktopTestSupport.h"
#include "LabelColour.h"
#include "ProgramOnX.h"
#include "ShellProgram.h"
#include "XScreen.h"

#include "KivAppKit/KivAppRegistry.h"
#include "KivBase/Files.h"
#include "KivConfig/KeychainManager.h"
#include "KivKeychain/Keychain.h"
#include "KivDesktop/Hosts/AgentRegistryClient.h"
#include "KivDesktop/Hosts/BrainHost.h"
#include "KivDesktop/Hosts/HostsAssembly.h"
#include "KivDesktop/Hosts/ServiceHosts.h"
#include "KivDesktop/Workbench/WorkbenchAssembly.h"
#include "KivDesktop/Models/ModelsAssembly.h"
#include "KivDesktop/Onboarding/OnboardingAssembly.h"
#include "KivDesktop/Shell/DesktopAppHost.h"
#include "KivDesktop/Shell/ShellAssembly.h"
#include "KivModels/CloudKeys.h"
#include "KivModels/ModelsPageModel.h"
#include "KivModels/ModelsPageText.h"
#include "KivOnboarding/SetupModelManifest.h"
#include "KivText/Text.h"
#include "KivTheme/Theme.h"

#include <QDir>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QQuickItem>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>

namespace kiv::desktop::test {
namespace {

constexpr std::string_view kModelsToken = "models-app-test-token";

class ModelsAppTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_token = std::make_unique<kiv::test::ScopedEnv>("KIV_GATEWAY_TOKEN", std::string(kModelsToken));
        s_program = std::make_unique<ShellProgram>([](DesktopOptions& options) {
            options.urlLauncher = [](const std::string& url) -> Expected<void> {
                std::lock_guard lock(s_mutex);
                s_opened.push_back(url);
                return {};
            };
        });
        auto& ollama = s_program->ollama;
        ollama.handle("POST", "/api/pull", [](const kiv::test::ReceivedRequest&) {
            std::lock_guard lock(s_mutex);
            return s_pullReply;
        });
        ollama.handle("GET", "/api/tags", [](const kiv::test::ReceivedRequest&) {
            if (s_listStatus.load() != 200)
                return kiv::test::ScriptedReply { .status = s_listStatus.load() };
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
        s_listStatus = 200;
        std::lock_guard lock(s_mutex);
        s_served = { "qwen2.5:7b", "qwen2.5:14b" };
        s_deleteStatus = 200;
        s_opened.clear();
        s_pullReply = { .body = R"({"status":"success"})" "\n" };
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
        ASSERT_TRUE(waitForFrame(program().mainWindow()));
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
    static std::vector<std::string> pullsSent()
    {
        std::vector<std::string> names;
        for (const auto& request : program().ollama.requests())
            if (request.method == "POST" && request.target == "/api/pull")
                names.push_back(nlohmann::json::parse(request.body, nullptr, false).value("name", ""));
        return names;
    }
    static void serve(std::vector<std::string> names)
    {
        std::lock_guard lock(s_mutex);
        s_served = std::move(names);
    }
    static void scriptPull(kiv::test::ScriptedReply reply)
    {
        std::lock_guard lock(s_mutex);
        s_pullReply = std::move(reply);
    }
    // Scrolls the page so that `item` is on screen, as the person would.
    static void reveal(QQuickItem* item)
    {
        ASSERT_TRUE(item);
        auto* flickable = program().item("kiv.models.scroll")->property("contentItem").value<QQuickItem*>();
        ASSERT_TRUE(flickable);
        auto* content = flickable->property("contentItem").value<QQuickItem*>();
        double top = item->mapToItem(content, QPointF(0, 0)).y();
        double most = std::max(0.0, flickable->property("contentHeight").toDouble() - flickable->height());
        flickable->setProperty("contentY", std::clamp(top - 40, 0.0, most));
    }
    static QQuickItem* recommendation(const std::string& id) { return program().item(("kiv.models.recommendation." + id).c_str()); }
    static QQuickItem* keyField(const std::string& name) { return findItem(program().item(("kiv.models.key." + name).c_str()), "field"); }
    static void type(QQuickItem* field, const QString& text)
    {
        ASSERT_TRUE(field);
        QMetaObject::invokeMethod(field, "forceActiveFocus");
        QMetaObject::invokeMethod(field, "selectAll");
        if (text.isEmpty())
            QTest::keyClick(program().mainWindow(), Qt::Key_Backspace);
        for (auto character : text.toLatin1()) {
            if (character == '\n')
                QTest::keyClick(program().mainWindow(), Qt::Key_Return);
            else
                QTest::keyClick(program().mainWindow(), character);
        }
    }
    static std::map<std::string, std::string> storedKeys()
    {
        auto keychain = keychain::Keychain::forDataDirectory(program().home.path() + "/data");
        return config::KeychainManager(*keychain).getAllAPIKeys();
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
    static inline std::atomic<int> s_listStatus { 200 };
    static inline std::mutex s_mutex;
    static inline std::vector<std::string> s_served;
    static inline int s_deleteStatus { 200 };
    static inline std::vector<std::string> s_opened;
    static inline kiv::test::ScriptedReply s_pullReply;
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
    // The mark follows the agent's model; the brain's local model follows it.
    EXPECT_TRUE(waitFor([&] { return modesLocalModel() == "qwen2.5:14b"; })) << modesLocalModel();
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
    auto& agents = program().app->hosts().parts().services.agentRegistry();
    ASSERT_TRUE(agents.selected());
    auto put = gateway("PUT", "/v1/agents/" + agents.selected()->id, R"({"preferredModel":"qwen2.5:7b"})");
    ASSERT_TRUE(put && put->status == 200);
    model = openModels();
    ASSERT_TRUE(model);
    ASSERT_TRUE(waitFor([&] { return model->activeModel() == "qwen2.5:7b" && shown(inRow("qwen2.5:7b", "activeBadge")); }));

    // Delete asks first, naming the model; only its own Delete sends.
    auto before = deletesSent().size();
    click(inRow("qwen2.5:14b", "delete"));
    QQuickItem* question = nullptr;
    ASSERT_TRUE(waitFor([&] { return (question = program().item("kiv.models.deleteAlert.text")) && shown(question); }));
    EXPECT_TRUE(question->property("text").toString().startsWith("qwen2.5:14b is deleted from Ollama")) << question->property("text").toString().toStdString();
    EXPECT_EQ(deletesSent().size(), before);
    click(program().item("kiv.models.deleteAlert.delete"));
    ASSERT_TRUE(waitFor([&] { return !row("qwen2.5:14b"); }));
    auto sent = deletesSent();
    ASSERT_EQ(sent.size(), before + 1);
    EXPECT_EQ(nlohmann::json::parse(sent.back(), nullptr, false), nlohmann::json({ { "name", "qwen2.5:14b" } }));
    EXPECT_EQ(rowNames(*model), std::vector<std::string> { "qwen2.5:7b" });
}

// "Use" on a second installed model gives the agent in use that model
// through the brain's model choice: the next turn typed on the X keyboard
// goes to it (the stand-in's request log) and the bar names it on the X
// screen.
TEST_F(ModelsAppTest, UseOnASecondModelRunsTheNextTypedTurnOnItAndTheBarNamesIt)
{
    auto& agents = program().app->hosts().parts().services.agentRegistry();
    ASSERT_TRUE(waitFor([&] { return agents.selected().has_value(); }));
    const auto lead = agents.selected()->id;
    auto put = gateway("PUT", "/v1/agents/" + lead, R"({"preferredModel":"qwen2.5:7b"})");
    ASSERT_TRUE(put && put->status == 200) << (put ? put->body : put.error().message);
    auto modes = gateway("PUT", "/v1/companion/modes", R"({"localModel":"qwen2.5:7b"})");
    ASSERT_TRUE(modes && modes->status == 200);
    auto* picker = findItem(program().app->workbench().panelWindow(), "kiv.bar.modelPicker");
    ASSERT_TRUE(picker);
    ASSERT_TRUE(waitFor([&] { return picker->property("help").toString().contains("qwen2.5:7b"); }));

    leaveModels();
    auto* model = openModels();
    ASSERT_TRUE(model);
    ASSERT_TRUE(waitFor([&] { return model->activeModel() == "qwen2.5:7b" && shown(inRow("qwen2.5:14b", "use")); }));
    auto* use = inRow("qwen2.5:14b", "use");
    ASSERT_TRUE(waitUntilPlaced(program().mainWindow(), use));
    clickOnX(program().mainWindow(), use);
    ASSERT_TRUE(waitFor([&] { return model->activeModel() == "qwen2.5:14b"; })) << model->switchFailure().toStdString();
    ASSERT_TRUE(waitFor([&] { return agents.selected() && agents.selected()->preferredModel == "qwen2.5:14b"; }));

    auto* panel = program().app->workbench().panelWindow();
    auto* field = findItem(panel, "messageField");
    ASSERT_TRUE(waitUntilPlaced(panel, field));
    constexpr std::string_view kTyped = "Which model answers now?";
    typeIntoMessageField({ onXScreen(*panel, *field), panel->geometry() }, std::string(kTyped));
    const kiv::test::ReceivedRequest* chat = nullptr;
    std::vector<kiv::test::ReceivedRequest> requests;
    ASSERT_TRUE(waitFor([&] {
        requests = program().ollama.requests();
        // The turn's own request comes first; the memory's work on the exchange follows it.
        auto found = std::find_if(requests.begin(), requests.end(),
            [&](const auto& r) { return r.target == "/api/chat" && r.body.find(kTyped) != std::string::npos; });
        chat = found == requests.end() ? nullptr : &*found;
        return chat != nullptr;
    }));
    EXPECT_EQ(nlohmann::json::parse(chat->body, nullptr, false).value("model", ""), "qwen2.5:14b");

    EXPECT_EQ(picker->property("help").toString(), "Active model — qwen2.5:14b. Click to switch (cloud + local).");
    ASSERT_TRUE(waitUntilPlaced(panel, picker));
    keepXScreen(xScreenShowing(panel, onXScreen(*panel, *picker).adjusted(-4, -4, 4, 4), "qwen"), "models-use-bar-names-the-model");

    // The suite's later cases start from the first model.
    (void)gateway("PUT", "/v1/agents/" + lead, R"({"preferredModel":"qwen2.5:7b"})");
    (void)gateway("PUT", "/v1/companion/modes", R"({"localModel":"qwen2.5:7b"})");
}

// ACTIVE marks the model the agent in use answers with, as the gateway
// lists it and the bar names it: its own installed model while the brain's
// local model is another, the stand-in its fallback picks for a model not
// installed (the typed turn goes to it), and no local row for a cloud model.
TEST_F(ModelsAppTest, ActiveMarksTheModelTheAgentInUseAnswersWithAsTheBarNamesIt)
{
    auto& agents = program().app->hosts().parts().services.agentRegistry();
    ASSERT_TRUE(waitFor([&] { return agents.selected().has_value(); }));
    const auto lead = agents.selected()->id;
    const auto restore = qScopeGuard([&] {
        (void)gateway("PUT", "/v1/agents/" + lead, R"({"preferredModel":"qwen2.5:7b"})");
        (void)gateway("PUT", "/v1/companion/modes", R"({"localModel":"qwen2.5:7b"})");
    });
    auto* picker = findItem(program().app->workbench().panelWindow(), "kiv.bar.modelPicker");
    ASSERT_TRUE(picker);
    auto barNames = [&](const std::string& name) { return picker->property("help").toString().startsWith(QString::fromStdString("Active model — " + name + ".")); };
    auto activeRows = [&] {
        std::vector<std::string> marked;
        for (const auto* name : { "qwen2.5:7b", "qwen2.5:14b" })
            if (shown(inRow(name, "activeBadge")))
                marked.push_back(name);
        return marked;
    };
    auto* model = openModels();
    ASSERT_TRUE(model);
    ASSERT_TRUE(waitFor([&] { return row("qwen2.5:7b") && row("qwen2.5:14b"); }));

    auto modes = gateway("PUT", "/v1/companion/modes", R"({"localModel":"qwen2.5:7b"})");
    ASSERT_TRUE(modes && modes->status == 200);
    auto put = gateway("PUT", "/v1/agents/" + lead, R"({"preferredModel":"qwen2.5:14b"})");
    ASSERT_TRUE(put && put->status == 200) << (put ? put->body : put.error().message);
    ASSERT_TRUE(waitFor([&] { return barNames("qwen2.5:14b"); })) << picker->property("help").toString().toStdString();
    ASSERT_TRUE(waitFor([&] { return activeRows() == std::vector<std::string> { "qwen2.5:14b" }; }))
        << "the brain's local model is qwen2.5:7b; the agent answers with qwen2.5:14b; marked: " << model->activeModel().toStdString();

    // A model not installed: the brain's fallback picks a stand-in.
    modes = gateway("PUT", "/v1/companion/modes", R"({"localModel":"qwen2.5:14b"})");
    ASSERT_TRUE(modes && modes->status == 200);
    put = gateway("PUT", "/v1/agents/" + lead, R"({"preferredModel":"gemma4:26b"})");
    ASSERT_TRUE(put && put->status == 200) << (put ? put->body : put.error().message);
    ASSERT_TRUE(waitFor([&] { return agents.selected() && agents.selected()->preferredModel == "gemma4:26b"; }));
    const auto standIn = modelThatAnswers(*agents.selected());
    ASSERT_TRUE(standIn == "qwen2.5:7b" || standIn == "qwen2.5:14b") << standIn;
    ASSERT_TRUE(waitFor([&] { return barNames(standIn) && activeRows() == std::vector<std::string> { standIn }; }))
        << picker->property("help").toString().toStdString() << "; marked: " << model->activeModel().toStdString();
    auto* panel = program().app->workbench().panelWindow();
    auto* field = findItem(panel, "messageField");
    ASSERT_TRUE(waitUntilPlaced(panel, field));
    constexpr std::string_view kTyped = "Which model answers in its place?";
    typeIntoMessageField({ onXScreen(*panel, *field), panel->geometry() }, std::string(kTyped));
    std::string ran;
    ASSERT_TRUE(waitFor([&] {
        for (const auto& request : program().ollama.requests())
            if (request.target == "/api/chat" && request.body.find(kTyped) != std::string::npos)
                ran = nlohmann::json::parse(request.body, nullptr, false).value("model", "");
        return !ran.empty();
    }));
    EXPECT_EQ(ran, standIn) << "the turn ran on another model than the one marked ACTIVE";

    // A cloud model answers: no local model is active.
    put = gateway("PUT", "/v1/agents/" + lead, R"({"preferredModel":"claude-sonnet-4-6"})");
    ASSERT_TRUE(put && put->status == 200) << (put ? put->body : put.error().message);
    ASSERT_TRUE(waitFor([&] { return barNames("claude-sonnet-4-6"); })) << picker->property("help").toString().toStdString();
    ASSERT_TRUE(waitFor([&] { return activeRows().empty(); })) << "marked: " << model->activeModel().toStdString();
    EXPECT_TRUE(shown(inRow("qwen2.5:7b", "use")) && shown(inRow("qwen2.5:14b", "use")));
}

// In every theme a recommendation's "Install" reads on its accent fill as
// the X server shows it (the White theme's accent is near white).
TEST_F(ModelsAppTest, InEveryThemeARecommendationsInstallReadsOnTheXScreen)
{
    auto& theme = program().app->shell().parts().theme;
    const auto before = theme.modeName();
    const auto restore = qScopeGuard([&] { theme.setModeName(before); });
    for (const char* mode : { "white", "glass", "black", "jetBlack" }) {
        theme.setModeName(mode);
        ASSERT_TRUE(openModels()) << mode;
        QQuickItem* install = nullptr;
        ASSERT_TRUE(waitFor([&] { return (install = findItem(recommendation("deepseek-r1:14b"), "install")) && shown(install) && install->isEnabled(); })) << mode;
        EXPECT_EQ(install->property("text").toString(), "Install");
        reveal(install);
        auto* window = program().mainWindow();
        // Once two shots in a row agree: the page scrolls and the theme fades.
        const auto read = settledContrastOnX(window, install);
        ASSERT_FALSE(read.gone) << mode << ": " << kItemBuiltAnew;
        keepXScreen(read.shot, "x-screen-models-install-" + theme.displayName());
        EXPECT_GE(read.contrast, 4.5) << "\"Install\" in the " << theme.displayName().toStdString() << " theme";
    }
}

// In every theme the active row's cube (an icon, 3:1) and an enabled
// "Delete" (4.5:1) read on their grounds as the X server shows them.
TEST_F(ModelsAppTest, InEveryThemeTheActiveCubeAndDeleteReadOnTheXScreen)
{
    auto& theme = program().app->shell().parts().theme;
    const auto before = theme.modeName();
    auto& agents = program().app->hosts().parts().services.agentRegistry();
    ASSERT_TRUE(waitFor([&] { return agents.selected().has_value(); }));
    // The suite's later cases start from the first model.
    const auto restore = qScopeGuard([&, lead = agents.selected()->id] {
        theme.setModeName(before);
        (void)gateway("PUT", "/v1/agents/" + lead, R"({"preferredModel":"qwen2.5:7b"})");
        (void)gateway("PUT", "/v1/companion/modes", R"({"localModel":"qwen2.5:7b"})");
    });
    auto* model = openModels();
    ASSERT_TRUE(model);
    ASSERT_TRUE(waitFor([&] { return row("qwen2.5:7b") && row("qwen2.5:14b"); }));
    if (model->activeModel() != "qwen2.5:14b") {
        ASSERT_NO_FATAL_FAILURE(clickOnX(program().mainWindow(), inRow("qwen2.5:14b", "use")));
        ASSERT_TRUE(waitFor([&] { return model->activeModel() == "qwen2.5:14b"; })) << model->switchFailure().toStdString();
    }
    for (const char* mode : { "white", "glass", "black", "jetBlack" }) {
        theme.setModeName(mode);
        ASSERT_TRUE(openModels()) << mode;
        QQuickItem* cube = nullptr;
        QQuickItem* remove = nullptr;
        ASSERT_TRUE(waitFor([&] {
            cube = inRow("qwen2.5:14b", "cube");
            remove = inRow("qwen2.5:7b", "delete");
            return cube && remove && shown(cube) && shown(remove) && remove->isEnabled();
        })) << mode;
        reveal(remove);
        const auto name = theme.displayName();
        EXPECT_GE(settledLabelContrastOnX(program().mainWindow(), cube, "models-active-cube-" + name), 3) << "the active cube in " << name.toStdString();
        EXPECT_GE(settledLabelContrastOnX(program().mainWindow(), remove, "models-delete-" + name), 4.5) << "\"Delete\" in " << name.toStdString();
    }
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

    s_listStatus = 404;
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
    // The model file alone, without llama.cpp's programs to run it: the
    // brain's model choice refuses it, and the page says why.
    click(findItem(bundled, "use"));
    ASSERT_TRUE(waitFor([&] { return model->switchFailure().contains("kiv:setup-brain, the small setup model, cannot run here"); }))
        << model->switchFailure().toStdString();
    EXPECT_NE(model->activeModel(), "kiv:setup-brain");
    EXPECT_NE(modesLocalModel(), "kiv:setup-brain");
    EXPECT_EQ(findItem(bundled, "cube")->property("symbol").toString(), "cube");
    EXPECT_TRUE(shown(program().item("kiv.models.switchFailure")));
    EXPECT_LT(program().item("kiv.models.header")->mapToScene({ 0, 0 }).y(), bundled->mapToScene({ 0, 0 }).y());
    EXPECT_LT(bundled->mapToScene({ 0, 0 }).y(), program().item("kiv.models.installed")->mapToScene({ 0, 0 }).y()) << "BUNDLED above INSTALLED";
    EXPECT_TRUE(shown(findItem(bundled, "use")));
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
        .answeringModel = [] { return std::string("qwen2.5:7b"); },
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

TEST_F(ModelsAppTest, TheRecommendedModelsShowTheirLicencesAndAPullRunsToInstalled)
{
    serve({ "qwen2.5:7b", "gemma3:4b" });
    leaveModels();
    auto* model = openModels();
    ASSERT_TRUE(model);
    ASSERT_TRUE(waitFor([&] { return row("gemma3:4b") != nullptr; }));

    const std::vector<std::string> ids { "qwen2.5:32b", "qwen2.5:14b", "deepseek-r1:14b", "mistral-small:24b", "gemma4:26b", "gemma4:e4b", "gemma3:4b" };
    double above = -1;
    for (const auto& id : ids) {
        auto* rec = recommendation(id);
        ASSERT_TRUE(rec) << id;
        EXPECT_GT(rec->mapToScene({ 0, 0 }).y(), above) << id << " in table order";
        above = rec->mapToScene({ 0, 0 }).y();
        bool gemma = id.starts_with("gemma");
        EXPECT_EQ(shown(findItem(rec, "licenseBadge")), gemma) << id;
        auto* link = findItem(rec, "licenseLink");
        EXPECT_EQ(link->property("text").toString(), gemma ? "read license terms" : "license") << id;
        auto colour = link->property("color").value<QColor>();
        EXPECT_EQ(showsHueOf(colour, QColor("#ff9500")), gemma) << id << " orange only for the restricted terms";
    }
    EXPECT_FALSE(shown(findItem(findItem(program().item("kiv.models.recommended"), "title")->parentItem(), "count"))) << "no count, the title alone";
    EXPECT_TRUE(shown(findItem(recommendation("gemma3:4b"), "installedCheck")));
    EXPECT_TRUE(shown(findItem(recommendation("gemma3:4b"), "installedText")));
    EXPECT_FALSE(shown(findItem(recommendation("gemma3:4b"), "install")));

    reveal(findItem(recommendation("gemma4:26b"), "licenseLink"));
    click(findItem(recommendation("gemma4:26b"), "licenseLink"));
    reveal(findItem(recommendation("deepseek-r1:14b"), "licenseLink"));
    click(findItem(recommendation("deepseek-r1:14b"), "licenseLink"));
    {
        std::lock_guard lock(s_mutex);
        EXPECT_EQ(s_opened, (std::vector<std::string> { "https://ai.google.dev/gemma/terms", "https://github.com/deepseek-ai/DeepSeek-R1/blob/main/LICENSE" }));
    }

    // The server streams the pull as Ollama does, a line at a time.
    auto half = std::make_shared<kiv::test::ChunkGate>();
    auto done = std::make_shared<kiv::test::ChunkGate>();
    scriptPull({ .chunks = { { .bytes = R"({"status":"pulling manifest"})" "\n" },
                     { .bytes = R"({"status":"pulling 8eeb52dfb3bb","digest":"sha256:8eeb","total":200,"completed":100})" "\n", .gate = half },
                     { .bytes = R"({"status":"verifying sha256 digest"})" "\n" R"({"status":"success"})" "\n", .gate = done } } });
    auto endPull = qScopeGuard([&] {
        half->open();
        done->open();
    });
    auto* target = recommendation("qwen2.5:14b");
    auto* install = findItem(target, "install");
    reveal(install);
    model->setCustomTag("llama3.2:1b");
    click(install);
    ASSERT_TRUE(waitFor([&] { return findItem(target, "stripText")->property("text").toString() == "Pulling Manifest"; }));
    EXPECT_EQ(pullsSent(), std::vector<std::string> { "qwen2.5:14b" });
    EXPECT_EQ(nlohmann::json::parse(program().ollama.requests().back().body, nullptr, false).value("name", ""), "qwen2.5:14b");
    EXPECT_EQ(install->property("text").toString(), "Pulling…");
    EXPECT_FALSE(install->isEnabled());
    EXPECT_TRUE(shown(findItem(target, "progressStrip")));
    for (const auto* other : { "qwen2.5:32b", "deepseek-r1:14b", "mistral-small:24b", "gemma4:26b", "gemma4:e4b" }) {
        EXPECT_FALSE(findItem(recommendation(other), "install")->isEnabled()) << other;
        EXPECT_EQ(findItem(recommendation(other), "install")->property("text").toString(), "Install") << other;
        EXPECT_FALSE(shown(findItem(recommendation(other), "progressStrip"))) << other;
    }
    EXPECT_FALSE(program().item("kiv.models.customPull")->isEnabled()) << "one pull at a time, though the field holds a tag";

    auto* fill = findItem(target, "stripFill");
    EXPECT_EQ(fill->width(), 0);
    half->open();
    ASSERT_TRUE(waitFor([&] { return fill->width() > 0; }));
    EXPECT_NEAR(fill->width(), fill->parentItem()->width() / 2, 1) << "the strip moves with the bytes";
    EXPECT_EQ(findItem(target, "stripText")->property("text").toString(), "Pulling 8eeb52dfb3bb");
    QDir().mkpath("screenshots");
    EXPECT_TRUE(program().mainWindow()->grabWindow().save("screenshots/models-app-pulling.png"));

    serve({ "qwen2.5:7b", "gemma3:4b", "qwen2.5:14b" });
    done->open();
    // The refreshed list can show the model installed a moment before the
    // pull's own end clears the tag.
    ASSERT_TRUE(waitFor([&] { return model->pullingTag().isEmpty() && shown(findItem(target, "installedText")); }))
        << "pulling " << model->pullingTag().toStdString();
    EXPECT_TRUE(shown(findItem(target, "installedCheck")));
    EXPECT_FALSE(shown(findItem(target, "progressStrip")));
    EXPECT_TRUE(findItem(recommendation("gemma4:26b"), "install")->isEnabled());
    EXPECT_TRUE(row("qwen2.5:14b")) << "the installed list holds it too";
    EXPECT_EQ(model->customTag(), "llama3.2:1b") << "a row's pull leaves the field alone";
}

TEST_F(ModelsAppTest, TheCustomPullTakesTheTrimmedTagAndAFailureIsSaid)
{
    serve({ "qwen2.5:7b" });
    leaveModels();
    auto* model = openModels();
    ASSERT_TRUE(model);
    auto* field = program().item("kiv.models.customTag");
    auto* pull = program().item("kiv.models.customPull");
    reveal(pull);
    for (const auto* typed : { "   ", "two words", "" }) {
        type(field, typed);
        EXPECT_EQ(model->customTag(), typed);
        EXPECT_FALSE(pull->isEnabled()) << "'" << typed << "'";
    }

    type(field, "  qwen2.5:3b  ");
    EXPECT_TRUE(pull->isEnabled());
    auto before = pullsSent().size();
    QTest::keyClick(program().mainWindow(), Qt::Key_Return);
    EXPECT_TRUE(model->pullingTag().isEmpty()) << "Return starts nothing";
    EXPECT_EQ(model->customTag(), "  qwen2.5:3b  ");
    auto gate = std::make_shared<kiv::test::ChunkGate>();
    scriptPull({ .chunks = { { .bytes = R"({"status":"pulling manifest"})" "\n" }, { .bytes = R"({"status":"success"})" "\n", .gate = gate } } });
    auto endPull = qScopeGuard([&] { gate->open(); });
    click(pull);
    EXPECT_EQ(model->pullingTag(), "qwen2.5:3b");
    ASSERT_TRUE(waitFor([&] { return pullsSent().size() == before + 1; }));
    EXPECT_EQ(pullsSent().back(), "qwen2.5:3b");
    EXPECT_FALSE(pull->isEnabled());
    gate->open();
    ASSERT_TRUE(waitFor([&] { return model->pullingTag().isEmpty(); }));
    EXPECT_EQ(field->property("text").toString(), "") << "cleared once the pull returns";

    // A typed recommendation marks its row; the server breaking off fails the pull.
    auto broken = std::make_shared<kiv::test::ChunkGate>();
    scriptPull({ .chunks = { { .bytes = R"({"status":"pulling manifest"})" "\n" }, { .bytes = R"({"status":"pulling 8eeb","total":10,"completed":1})" "\n", .gate = broken } },
        .ending = kiv::test::ReplyEnding::hangUp });
    auto endBroken = qScopeGuard([&] { broken->open(); });
    type(field, "qwen2.5:14b\n");
    EXPECT_TRUE(model->pullingTag().isEmpty()) << "the line break is Return, which starts nothing";
    click(pull);
    auto* target = recommendation("qwen2.5:14b");
    ASSERT_TRUE(waitFor([&] { return shown(findItem(target, "progressStrip")); }));
    EXPECT_EQ(findItem(target, "install")->property("text").toString(), "Pulling…");
    EXPECT_FALSE(findItem(recommendation("gemma3:4b"), "install")->isEnabled());
    broken->open();
    ASSERT_TRUE(waitFor([&] { return !model->pullFailure().isEmpty(); }));
    EXPECT_TRUE(model->pullingTag().isEmpty());
    EXPECT_TRUE(model->pullFailure().startsWith("Couldn't pull qwen2.5:14b: ")) << model->pullFailure().toStdString();
    auto* failure = program().item("kiv.models.customFailure");
    ASSERT_TRUE(waitFor([&] { return shown(failure); }));
    EXPECT_FALSE(shown(program().item("kiv.models.recommendedFailure")));
    EXPECT_EQ(findItem(target, "install")->property("text").toString(), "Install");
    EXPECT_TRUE(findItem(target, "install")->isEnabled());
    EXPECT_FALSE(shown(findItem(target, "progressStrip")));
    EXPECT_EQ(model->customTag(), "");
    program().clock.advance(std::chrono::minutes(5));
    EXPECT_TRUE(shown(failure)) << "the reason stays until it is dismissed";
    reveal(failure);
    click(findItem(failure, "failureDismiss"));
    EXPECT_FALSE(shown(failure));
    EXPECT_TRUE(model->pullFailure().isEmpty());

    reveal(program().item("kiv.models.libraryLink"));
    click(program().item("kiv.models.libraryLink"));
    std::lock_guard lock(s_mutex);
    EXPECT_EQ(s_opened, std::vector<std::string> { "https://ollama.com/library" });
}

// Ollama reports a pull it could not do as an error line inside a 200 stream.
TEST_F(ModelsAppTest, AnErrorLineInThePullsStreamIsShownAsTheFailureAndTheActiveModelStays)
{
    serve({ "qwen2.5:7b" });
    leaveModels();
    auto* model = openModels();
    ASSERT_TRUE(model);
    ASSERT_TRUE(waitFor([&] { return row("qwen2.5:7b") != nullptr; }));
    click(inRow("qwen2.5:7b", "use"));
    ASSERT_TRUE(waitFor([&] { return model->activeModel() == "qwen2.5:7b"; })) << model->switchFailure().toStdString();

    scriptPull({ .body = R"({"status":"pulling manifest"})" "\n" R"({"error":"pull model manifest: file does not exist"})" "\n" });
    auto* target = recommendation("mistral-small:24b");
    reveal(findItem(target, "install"));
    click(findItem(target, "install"));
    ASSERT_TRUE(waitFor([&] { return !model->pullFailure().isEmpty(); }));
    EXPECT_EQ(model->pullFailure(), "Couldn't pull mistral-small:24b: pull model manifest: file does not exist");
    // Beside the row pressed, and only there.
    auto* failure = findItem(target, "failure");
    ASSERT_TRUE(waitFor([&] { return shown(failure); }));
    EXPECT_EQ(findItem(failure, "failureText")->property("text").toString(), model->pullFailure());
    EXPECT_FALSE(shown(findItem(recommendation("gemma3:4b"), "failure")));
    EXPECT_FALSE(shown(program().item("kiv.models.customFailure")));
    const auto rowArea = target->mapRectToScene(QRectF(0, 0, target->width(), target->height()));
    const auto failureArea = failure->mapRectToScene(QRectF(0, 0, failure->width(), failure->height()));
    EXPECT_TRUE(rowArea.contains(failureArea)) << "the reason lies inside the row's card";
    program().clock.advance(std::chrono::minutes(5));
    EXPECT_TRUE(shown(failure)) << "the reason stays until it is dismissed";
    EXPECT_EQ(findItem(target, "install")->property("text").toString(), "Install");
    EXPECT_FALSE(shown(findItem(target, "installedCheck")));
    EXPECT_EQ(model->activeModel(), "qwen2.5:7b");
    EXPECT_EQ(modesLocalModel(), "qwen2.5:7b");
    reveal(failure);
    QDir().mkpath("screenshots");
    EXPECT_TRUE(program().mainWindow()->grabWindow().save("screenshots/models-app-pull-error-line.png"));
    click(findItem(failure, "failureDismiss"));
    EXPECT_FALSE(shown(failure));
}

TEST_F(ModelsAppTest, TheStripTextTheTagRuleAndTheKeyRule)
{
    for (const auto& [status, shownText] : std::vector<std::pair<std::string, std::string>> {
             { "", "Downloading" }, { "Starting…", "Starting…" }, { "pulling manifest", "Pulling Manifest" }, { "VERIFYING sha256", "Verifying Sha256" } })
        EXPECT_EQ(models::pullStatusText(status), shownText) << status;
    for (const auto& [typed, tag] : std::vector<std::pair<std::string, std::string>> {
             { "\t qwen2.5:3b \n", "qwen2.5:3b" }, { "llama3", "llama3" }, { " ", "" }, { "a b", "" }, { std::string(201, 'q'), "" }, { "qwé", "" } })
        EXPECT_EQ(models::pullableTag(typed), tag) << typed;
    EXPECT_EQ(models::cleanedKey(" sk-1\r\n").value_or("refused"), "sk-1");
    EXPECT_TRUE(models::cleanedKey(std::string(models::kMaxKeyCharacters, 'k') + "  "));
    EXPECT_EQ(models::cleanedKey(std::string(models::kMaxKeyCharacters + 1, 'k')).error().message, "Key too long.");
    EXPECT_EQ(models::mergedKeys({ { "A", "1" }, { "B", "2" } }, { { "A", "" }, { "C", "3" } }), (models::ModelsPageModel::Keys { { "B", "2" }, { "C", "3" } }));
}

TEST_F(ModelsAppTest, KeysAreSavedOnceAfterTheLastEditMergedWithWhatAnotherWriterStored)
{
    ASSERT_TRUE(config::KeychainManager(*keychain::Keychain::forDataDirectory(program().home.path() + "/data")).setAllAPIKeys({ { "RUNWAY_API_KEY", "rw-old" } }));
    leaveModels();
    auto* model = openModels();
    ASSERT_TRUE(model);
    ASSERT_TRUE(waitFor([&] { return model->keysLoaded(); }));

    std::vector<std::string> labels;
    std::vector<double> fieldLefts;
    double above = -1;
    for (const auto& row : models::cloudKeyRows()) {
        auto* keyRow = program().item(("kiv.models.key." + std::string(row.keyName)).c_str());
        ASSERT_TRUE(keyRow) << row.keyName;
        labels.push_back(keyRow->property("label").toString().toStdString());
        EXPECT_GT(keyRow->mapToScene({ 0, 0 }).y(), above);
        above = keyRow->mapToScene({ 0, 0 }).y();
        fieldLefts.push_back(keyField(std::string(row.keyName))->parentItem()->mapToItem(keyRow, { 0, 0 }).x());
        EXPECT_EQ(keyField(std::string(row.keyName))->property("echoMode").toInt(), 2) << "masked";
    }
    EXPECT_EQ(labels, (std::vector<std::string> { "Anthropic (Claude)", "OpenAI (GPT)", "Google (Gemini)", "xAI (Grok)", "DeepSeek", "ElevenLabs (TTS)", "Suno (Music)", "Runway (Video)" }));
    EXPECT_TRUE(std::ranges::all_of(fieldLefts, [](double x) { return std::abs(x - 160) < 0.5; })) << "the fields line up: " << ::testing::PrintToString(fieldLefts);
    EXPECT_EQ(keyField("RUNWAY_API_KEY")->property("text").toString(), "rw-old");
    EXPECT_EQ(keyField("OPENAI_API_KEY")->property("placeholderText").toString(), "API Key");
    // A key no model here answers with says so on its row.
    EXPECT_EQ(program().item("kiv.models.key.XAI_API_KEY")->property("use").toString(), "Kept, but nothing in Kiv uses it: no model here answers with it.");
    EXPECT_EQ(program().item("kiv.models.key.ANTHROPIC_API_KEY")->property("use").toString(), "Gives the Claude models in the chat's model menu.");

    const std::string secret = "sk-ant-api03-ModelsPageSecret";
    reveal(program().item("kiv.models.cloudKeys"));
    type(keyField("ANTHROPIC_API_KEY"), QString::fromStdString("  " + secret + " "));
    program().clock.advance(std::chrono::milliseconds(300));
    // Another window stores a key after this page read the store.
    ASSERT_TRUE(config::KeychainManager(*keychain::Keychain::forDataDirectory(program().home.path() + "/data"))
                    .setAllAPIKeys({ { "RUNWAY_API_KEY", "rw-old" }, { "SUNO_API_KEY", "suno-elsewhere" } }));
    type(keyField("OPENAI_API_KEY"), "sk-openai");
    program().clock.advance(std::chrono::milliseconds(499));
    EXPECT_EQ(storedKeys().count("ANTHROPIC_API_KEY"), 0u) << "no save before the last edit is 0.5 s old";
    program().clock.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(waitFor([&] { return storedKeys().count("ANTHROPIC_API_KEY") == 1; })) << model->keysFailure().toStdString();
    EXPECT_EQ(storedKeys(),
        (std::map<std::string, std::string> { { "ANTHROPIC_API_KEY", secret }, { "OPENAI_API_KEY", "sk-openai" }, { "RUNWAY_API_KEY", "rw-old" }, { "SUNO_API_KEY", "suno-elsewhere" } }));
    auto keychain = keychain::Keychain::forDataDirectory(program().home.path() + "/data");
    EXPECT_EQ(config::KeychainManager(*keychain).getAPIKey("ANTHROPIC_API_KEY"), secret);
    EXPECT_EQ(keyField("ANTHROPIC_API_KEY")->property("displayText").toString().toStdString().find("sk-ant"), std::string::npos);

    // An emptied field removes its key; one over the limit is refused and kept in the field.
    type(keyField("RUNWAY_API_KEY"), "");
    auto tooLong = QString(models::kMaxKeyCharacters + 1, 'k');
    QMetaObject::invokeMethod(keyField("XAI_API_KEY"), "forceActiveFocus");
    QMetaObject::invokeMethod(keyField("XAI_API_KEY"), "insert", Q_ARG(int, 0), Q_ARG(QString, tooLong));
    model->setCloudKey("XAI_API_KEY", tooLong);
    auto* error = findItem(program().item("kiv.models.key.XAI_API_KEY"), "error");
    ASSERT_TRUE(waitFor([&] { return shown(error); }));
    EXPECT_EQ(error->property("text").toString(), "Key too long.");
    program().clock.advance(models::ModelsPageModel::kKeySaveDelay);
    ASSERT_TRUE(waitFor([&] { return storedKeys().count("RUNWAY_API_KEY") == 0; }));
    EXPECT_EQ(storedKeys().count("XAI_API_KEY"), 0u);
    EXPECT_EQ(keyField("XAI_API_KEY")->property("text").toString().size(), tooLong.size());

    QDir().mkpath("screenshots");
    auto& theme = program().app->shell().parts().theme;
    for (const auto* mode : { "white", "black" }) {
        theme.setModeName(mode);
        ASSERT_TRUE(waitForFrame(program().mainWindow()));
        EXPECT_TRUE(program().mainWindow()->grabWindow().save(QString("screenshots/models-app-keys-%1.png").arg(mode)));
    }
    click(findItem(program().item("kiv.models.key.ANTHROPIC_API_KEY"), "reveal"));
    EXPECT_EQ(keyField("ANTHROPIC_API_KEY")->property("echoMode").toInt(), 0) << "shown on request";
    click(findItem(program().item("kiv.models.key.ANTHROPIC_API_KEY"), "reveal"));
    reveal(program().item("kiv.models.billingLink"));
    click(program().item("kiv.models.billingLink"));
    // The page hands the address to the system's opener, which may answer after the click returns.
    EXPECT_TRUE(waitFor([&] {
        std::lock_guard lock(s_mutex);
        return !s_opened.empty();
    }));
    {
        std::lock_guard lock(s_mutex);
        EXPECT_EQ(s_opened, std::vector<std::string> { "https://console.anthropic.com/settings/billing" });
    }

    std::ifstream traceFile(program().home.path() + "/state/kiv-debug.log");
    std::string trace((std::istreambuf_iterator<char>(traceFile)), std::istreambuf_iterator<char>());
    EXPECT_EQ(trace.find("ModelsPageSecret"), std::string::npos);
    for (const auto& entry : program().app->chrome().logCapture().entries())
        EXPECT_FALSE(entry.text.contains("ModelsPageSecret"));
}

TEST_F(ModelsAppTest, AKeyCannotBeTypedBeforeTheStoredKeysAreReadAndLeavingThePageSavesItsEdits)
{
    std::promise<void> release;
    auto released = release.get_future().share();
    auto& onboarding = program().app->onboarding();
    models::ModelsPageModel::Keys saved;
    auto page = std::make_unique<models::ModelsPageModel>(models::ModelsPageModel::Dependencies { .endpoints = onboarding.ollamaEndpoints(),
        .backend = onboarding.ollamaBackend(),
        .mainQueue = program().app->core().mainQueue,
        .scheduler = program().clock,
        .readCloudAPIKeys =
            [released]() -> Expected<models::ModelsPageModel::Keys> {
                released.wait();
                return models::ModelsPageModel::Keys { { "OPENAI_API_KEY", "stored" } };
            },
        .saveCloudAPIKeys =
            [&saved](const models::ModelsPageModel::Keys& changes) -> Expected<void> {
                saved = changes;
                return {};
            } });
    page->appear();
    page->setCloudKey("OPENAI_API_KEY", "typed-early");
    EXPECT_FALSE(page->keysLoaded());
    release.set_value();
    ASSERT_TRUE(waitFor([&] { return page->keysLoaded(); }));
    EXPECT_EQ(page->cloudKeys().value("OPENAI_API_KEY").toString(), "stored") << "the early edit never happened";
    page->setCloudKey("SUNO_API_KEY", " suno ");
    page.reset();
    EXPECT_EQ(saved, (models::ModelsPageModel::Keys { { "SUNO_API_KEY", "suno" } })) << "a page that goes writes its pending edit";
}

} // namespace
} // namespace kiv::desktop::test
