/*
 * Gives QML one object for the workbench's rules. Most methods keep no state: they convert Qt
 * values, pass them to the free functions of the same name and convert the result back. Delayed
 * calls do keep state: after() finds the scheduler through the QML engine on first use and holds
 * each waiting callback in m_pending until it fires.
 */
#include "KivWorkbench/WorkbenchViews.h"

#include "KivAppKitQt/AppKitEnvironment.h"
#include "KivText/TextLimits.h"
#include "KivWorkbench/DrawerRules.h"
#include "KivWorkbench/TranscriptText.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QQmlEngine>

namespace kiv::workbench {

namespace {

QVariantMap heightsMap(const DrawerHeights& heights)
{
    QVariantMap map { { QStringLiteral("drawerHeight"), heights.drawerHeight } };
    // The key is left out when there is nothing to change, so QML reads undefined and can keep its
    // old value.
    if (heights.lastOpenHeight)
        map.insert(QStringLiteral("lastOpenHeight"), *heights.lastOpenHeight);
    return map;
}

} // namespace

WorkbenchViews::WorkbenchViews(QQmlEngine* engine, QObject* parent)
    : QObject(parent)
    , m_engine(engine)
{
}

WorkbenchViews::~WorkbenchViews() = default;

WorkbenchViews* WorkbenchViews::create(QQmlEngine* engine, QJSEngine*)
{
    // The QML engine calls this factory and owns the result, so no parent is passed.
    return new WorkbenchViews(engine);
}

double WorkbenchViews::barHeight() const
{
    return kBarHeight;
}

double WorkbenchViews::dragThreshold() const
{
    return kDragThreshold;
}

double WorkbenchViews::drawerRoom(double panelMaxDrawerHeight, bool barExpanded) const
{
    // The namespace is needed: the bare name would find this member first and call it again.
    return workbench::drawerRoom(panelMaxDrawerHeight, barExpanded);
}

double WorkbenchViews::clampedToRoom(double drawerHeight, double room) const
{
    return workbench::clampedToRoom(drawerHeight, room);
}

QVariantMap WorkbenchViews::toggled(double drawerHeight, double lastOpenHeight, double room) const
{
    return heightsMap(workbench::toggled(drawerHeight, lastOpenHeight, room));
}

double WorkbenchViews::draggedHeight(double startHeight, double translation, double room) const
{
    return workbench::draggedHeight(startHeight, translation, room);
}

QVariantMap WorkbenchViews::dragEnded(double drawerHeight, double room) const
{
    return heightsMap(workbench::dragEnded(drawerHeight, room));
}

QVariantMap WorkbenchViews::closed(double drawerHeight, double room) const
{
    return heightsMap(workbench::closed(drawerHeight, room));
}

QString WorkbenchViews::displayedText(const QString& content) const
{
    return QString::fromStdString(workbench::displayedText(content.toStdString(), text::maxChatMessageBytes));
}

QVariantList WorkbenchViews::attachmentRows(const QVariantList& attachments) const
{
    QVariantList rows;
    // first and last bound a half-open slice, so [4, 6) takes two items from index 4. push_back
    // stores the slice as one nested list, where append would splice its items in flat.
    for (const auto& [first, last] : rowsOf(static_cast<std::size_t>(attachments.size()), kAttachmentsPerRow))
        rows.push_back(attachments.mid(static_cast<qsizetype>(first), static_cast<qsizetype>(last - first)));
    return rows;
}

void WorkbenchViews::copyText(const QString& text) const
{
    auto* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text);
}

void WorkbenchViews::after(int milliseconds, QObject* owner, const QJSValue& callback)
{
    auto* clock = scheduler();
    // Without a scheduler or a callable the request is dropped silently, and nothing is queued.
    if (!clock || !callback.isCallable())
        return;
    auto& pending = m_pending.emplace_back(Pending { owner, callback, {} });
    // A std::list iterator stays valid while other entries come and go, so the lambda can hold it
    // until it fires.
    auto entry = std::prev(m_pending.end());
    pending.call = clock->schedule(std::chrono::milliseconds(milliseconds), [this, entry] {
        // Everything needed is taken out before the erase, which destroys the entry. The call
        // handle lives on as a local until the lambda returns, and the callback may itself use
        // after(), since the list is already settled.
        auto owner = entry->owner;
        auto callback = entry->callback;
        auto call = std::move(entry->call);
        m_pending.erase(entry);
        // The QPointer is null once the owner is destroyed, and also when null was passed to begin
        // with.
        if (owner)
            callback.call();
    });
}

Scheduler* WorkbenchViews::scheduler()
{
    auto* engine = m_engine ? m_engine : qmlEngine(this);
    // Only a successful lookup is kept; after a failed one the next call tries again.
    if (m_scheduler || !engine)
        return m_scheduler;
    auto* environment = engine->singletonInstance<appkit::AppKitEnvironment*>(qmlTypeId("Kiv.AppKit", 1, 0, "AppKit"));
    if (environment)
        m_scheduler = &environment->scheduler();
    return m_scheduler;
}

} // namespace kiv::workbench

#include "moc_WorkbenchViews.cpp"
