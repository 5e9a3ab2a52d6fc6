/*
 * Builds the editor's clients and models from the shared core and opens the editor in a window of
 * its own. Each editor gets a new client, which it owns, while the gateway, queue, scheduler and
 * QML engine stay the core's and must outlive what is made here.
 */
#include "KivDesktop/MemoryEditor/MemoryEditorAssembly.h"

#include "KivBase/KIVLog.h"
#include "KivMemoryEditor/MemoryEditorModel.h"
#include "KivMemoryEditorCore/DiRArudirAzeviz.h"

#include <QQmlComponent>
#include <QQmlEngine>

namespace kiv::desktop {

namespace {

constexpr const char* kPageQml = "qrc:/qt/qml/Kiv/MemoryEditor/MemoryEditorPage.qml";

} // namespace

MemoryEditorAssembly::MemoryEditorAssembly(DesktopCore& core)
    : m_core(core)
{
}

MemoryEditorAssembly::~MemoryEditorAssembly() = default;

std::unique_ptr<memoryeditor::DiRArudirAzevizProtocol> MemoryEditorAssembly::makeEditorClient() const
{
    return std::make_unique<memoryeditor::DiRArudirAzeviz>(m_core.inApp, m_core.mainQueue);
}

std::unique_ptr<memoryeditor::KnowledgeBrowserClientProtocol> MemoryEditorAssembly::makeKnowledgeBrowserClient() const
{
    return std::make_unique<memoryeditor::KnowledgeBrowserClient>(m_core.inApp, m_core.mainQueue);
}

memoryeditor::MemoryEditorModel* MemoryEditorAssembly::makeEditor() const
{
    auto* editor = new memoryeditor::MemoryEditorModel(makeEditorClient(), m_core.scheduler);
    // The object has no parent, so the QML engine is told to collect it once no script refers to
    // it.
    QQmlEngine::setObjectOwnership(editor, QQmlEngine::JavaScriptOwnership);
    return editor;
}

// Creates the window on the first call and reuses it later. A failed attempt leaves m_page empty,
// so the next call tries again.
QQuickWindow* MemoryEditorAssembly::openPage()
{
    if (!m_page) {
        QQmlComponent component(&m_core.engine, QUrl(QString::fromLatin1(kPageQml)));
        auto editor = std::make_unique<memoryeditor::MemoryEditorModel>(makeEditorClient(), m_core.scheduler);
        // Declared after the editor, so on an early return the created object, which refers to the
        // editor, is destroyed first.
        std::unique_ptr<QObject> created(
            component.createWithInitialProperties({ { QStringLiteral("editor"), QVariant::fromValue<QObject*>(editor.get()) } }));
        auto* window = qobject_cast<QQuickWindow*>(created.get());
        if (!window) {
            base::KIVLog::error("the memory editor's page could not be made: " + component.errorString().toStdString(), "MemoryEditor");
            return nullptr;
        }
        // Released only after the cast succeeded; until then the pointer also frees a root object
        // that is not a window.
        created.release();
        m_page.reset(window);
        // The page's window owns its editor.
        editor.release()->setParent(window);
    }
    m_page->show();
    m_page->raise();
    return m_page.get();
}

} // namespace kiv::desktop
