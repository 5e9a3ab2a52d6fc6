#pragma once

// One chat session on a real Qt event loop, with a real cost observer over a
// usage ledger in a temporary folder and the live transcript in another.

#include "KivAppKitQt/ChatCostObserver.h"
#include "KivAppKitQt/QtMainQueue.h"
#include "KivChat/ChatViewModel.h"
#include "KivChat/KeptTurnsState.h"
#include "KivHttp/HttpClient.h"
#include "KivTestSupport/TempDir.h"
#include "KivUsage/UsageStore.h"
#include "KivUserDefaults/UserDefaults.h"

#include <QCoreApplication>
#include <QTest>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace kiv::chat::test {

class ChatSessionHarness {
public:
    static constexpr std::chrono::seconds waitLimit { 20 };

    // With `keptFolder`, the session follows the kept-turns file there as
    // the desktop's sessions do.
    ChatSessionHarness(std::string gatewayURL, const Clock& clock, ChatTurnServices services = {},
        bool withPersistence = true, Scheduler* scheduler = nullptr, std::optional<std::string> keptFolder = std::nullopt)
        : ledger(folder.file("usage.db"))
    {
        ledger.initialize();
        if (keptFolder)
            keptTurns = std::make_unique<KeptTurnsState>(conversation::KeptTurns(*keptFolder));
        costObserver = std::make_unique<appkit::ChatCostObserver>(ledger, defaults::UserDefaults(folder.file("settings.json")), mainQueue);
        session = std::make_unique<ChatViewModel>(ChatViewModel::Dependencies {
            .costObserver = *costObserver,
            .client = std::make_shared<ChatStreamClient>(std::move(gatewayURL), http),
            .persistence = withPersistence ? ChatHistoryPersistence::open(folder.path()) : nullptr,
            .mainQueue = mainQueue,
            .clock = clock,
            .services = std::move(services),
            .notifications = notifications,
            .scheduler = scheduler,
            .keptState = keptTurns.get() });
        QCoreApplication::processEvents();
    }

    // Runs the event loop until `done` holds or the limit passes.
    template <typename Predicate>
    bool waitFor(Predicate done)
    {
        return QTest::qWaitFor(done, static_cast<int>(std::chrono::milliseconds(waitLimit).count()));
    }

    bool waitForReply()
    {
        return waitFor([&] { return !session->isStreaming(); });
    }

    std::string liveFile() const { return folder.path() + "/chat/live/current.json"; }

    int argc { 1 };
    char name[16] { "KivChatQtTests" };
    char* argv[2] { name, nullptr };
    QCoreApplication app { argc, argv };
    appkit::QtMainQueue mainQueue { app };
    kiv::test::TempDir folder;
    usage::UsageStore ledger;
    http::HttpClient http;
    notify::NotificationCenter notifications;
    std::unique_ptr<appkit::ChatCostObserver> costObserver;
    std::unique_ptr<KeptTurnsState> keptTurns;
    std::unique_ptr<ChatViewModel> session;
};

} // namespace kiv::chat::test
