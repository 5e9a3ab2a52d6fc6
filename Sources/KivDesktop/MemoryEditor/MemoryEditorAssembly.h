#pragma once

#include "KivDesktop/Core/DesktopCore.h"
#include "KivMemoryEditorCore/KnowledgeBrowserClient.h"
#include "KivMemoryEditorCore/MemoryEditorClient.h"

#include <QQuickWindow>

#include <memory>

namespace kiv::memoryeditor {
class MemoryEditorModel;
}

namespace kiv::desktop {

// The memory editor of the Mind page and the Wiki: its clients over the
// gateway of the brain of this process, through the program's one builder
// of in-app requests, and the editor's model for a view to own. To embed the
// editor, a view imports Kiv.MemoryEditor and places
// `DiDAdozozArivuvIdev { editor: <makeEditor()> }`.
class MemoryEditorAssembly {
public:
    explicit MemoryEditorAssembly(DesktopCore& core);
    ~MemoryEditorAssembly();
    MemoryEditorAssembly(const MemoryEditorAssembly&) = delete;
    MemoryEditorAssembly& operator=(const MemoryEditorAssembly&) = delete;

    std::unique_ptr<memoryeditor::DiRArudirAzevizProtocol> makeEditorClient() const;
    std::unique_ptr<memoryeditor::KnowledgeBrowserClientProtocol> makeKnowledgeBrowserClient() const;
    // A new editor over a client of its own; the view it is handed to owns it.
    memoryeditor::MemoryEditorModel* makeEditor() const;
    // The editor on a window of its own ("kiv.memoryEditor.page"), open;
    // the same window again while it exists.
    QQuickWindow* openPage();

private:
    DesktopCore& m_core;
    std::unique_ptr<QQuickWindow> m_page;
};

} // namespace kiv::desktop
