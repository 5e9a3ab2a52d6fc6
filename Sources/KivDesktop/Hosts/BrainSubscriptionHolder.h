#pragma once

#include "KivDesktop/Hosts/BrainHost.h"

#include "KivAppKit/KivApp.h"
#include "KivBase/MainQueue.h"
#include "KivDesktop/Hosts/AutonomyHost.h"
#include "KivDesktop/Core/DebugTrace.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kiv::desktop {

// What the holder needs of the host of the app in front. Empty slots mean
// the host is not wired: nothing is in front and nothing is re-activated.
struct AppHostAccess {
    std::function<std::optional<std::string>()> activeAppID;
    std::function<void(const std::string& id)> activate;
    std::function<bool(const std::string& id)> knows {};
};

// A built-in app that carries the running brain's stores, registered again
// for every new brain. Its own view arrives with its subsystem.
class BrainBackedApp : public appkit::KivApp {
public:
    BrainBackedApp(std::string id, std::string displayName, std::string icon, bool removable, std::weak_ptr<brain::Brain> brain)
        : m_id(std::move(id))
        , m_displayName(std::move(displayName))
        , m_icon(std::move(icon))
        , m_removable(removable)
        , m_brain(std::move(brain))
    {
    }

    std::string id() const override { return m_id; }
    std::string displayName() const override { return m_displayName; }
    std::string icon() const override { return m_icon; }
    bool isRemovable() const override { return m_removable; }
    std::shared_ptr<brain::Brain> brain() const { return m_brain.lock(); }

private:
    std::string m_id;
    std::string m_displayName;
    std::string m_icon;
    bool m_removable;
    std::weak_ptr<brain::Brain> m_brain;
};

// Follows the brain host's brain: each time one appears it hands the brain's
// agent registry to the autonomy host and registers the brain-backed apps
// again (memory, wiki, mods, chats; the registration puts an app whose
// subsystem is built in place of its stand-in), re-activating the memory app when it is
// in front so it shows the live store. Writes what it does to the debug
// trace. Main thread only.
class BrainSubscriptionHolder : public QObject {
    Q_OBJECT

public:
    static constexpr std::string_view kTraceTag = "BrainHolder";
    static constexpr std::string_view kMemoryAppID = "kiv.memory";

    // Registers an app in the app registry, replacing one of the same id.
    using RegisterApp = std::function<void(std::shared_ptr<appkit::KivApp>)>;

    BrainSubscriptionHolder(const DebugTrace& trace, MainQueue& mainQueue, RegisterApp registerApp, QObject* parent = nullptr);

    // Once per process; a later call only traces.
    void bind(BrainHost& brainHost, AppHostAccess appHost, AutonomyHost& autonomy);
    bool isBound() const { return m_bound; }

private:
    void brainChanged();
    void registerFor(const std::shared_ptr<brain::Brain>& brain);

    const DebugTrace& m_trace;
    MainQueue& m_mainQueue;
    RegisterApp m_registerApp;
    bool m_bound { false };
    QPointer<BrainHost> m_brainHost;
    AppHostAccess m_appHost;
    AutonomyHost* m_autonomy { nullptr };
    std::shared_ptr<BrainSubscriptionHolder*> m_self;
};

} // namespace kiv::desktop
