#pragma once

#include "KivDesktop/Core/DesktopCore.h"
#include "KivDesktop/Hosts/HostsAssembly.h"
#include "KivDesktop/Shell/ShellAssembly.h"
#include "KivDesktop/Shell/BuiltinApps.h"
#include "KivWebDesigner/Gallery/CreationCards.h"
#include "KivWebDesigner/Gallery/CreationsSource.h"
#include "KivWebDesigner/Publish/WebPublishFlow.h"
#include "KivWebDesigner/Publish/WebPublishService.h"
#include "KivWebDesigner/Gallery/WebGalleryService.h"
#include "KivWebDesigner/Templates/WebTemplateStore.h"
#include "KivWebDesigner/Tools/WebDesignerTools.h"
#include "KivWebDesigner/WebDesignerStore.h"
#include "KivWebDesignerQt/Inspector/KivThumbnailCache.h"
#include "KivWebDesignerQt/WebDesignerAppControl.h"
#include "KivWebDesignerQt/OnDemandPageRenderer.h"

#include <QMetaObject>

#include <atomic>
#include <memory>
#include <thread>

namespace kiv::brain {
class BrainToolHost;
}

namespace kiv::desktop {

// The web designer's side of the program: the process's one project store,
// on the data layout's projects folder, the one the gateway's /web/ route
// serves from, and its web_* tools. Its site secrets go to the program's
// keychain and its change notices to the program's centre on the main
// queue. The tools join each brain the host starts and again each time the
// Web Designer app comes forward, so a chat before the window is opened
// has them too; unloading the app takes them out again.
class WebDesignerAssembly {
public:
    WebDesignerAssembly(DesktopCore& core, const ShellParts& shell, const HostsParts& hosts);
    ~WebDesignerAssembly();
    WebDesignerAssembly(const WebDesignerAssembly&) = delete;
    WebDesignerAssembly& operator=(const WebDesignerAssembly&) = delete;

    webdesigner::WebDesignerStore& store() { return m_service->store; }
    webdesigner::views::WebDesignerAppControl& control() { return *m_control; }
    webdesigner::WebTemplateStore& templates() { return m_service->templates; }
    webdesigner::WebGalleryService& gallery() { return m_service->gallery; }
    webdesigner::CreationCards& cards() { return m_service->cards; }
    // What the shell runs once the built-in apps are in: every project's
    // showroom page refreshed, one after the other, off the main thread.
    WebDesignerShowroom& showroom() { return m_showroom; }

    // Registers the family under the app's id; a second call replaces the
    // tools by name, leaving one of each.
    void registerTools(brain::BrainToolHost& host) const;
    // What unloading the app does: every tool of the family leaves the host.
    static void unregisterTools(brain::BrainToolHost& host);

private:
    // Shared with the tools' calls, which may still run on the gateway's
    // threads while the program quits.
    struct Service {
        explicit Service(DesktopCore& core);
        webdesigner::WebTemplateStore templates;
        webdesigner::WebDesignerStore store;
        webdesigner::views::OnDemandPageRenderer renderer;
        std::shared_ptr<webdesigner::CreationsSource> creations;
        webdesigner::WebGalleryService gallery;
        webdesigner::CreationCards cards;
        webdesigner::WebPublishService publisher;
        webdesigner::WebPublishFlow publishFlow;
        webdesigner::WebDesignerTools tools;
    };

    class Showroom final : public WebDesignerShowroom {
    public:
        explicit Showroom(std::shared_ptr<Service> service)
            : m_service(std::move(service))
        {
        }
        void refreshAllShowroomInjections() override;
        // Once per launch, when the window first shows: every project's
        // viewer pages patched and its cards manifest repaired, off the
        // main thread, writing only what changes.
        void maintainProjects();

    private:
        std::shared_ptr<Service> m_service;
        // Joined before the service can go.
        std::jthread m_refresh;
        std::jthread m_maintenance;
    };

    void registerWithRunningBrain() const;
    void unregisterFromRunningBrain();
    QObject* makeWindowModel();

    DesktopCore& m_core;
    HostsParts m_hosts;
    appkit::KivAppRegistry& m_registry;
    DesktopAppHost& m_appHost;
    std::shared_ptr<Service> m_service;
    std::shared_ptr<webdesigner::views::WebDesignerAppControl> m_control;
    // The one cache of creation pictures the window's cards draw from.
    std::shared_ptr<webdesigner::views::KivThumbnailCache> m_thumbnails { std::make_shared<webdesigner::views::KivThumbnailCache>() };
    Showroom m_showroom;
    QMetaObject::Connection m_brainChanged;
    QMetaObject::Connection m_activeAppChanged;
    // Set when the registry unloads the app, cleared when it comes forward again.
    std::atomic<bool> m_unloaded { false };
};

} // namespace kiv::desktop
