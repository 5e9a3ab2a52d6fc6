#pragma once

#include "KivDesktop/Core/DesktopCore.h"
#include "KivDesktop/Hosts/HostsAssembly.h"

#include <QMetaObject>
#include <QPointer>

#include <vector>

namespace kiv::wiki {
class WikiAppModel;
class KnowledgeBrowserModel;
}

namespace kiv::desktop {

class MemoryEditorAssembly;

// The Wiki app in place of its row of the built-in table: each view gets a
// page model of its own over the memory editor's clients, waiting until the
// brain of the process is up and leaving its waiting shell when it comes.
class WikiAssembly {
public:
    static constexpr const char* kAppID = "ai.qavo.apps.knowledge-wiki";

    WikiAssembly(DesktopCore& core, const HostsParts& hosts, MemoryEditorAssembly& editor);
    ~WikiAssembly();
    WikiAssembly(const WikiAssembly&) = delete;
    WikiAssembly& operator=(const WikiAssembly&) = delete;

private:
    QObject* makeViewModel();
    void brainChanged();
    void finishHeldForgets();

    DesktopCore& m_core;
    BrainHost& m_brainHost;
    MemoryEditorAssembly& m_editor;
    std::vector<QPointer<wiki::WikiAppModel>> m_pages;
    std::vector<QPointer<wiki::KnowledgeBrowserModel>> m_knowledge;
    QMetaObject::Connection m_brainChanged;
};

} // namespace kiv::desktop
