/*
 * Turns the state of the brain and the selected agent into menu labels, and runs the menu's
 * commands through the callbacks it was given. Status changes are passed on as signals and the
 * text is computed when read, while the agent and model labels are cached so that only a real
 * change is announced. The same object fills an optional tray menu, which is rebuilt each time it
 * is about to open. Commands whose callback is unset do nothing.
 */
#include "KivDesktop/Chrome/MenuBarContent.h"

#include <QAction>
#include <QIcon>
#include <QLocale>
#include <QMenu>
#include <QSystemTrayIcon>

namespace kiv::desktop {

MenuBarContent::MenuBarContent(BrainStatusMonitor& brain, AgentRegistryClient& agents, Actions actions, QObject* parent)
    : QObject(parent)
    , m_brain(brain)
    , m_agents(agents)
    , m_actions(std::move(actions))
{
    // These starting values are what selectedAgentChanged compares against, so the first selection
    // signal announces only a label that differs from them.
    m_agentLabel = agentLabel();
    m_modelLabel = modelLabel();
    connect(&m_brain, &BrainStatusMonitor::statusChanged, this, &MenuBarContent::statusLabelChanged);
    // What makes an entry available comes up with the brain (the walkie-talkie's
    // window installs its hook then): each status change reads it again.
    connect(&m_brain, &BrainStatusMonitor::statusChanged, this, [this] {
        Q_EMIT newChatAvailableChanged();
        Q_EMIT walkieTalkieAvailableChanged();
        Q_EMIT modulesAvailableChanged();
    });
    connect(&m_agents, &AgentRegistryClient::selectedChanged, this, &MenuBarContent::selectedAgentChanged);
}

// The two labels are compared separately: switching to another agent with the same model line
// emits agentLabelChanged alone. Each cache is updated before its signal goes out.
void MenuBarContent::selectedAgentChanged()
{
    if (auto label = agentLabel(); label != m_agentLabel) {
        m_agentLabel = label;
        Q_EMIT agentLabelChanged();
    }
    if (auto label = modelLabel(); label != m_modelLabel) {
        m_modelLabel = label;
        Q_EMIT modelLabelChanged();
    }
}

MenuBarContent::~MenuBarContent() = default;

QString MenuBarContent::statusLabel(const BrainStatus& status)
{
    switch (status.kind) {
    case BrainStatus::Kind::online:
        return QStringLiteral("● Online · v%1").arg(QString::fromStdString(status.text));
    case BrainStatus::Kind::error: {
        auto message = QString::fromStdString(status.text);
        // A message of exactly kStatusMessageLimit UTF-16 units stays whole. A longer one is cut
        // to that length and the ellipsis is added on top, so the result is one unit longer than
        // the limit.
        if (message.size() > kStatusMessageLimit)
            message = message.left(kStatusMessageLimit) + QChar(0x2026);
        return QStringLiteral("○ Error: %1").arg(message);
    }
    case BrainStatus::Kind::offline:
        break;
    }
    return QStringLiteral("○ Offline");
}

QString MenuBarContent::memoryStatsLabel(std::int64_t count)
{
    // Zero shows a dash, which is also what appears if no count has been obtained and the stored
    // one is still zero. Other counts use the default locale's digit grouping, so 1234 reads
    // "1,234 memories" in US English.
    if (count == 0)
        return QStringLiteral("Memories: —");
    return QStringLiteral("%1 memories").arg(QLocale().toString(static_cast<qlonglong>(count)));
}

QString MenuBarContent::statusLabel() const
{
    return statusLabel(m_brain.status());
}

QString MenuBarContent::agentLabel() const
{
    const auto& agent = m_agents.selected();
    return agent ? QStringLiteral("Agent: %1").arg(QString::fromStdString(agent->displayName)) : QStringLiteral("Agent: —");
}

QString MenuBarContent::modelLabel() const
{
    const auto& agent = m_agents.selected();
    return agent ? QString::fromStdString(modelLine(*agent)) : QStringLiteral("Model: —");
}

QString MenuBarContent::walkieTalkieLabel() const
{
    bool visible = m_actions.isWalkieTalkieVisible && m_actions.isWalkieTalkieVisible();
    return visible ? QStringLiteral("Hide Walkie-Talkie") : QStringLiteral("Show Walkie-Talkie");
}

void MenuBarContent::refresh()
{
    // A missing callback and a callback without an answer both give nullopt. The last known count
    // then stays, so the label does not drop back to the dash when the index is unavailable for a
    // while.
    auto count = m_actions.memoryCount ? m_actions.memoryCount() : std::nullopt;
    auto updated = count.value_or(m_memoryCount);
    if (updated == m_memoryCount)
        return;
    m_memoryCount = updated;
    Q_EMIT memoryStatsLabelChanged();
}

void MenuBarContent::showMainWindow()
{
    if (m_actions.showMainWindow)
        m_actions.showMainWindow();
}

void MenuBarContent::newChat()
{
    // Availability is asked again here because a menu entry's enabled state dates from when the
    // menu was filled, and the call may come from elsewhere.
    if (m_actions.newChat && newChatAvailable())
        m_actions.newChat();
}

void MenuBarContent::toggleWalkieTalkie()
{
    // The state is read before and after the request, and the label change is announced only if
    // visibility really moved. If the request is refused or takes effect later, both reads agree
    // and no signal is sent from here.
    bool visible = m_actions.isWalkieTalkieVisible && m_actions.isWalkieTalkieVisible();
    if (m_actions.setWalkieTalkieVisible && walkieTalkieAvailable())
        m_actions.setWalkieTalkieVisible(!visible);
    if ((m_actions.isWalkieTalkieVisible && m_actions.isWalkieTalkieVisible()) != visible)
        Q_EMIT walkieTalkieLabelChanged();
}

void MenuBarContent::openModules()
{
    if (m_actions.openModules && modulesAvailable())
        m_actions.openModules();
}

void MenuBarContent::showLogs()
{
    if (m_actions.showLogs)
        m_actions.showLogs();
}

void MenuBarContent::quit()
{
    if (m_actions.quit)
        m_actions.quit();
}

void MenuBarContent::installTrayIcon()
{
    // A second call does nothing once the icon exists. Without a system tray neither menu nor icon
    // is made, and a later call can try again.
    if (m_tray || !QSystemTrayIcon::isSystemTrayAvailable())
        return;
    m_trayMenu = std::make_unique<QMenu>();
    m_trayMenu->setToolTipsVisible(true);
    // The count is refreshed before the entries are rebuilt, since their text is fixed when they
    // are added. This also picks up a changed status, walkie-talkie state or availability without
    // tracking each one.
    connect(m_trayMenu.get(), &QMenu::aboutToShow, this, [this] {
        refresh();
        fillTrayMenu();
    });
    // Gives the menu its entries before it is first opened. The memory count is not refreshed for
    // this first fill.
    fillTrayMenu();
    m_tray = std::make_unique<QSystemTrayIcon>(QIcon(QStringLiteral(":/KivAppKit_KivAppKit.bundle/kiv-mark.png")));
    // The tray icon does not take ownership of the menu, so m_trayMenu has to keep it alive for as
    // long as the icon uses it.
    m_tray->setContextMenu(m_trayMenu.get());
    m_tray->setToolTip(QStringLiteral("Kiv"));
    m_tray->show();
}

void MenuBarContent::fillTrayMenu()
{
    auto& menu = *m_trayMenu;
    // Clearing deletes the actions the menu created earlier, along with their connections, so
    // repeated fills neither pile up entries nor fire a command twice. No pointer to an action may
    // be kept across fills.
    menu.clear();
    menu.addAction(statusLabel())->setEnabled(false);
    menu.addSeparator();
    menu.addAction(QStringLiteral("Show Kiv"), this, &MenuBarContent::showMainWindow);
    // An unavailable entry stays in the menu greyed out, and its hint can be seen because the menu
    // was set to show tooltips.
    auto offered = [](QAction* action, bool available, const QString& hint) {
        action->setEnabled(available);
        action->setToolTip(hint);
    };
    offered(menu.addAction(QStringLiteral("New Chat"), QKeySequence(QStringLiteral("Ctrl+Shift+N")), this, &MenuBarContent::newChat),
        newChatAvailable(), newChatHint());
    offered(menu.addAction(walkieTalkieLabel(), QKeySequence(QStringLiteral("Ctrl+Shift+W")), this, &MenuBarContent::toggleWalkieTalkie),
        walkieTalkieAvailable(), walkieTalkieHint());
    offered(menu.addAction(QStringLiteral("Modules…"), QKeySequence(QStringLiteral("Ctrl+Shift+A")), this, &MenuBarContent::openModules),
        modulesAvailable(), modulesHint());
    menu.addAction(QStringLiteral("Show Logs"), QKeySequence(QStringLiteral("Ctrl+Shift+L")), this, &MenuBarContent::showLogs);
    menu.addSeparator();
    menu.addAction(agentLabel())->setEnabled(false);
    menu.addAction(modelLabel())->setEnabled(false);
    menu.addSeparator();
    menu.addAction(memoryStatsLabel())->setEnabled(false);
    menu.addSeparator();
    menu.addAction(QStringLiteral("Quit Kiv"), QKeySequence(QStringLiteral("Ctrl+Q")), this, &MenuBarContent::quit);
}

} // namespace kiv::desktop

#include "moc_MenuBarContent.cpp"
