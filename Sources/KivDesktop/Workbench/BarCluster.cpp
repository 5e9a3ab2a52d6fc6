/*
 * Feeds the bar's toggles and its agent and model menus from the bridge, the settings, the agent
 * registry and the model catalogue, and carries the user's choices back to them. Reads are mostly
 * made afresh when a property is asked for, and change signals from those sources tell the
 * bindings to ask again. The modes and the keyed providers are cached instead, and signal only
 * when a new read differs. A model choice goes to the registry, whose callbacks either complete it
 * or raise a short-lived notice.
 */
#include "KivDesktop/Workbench/BarCluster.h"

#include "KivBrain/CodingAgents/CodingAgentSettings.h"
#include "KivChat/ChatQtText.h"
#include "KivBrain/DesktopModeBridge.h"
#include "KivDesktop/Hosts/AgentRegistryClient.h"
#include "KivDesktop/Hosts/LLMCatalog.h"
#include "KivDesktop/Voice/WalkieTalkieSwitch.h"
#include "KivDesktop/Workbench/CompanionModeSwitch.h"
#include "KivDesktop/Workbench/ModelPickerMenu.h"
#include "KivText/Text.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QVariantMap>
#include <QWindow>

#include <algorithm>

namespace kiv::desktop {

namespace {

using chat::qText;

// A gateway's error text can be long; the notice is one line.
constexpr std::size_t kNoticeReasonLength = 200;

// These strings travel out in the menu items and come back through pickModel, which compares
// against this same function, so the two directions cannot drift apart.
QString pickName(ModelPick pick)
{
    switch (pick) {
    case ModelPick::cloud:
        return QStringLiteral("cloud");
    case ModelPick::bundled:
        return QStringLiteral("bundled");
    case ModelPick::local:
        return QStringLiteral("local");
    case ModelPick::wakeOllama:
        return QStringLiteral("wake");
    }
    return {};
}

} // namespace

// The selection feeds the label, the help and the checked item, so a change of it is announced
// with the same signal as a change of the list.
AgentPicker::AgentPicker(AgentRegistryClient& agents, QObject* parent)
    : QObject(parent)
    , m_agents(agents)
{
    connect(&m_agents, &AgentRegistryClient::agentsChanged, this, &AgentPicker::agentsChanged);
    connect(&m_agents, &AgentRegistryClient::selectedChanged, this, &AgentPicker::agentsChanged);
}

bool AgentPicker::hasAgents() const
{
    return !m_agents.agents().empty();
}

QString AgentPicker::agentLabel() const
{
    const auto& selected = m_agents.selected();
    return selected ? qText(text::capitalizedWords(selected->displayName)) : qText(kLeadAgentName);
}

QString AgentPicker::agentHelp() const
{
    const auto& selected = m_agents.selected();
    return QStringLiteral("Active agent — %1. Click to switch.").arg(selected ? qText(selected->displayName) : qText(kLeadAgentName));
}

QVariantList AgentPicker::agentItems() const
{
    const auto& agents = m_agents.agents();
    const auto& selected = m_agents.selected();
    // Compares whole records, not ids. Without a selection, or when the selected record is not in
    // the list, this is end(): no item is then checked and none is swapped in.
    const auto active = selected ? std::find(agents.begin(), agents.end(), *selected) : agents.end();
    const auto shown = std::min(agents.size(), kShownAgents);
    // With 20 agents and the active one at index 15, shown is 12 and this is true: the loop adds 0
    // to 10, then 15 is added last. The count stays 12, and each item keeps its index in the whole
    // list, which selectAgent expects.
    const bool activeLeftOut = active != agents.end() && static_cast<std::size_t>(active - agents.begin()) >= shown;
    QVariantList items;
    auto add = [&items, &agents, active](std::size_t index) {
        const auto& agent = agents[index];
        items.append(QVariantMap { { "text", qText(agent.displayName) }, { "id", qText(agent.id) },
            { "checked", agents.begin() + static_cast<std::ptrdiff_t>(index) == active }, { "index", static_cast<int>(index) } });
    };
    for (std::size_t index = 0; index < shown - (activeLeftOut ? 1 : 0); ++index)
        add(index);
    if (activeLeftOut)
        add(static_cast<std::size_t>(active - agents.begin()));
    return items;
}

int AgentPicker::unshownAgents() const
{
    // The smaller of the two sizes is subtracted, so the unsigned difference cannot wrap: 20
    // agents give 8, and 5 give 0.
    return static_cast<int>(m_agents.agents().size() - std::min(m_agents.agents().size(), kShownAgents));
}

void AgentPicker::selectAgent(int index)
{
    const auto& agents = m_agents.agents();
    if (index < 0 || static_cast<std::size_t>(index) >= agents.size())
        return;
    // A copy, so the argument does not refer into the registry's own list while the selection
    // changes.
    auto chosen = agents[static_cast<std::size_t>(index)];
    m_agents.select(chosen);
}

BarCluster::BarCluster(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
{
    readModes();
    // The observer itself touches only the queue, captured by reference. The weak pointer is
    // tested inside the posted call, so a call still queued when this object is destroyed finds it
    // expired and leaves `this` alone.
    std::weak_ptr<bool> alive = m_alive;
    m_modesObserver = m_deps.bridge.addModesObserver([this, alive, &queue = m_deps.mainQueue] {
        queue.post([this, alive] {
            if (alive.lock())
                readModes();
        });
    });
    // The model named follows the selected agent's record alone.
    connect(&m_deps.agents, &AgentRegistryClient::agentsChanged, this, &BarCluster::agentsChanged);
    connect(&m_deps.agents, &AgentRegistryClient::selectedChanged, this, [this] {
        Q_EMIT agentsChanged();
        Q_EMIT modelChanged();
    });
    connect(&m_deps.catalog, &LLMCatalog::probed, this, &BarCluster::modelChanged);
    readKeyedProviders();
}

BarCluster::~BarCluster()
{
    // A menu may still be open at this point, in which case menuHidden has not yet taken the
    // filter off.
    if (m_menusShown > 0)
        qApp->removeEventFilter(this);
    m_deps.bridge.removeModesObserver(m_modesObserver);
}

// Both the toggles and the bridge's observer end here. Whichever comes second finds the same three
// values and emits nothing, so one change is not announced twice.
void BarCluster::readModes()
{
    bool mirror = m_deps.bridge.isIOSMirrorActive();
    bool route = m_deps.settings.boolForKey(brain::routeToCCKey);
    bool visible = m_deps.bridge.isWalkieTalkieVisible();
    if (mirror == m_iosMirror && route == m_routeToCC && visible == m_walkieTalkieVisible)
        return;
    m_iosMirror = mirror;
    m_routeToCC = route;
    m_walkieTalkieVisible = visible;
    Q_EMIT modesChanged();
}

void BarCluster::toggleIOSMirror()
{
    // The opposite is taken from the bridge and not from m_iosMirror, which can lag behind until a
    // posted read has run.
    setPhoneMirrorActive(m_deps.bridge, !m_deps.bridge.isIOSMirrorActive());
    readModes();
}

void BarCluster::toggleRoute()
{
    // This mode's state is read from the settings, unlike the other two, which are read from the
    // bridge.
    setRouteToCodingAgent(m_deps.bridge, m_deps.settings, !m_deps.settings.boolForKey(brain::routeToCCKey));
    readModes();
}

void BarCluster::toggleWalkieTalkie()
{
    setWalkieTalkieVisible(m_deps.bridge, !m_deps.bridge.isWalkieTalkieVisible());
    readModes();
}

bool BarCluster::hasAgents() const
{
    return m_agentPicker.hasAgents();
}

QString BarCluster::agentLabel() const
{
    return m_agentPicker.agentLabel();
}

QString BarCluster::agentHelp() const
{
    return m_agentPicker.agentHelp();
}

QVariantList BarCluster::agentItems() const
{
    return m_agentPicker.agentItems();
}

int BarCluster::unshownAgents() const
{
    return m_agentPicker.unshownAgents();
}

void BarCluster::selectAgent(int index)
{
    m_agentPicker.selectAgent(index);
}

// The agent's stored preference, used to mark the current model in the menu. The label and the
// help may name another model, the one that answers in its stead.
std::string BarCluster::currentModel() const
{
    const auto& selected = m_deps.agents.selected();
    return selected ? selected->preferredModel : std::string();
}

namespace {

// The bar names the model the next turn runs on, which the brain chose
// after its fallback, and says beside it why that is not the agent's own.
// When no model can answer, it names the agent's own with that warning:
// the default name would claim a model that does not answer.
std::string modelTheBarNames(const std::optional<Agent>& selected)
{
    if (!selected)
        return {};
    auto answering = modelThatAnswers(*selected);
    return answering.empty() ? selected->preferredModel : answering;
}

} // namespace

QString BarCluster::modelLabel() const
{
    return qText(shortModelName(modelTheBarNames(m_deps.agents.selected())));
}

QString BarCluster::modelWarning() const
{
    const auto& selected = m_deps.agents.selected();
    return qText(selected ? selected->modelWarning.value_or("") : std::string());
}

QString BarCluster::modelHelp() const
{
    const auto& selected = m_deps.agents.selected();
    const auto help = modelPickerHelp(modelTheBarNames(selected));
    // The warning goes on a line of its own below the help; without a selected agent there is only
    // the help for an empty model name.
    return qText(selected && selected->modelWarning ? help + "\n" + *selected->modelWarning : help);
}

ModelMenuInputs BarCluster::menuInputs() const
{
    // An unset bundledInstalled function counts as not installed.
    return { .current = currentModel(),
        .cloud = LLMCatalog::cloudModels(),
        .keyedProviders = m_keyedProviders,
        .localModels = m_deps.catalog.localModels(),
        .wakeAttempted = m_deps.catalog.lastWakeAttempt().has_value(),
        .bundledInstalled = m_deps.bundledInstalled && m_deps.bundledInstalled(),
        .notOllama = m_deps.catalog.notOllama() };
}

QVariantList BarCluster::modelSections() const
{
    QVariantList sections;
    for (const auto& section : modelMenu(menuInputs())) {
        QVariantList items;
        for (const auto& item : section.items)
            items.append(QVariantMap {
                { "text", qText(item.text) }, { "checked", item.checked }, { "pick", pickName(item.pick) }, { "model", qText(item.model) },
                { "enabled", item.enabled }, { "note", qText(item.note) } });
        sections.append(QVariantMap { { "title", qText(section.title) }, { "local", section.local }, { "items", items } });
    }
    return sections;
}

// The first signal rebuilds the sections with the keys known so far, so the menu need not wait for
// the key lookup. A second one follows only if that lookup finds a different set.
void BarCluster::refreshModelMenu()
{
    Q_EMIT modelChanged();
    readKeyedProviders();
}

void BarCluster::menuShown(QObject* window)
{
    m_menuWindow = window;
    // Counted because one menu can open before another reports that it closed. Only the step from
    // 0 to 1 installs the filter, while the window remembered is that of the latest menu.
    if (m_menusShown++ == 0)
        qApp->installEventFilter(this);
}

void BarCluster::menuHidden()
{
    // A close without a matching open leaves the count at 0 instead of taking it below. With two
    // menus open the first close goes from 2 to 1 and keeps the filter.
    if (m_menusShown == 0 || --m_menusShown > 0)
        return;
    qApp->removeEventFilter(this);
    m_menuWindow.clear();
}

// Installed on the application, so it sees events for all its objects on the main thread. Qt sends
// ShortcutOverride ahead of shortcut handling, which is why Escape is taken there as well as at
// the key press. A mouse press is passed on, so the click that closes a menu still does its own
// work.
bool BarCluster::eventFilter(QObject* watched, QEvent* event)
{
    // The Escape that closes a menu is the menu's: no sheet's shortcut
    // behind it takes it too.
    const bool escape = (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride)
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape;
    if (escape) {
        event->accept();
        Q_EMIT menusMustClose();
        return true;
    }
    // A press reaches its window first, then the items under it.
    if (event->type() == QEvent::MouseButtonPress && qobject_cast<QWindow*>(watched) && watched != m_menuWindow)
        Q_EMIT menusMustClose();
    return false;
}

void BarCluster::readKeyedProviders()
{
    if (!m_deps.keyedProviders)
        return;
    // The lookup may block on the keychain, so it runs in the background work and the second
    // function receives its result. An equal set is dropped to spare the menus a rebuild.
    m_work.run(m_deps.keyedProviders, [this](std::set<std::string> keyed) {
        if (keyed == m_keyedProviders)
            return;
        m_keyedProviders = std::move(keyed);
        Q_EMIT modelChanged();
    });
}

// The model matters only for cloud and local picks. A pick that matches no name does nothing.
void BarCluster::pickModel(const QString& pick, const QString& model)
{
    const auto id = model.toStdString();
    if (pick == pickName(ModelPick::cloud))
        setModel(id);
    else if (pick == pickName(ModelPick::bundled))
        setBundledModel();
    else if (pick == pickName(ModelPick::local))
        setLocalModel(id);
    else if (pick == pickName(ModelPick::wakeOllama))
        wakeOllama();
}

void BarCluster::setModel(const std::string& id)
{
    if (const auto& selected = m_deps.agents.selected())
        storeModel(selected->id, id);
}

// The preferred local model and the bridge's mirror are written even when no agent is selected;
// only the agent's own record needs one.
void BarCluster::setBundledModel()
{
    const std::string model(brain::DesktopModeBridge::setupBrainModelID);
    (void)m_deps.settings.setString(kPreferredLocalModelKey, model);
    m_deps.bridge.setCurrentLocalModelMirror(model);
    if (const auto& selected = m_deps.agents.selected())
        storeModel(selected->id, model);
}

void BarCluster::setLocalModel(const std::string& name)
{
    const auto& selected = m_deps.agents.selected();
    if (!selected)
        return;
    // The agent picked now, even when the server takes a while to wake. The
    // brain's model choice decides; the local model in use follows only a
    // model it kept.
    auto choose = [guard = QPointer<BarCluster>(this), agentID = selected->id, name] {
        if (guard)
            guard->storeModel(agentID, name, [guard, name] {
                if (guard)
                    applyLocalModel(guard->m_deps.bridge, name);
            });
    };
    // The result of the wake-up is ignored: the choice is sent to the registry whether or not the
    // server came up. The callback may run much later, hence the guard and the agent id captured
    // above.
    if (m_deps.catalog.ollamaRunning())
        choose();
    else
        m_deps.catalog.wakeUp([choose](bool) { choose(); });
}

void BarCluster::wakeOllama()
{
    m_deps.catalog.wakeUp([](bool) {});
}

void BarCluster::storeModel(const std::string& agentID, const std::string& model, std::function<void()> kept)
{
    // Shared by two callbacks that can outlive this call. Once a refusal has set it, the
    // completion callback skips `kept`, so a refused local model is not applied to the bridge.
    auto refused = std::make_shared<bool>(false);
    m_deps.agents.updateModel(
        agentID, model,
        [refused, kept = std::move(kept)] {
            if (!*refused && kept)
                kept();
        },
        [guard = QPointer<BarCluster>(this), refused](const std::string& reason) {
            *refused = true;
            if (guard)
                guard->showNotice(QStringLiteral("Couldn't switch model: %1").arg(qText(text::characterPrefix(reason, kNoticeReasonLength))));
        },
        [guard = QPointer<BarCluster>(this)](const std::string& warning) {
            if (guard)
                guard->showNotice(qText(text::characterPrefix(warning, kNoticeReasonLength)));
        });
}

void BarCluster::showNotice(const QString& notice)
{
    m_modelNotice = notice;
    Q_EMIT modelNoticeChanged();
    // Clears the text after 3.5 seconds and signals again, so the notice disappears without any
    // action by the user.
    m_noticeEnd = m_deps.scheduler.schedule(kNoticeDuration, [this] {
        m_modelNotice.clear();
        Q_EMIT modelNoticeChanged();
    });
}

} // namespace kiv::desktop

#include "moc_BarCluster.cpp"
