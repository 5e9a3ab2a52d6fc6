/*
 * Presents the shared canvas store to the chrome bar and turns the bar's actions into store
 * changes, clipboard text or notifications. Nothing is cached: getters read the store on each
 * call, and a change to any watched property emits the one canvasChanged signal, on which bindings
 * read again. Actions that write to the store thus come back to the views through the same signal.
 */
#include "KivDesktop/Canvas/CanvasChromeBarModel.h"

#include "KivCanvas/CanvasStore.h"
#include "KivDesktop/Shell/ShellLayout.h"

#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>

namespace kiv::desktop {
namespace {

const QString kUntitled = QStringLiteral("Untitled");

QString text(const std::string& value)
{
    return QString::fromStdString(value);
}

} // namespace

CanvasChromeBarModel::CanvasChromeBarModel(canvas::CanvasStore& store, notify::NotificationCenter& center, QObject* parent)
    : QObject(parent)
    , m_store(store)
    , m_center(center)
{
    // A getter that reads another store property needs that property watched here too, or its
    // bindings keep showing the old value.
    watch(m_store.title);
    watch(m_store.content);
    watch(m_store.attachmentPath);
    watch(m_store.isStreaming);
    watch(m_store.currentStage);
    watch(m_store.currentStageName);
    watch(m_store.isLoading);
    watch(m_store.isFullScreen);
    watch(m_store.showHistoryPopover);
}

// The observers capture this model while the store belongs to someone else, so each must be
// removed before the model goes.
CanvasChromeBarModel::~CanvasChromeBarModel()
{
    for (auto& unwatch : m_unwatch)
        unwatch();
}

template <typename Property>
void CanvasChromeBarModel::watch(Property& property)
{
    auto id = property.onValue([this](const auto&) { Q_EMIT canvasChanged(); });
    m_unwatch.emplace_back([&property, id] { property.removeObserver(id); });
}

QString CanvasChromeBarModel::title() const
{
    return text(m_store.title.get());
}

// Blank titles and the placeholder do not count: " Untitled " is trimmed and gives false. The
// comparison is case-sensitive, so "untitled" counts as real.
bool CanvasChromeBarModel::hasRealTitle() const
{
    auto trimmed = title().trimmed();
    return !trimmed.isEmpty() && trimmed != kUntitled;
}

QString CanvasChromeBarModel::editingStartTitle() const
{
    return hasRealTitle() ? title().trimmed() : QString();
}

bool CanvasChromeBarModel::isStreaming() const
{
    return m_store.isStreaming.get();
}

QString CanvasChromeBarModel::stageText() const
{
    // For stage 2 named Sketch this gives "Stage 2: Sketch". The name goes in last, so a percent
    // marker inside it is not taken for a placeholder.
    return QStringLiteral("Stage %1: %2").arg(m_store.currentStage.get()).arg(text(m_store.currentStageName.get()));
}

bool CanvasChromeBarModel::isLoading() const
{
    return m_store.isLoading.get();
}

bool CanvasChromeBarModel::isFullScreen() const
{
    return m_store.isFullScreen.get();
}

bool CanvasChromeBarModel::showHistoryPopover() const
{
    return m_store.showHistoryPopover.get();
}

bool CanvasChromeBarModel::hasContent() const
{
    return !m_store.content.get().empty();
}

QString CanvasChromeBarModel::shareText() const
{
    return shell::canvasShareText(title(), text(m_store.content.get())).value_or(QString());
}

QString CanvasChromeBarModel::shareFilePath() const
{
    const auto& path = m_store.attachmentPath.get();
    // The file is looked up on each call, and a folder does not count. share() therefore falls
    // back to the text if the file has gone since the menu was drawn.
    if (!path || path->empty() || !QFileInfo(text(*path)).isFile())
        return {};
    return text(*path);
}

bool CanvasChromeBarModel::canShare() const
{
    return !shareFilePath().isEmpty() || !shareText().isEmpty();
}

void CanvasChromeBarModel::commitTitle(const QString& entered)
{
    auto trimmed = entered.trimmed();
    // The trimmed entry is compared with the stored title as it is, so confirming " Plan "
    // unchanged still stores "Plan".
    if (trimmed.isEmpty() || trimmed == title())
        return;
    m_store.title.set(trimmed.toStdString());
}

// Each set is a change of its own, so views can briefly see the emptied content under the old
// title.
void CanvasChromeBarModel::newCanvas()
{
    m_store.content.set("");
    m_store.title.set(kUntitled.toStdString());
    m_store.isPresented.set(false);
    m_store.resetCreativeProcess();
}

bool CanvasChromeBarModel::share()
{
    auto shared = shareFilePath();
    if (shared.isEmpty())
        shared = shareText();
    if (shared.isEmpty())
        return false;
    QGuiApplication::clipboard()->setText(shared);
    return true;
}

// With empty content nothing is posted, so observers hear of it only when there is something to
// work on; save() keeps the same rule.
void CanvasChromeBarModel::makeModule()
{
    if (hasContent())
        m_center.post(kMakeModule);
}

void CanvasChromeBarModel::save()
{
    if (hasContent())
        m_center.post(kSave);
}

void CanvasChromeBarModel::toggleRecentCreations()
{
    m_store.showHistoryPopover.set(!m_store.showHistoryPopover.get());
}

void CanvasChromeBarModel::setShowHistoryPopover(bool value)
{
    m_store.showHistoryPopover.set(value);
}

void CanvasChromeBarModel::toggleFullScreen()
{
    m_store.isFullScreen.set(!m_store.isFullScreen.get());
}

void CanvasChromeBarModel::exitFullScreen()
{
    m_store.isFullScreen.set(false);
}

} // namespace kiv::desktop

// Compiled here rather than with the module's other meta-objects, whose
// combined unit must see the brain's headers before any Qt header.
#include "moc_CanvasChromeBarModel.cpp"
