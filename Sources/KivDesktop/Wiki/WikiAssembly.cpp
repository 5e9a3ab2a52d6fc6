/*
 * Registers the Wiki with the desktop core through its hooks: a probe for the memory, a factory
 * for the app and a step to run at quit. The app's factory leads to makeViewModel(), which wires a
 * page to its own editor, knowledge panel and clients. Pages and panels are remembered through
 * weak pointers, so that brain changes and the quit step reach those still alive without owning
 * them.
 */
#include "KivDesktop/Wiki/WikiAssembly.h"

#include "KivDesktop/Hosts/BrainHost.h"
#include "KivDesktop/MemoryEditor/MemoryEditorAssembly.h"
#include "KivDesktop/Shell/ControlledApp.h"
#include "KivMemoryEditor/MemoryEditorModel.h"
#include "KivWiki/KnowledgeBrowserModel.h"
#include "KivWiki/WikiAppModel.h"

namespace kiv::desktop {

WikiAssembly::WikiAssembly(DesktopCore& core, const HostsParts& hosts, MemoryEditorAssembly& editor)
    : m_core(core)
    , m_brainHost(hosts.brainHost)
    , m_editor(editor)
{
    // This class is no QObject, so Qt cannot cut the connection when it dies; the handle is kept
    // for the destructor to do so, or the lambda would run with a dangling this.
    m_brainChanged = QObject::connect(&m_brainHost, &BrainHost::brainChanged, &m_brainHost, [this] { brainChanged(); });
    core.hooks.memoryAvailable = [&host = m_brainHost] { return host.isRunning(); };
    core.hooks.ownApps.emplace_back(kAppID, [this] {
        return std::make_shared<ControlledApp>(ControlledAppFacts { .id = kAppID,
                                                   .displayName = "Wiki",
                                                   .icon = "books.vertical.fill",
                                                   .removable = false,
                                                   .viewSource = "qrc:/qt/qml/Kiv/Wiki/WikiAppView.qml" },
            m_core.mainQueue, m_core.controls, nullptr, [this] { return makeViewModel(); });
    });
    // Made after the hosts, so this runs while the brain still listens.
    core.hooks.quitSteps.push_back([this] { finishHeldForgets(); });
}

WikiAssembly::~WikiAssembly()
{
    QObject::disconnect(m_brainChanged);
    m_core.hooks.memoryAvailable = {};
}

QObject* WikiAssembly::makeViewModel()
{
    // Entries whose model has been deleted are null by now; dropping them here keeps both lists
    // from growing with every view opened.
    std::erase_if(m_pages, [](const QPointer<wiki::WikiAppModel>& page) { return page.isNull(); });
    std::erase_if(m_knowledge, [](const QPointer<wiki::KnowledgeBrowserModel>& panel) { return panel.isNull(); });
    auto* editor = m_editor.makeEditor();
    // Has no parent until the page made below adopts it along with the editor.
    auto* knowledge = new wiki::KnowledgeBrowserModel(m_editor.makeKnowledgeBrowserClient(), m_core.scheduler);
    m_knowledge.emplace_back(knowledge);
    // The page starts from the brain's present state; later changes reach it through
    // brainChanged().
    auto* page = new wiki::WikiAppModel({ .cardClient = m_editor.makeEditorClient(),
        .editor = editor,
        .knowledge = knowledge,
        .scheduler = m_core.scheduler,
        .memoryReady = m_brainHost.isRunning() });
    m_pages.emplace_back(page);
    return page;
}

void WikiAssembly::brainChanged()
{
    for (const auto& page : m_pages)
        if (page)
            page->setMemoryReady(m_brainHost.isRunning());
}

void WikiAssembly::finishHeldForgets()
{
    for (const auto& panel : m_knowledge)
        if (panel)
            panel->finishHeldForget();
}

} // namespace kiv::desktop
