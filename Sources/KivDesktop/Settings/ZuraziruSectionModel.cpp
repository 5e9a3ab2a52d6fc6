#include "KivSettings/ZuraziruSectionModel.h"

#include "KivSettings/ClaudeCodeSetupModel.h"
#include "KivText/Text.h"
#include "KivUserDefaults/UserDefaults.h"

#include <QPointer>
#include <QVariantMap>

namespace kiv::settings {

ZuraziruAgentRow::ZuraziruAgentRow(const ZuraziruServices& services, ZuraziruAgentDescriptor agent, QObject* parent)
    : QObject(parent)
    , m_services(services)
    , m_agent(std::move(agent))
{
}

ZuraziruAgentRow::~ZuraziruAgentRow()
{
    if (m_savePending)
        store();
}

QString ZuraziruAgentRow::placeholder() const { return QStringLiteral("Path to `%1` (auto if blank)").arg(QString::fromStdString(m_agent.binary)); }

QString ZuraziruAgentRow::detail() const { return QString::fromStdString(m_resolved.value_or(m_agent.hint)); }

std::string ZuraziruAgentRow::key() const { return "ai.qavo.kiv.zuraziru.binaryOverride." + m_agent.id; }

void ZuraziruAgentRow::appear()
{
    m_override = QString::fromStdString(m_services.settings.stringForKey(key()).value_or(""));
    Q_EMIT overrideTextChanged();
    refreshResolved();
    edit(m_override);
}

void ZuraziruAgentRow::edit(const QString& text)
{
    if (text != m_override) {
        m_override = text;
        Q_EMIT overrideTextChanged();
    }
    m_savePending = true;
    m_save = m_services.scheduler.schedule(kSaveDelay, [this] { save(); });
}

void ZuraziruAgentRow::save()
{
    store();
    refreshResolved();
}

void ZuraziruAgentRow::store()
{
    m_savePending = false;
    auto trimmed = text::trimmedWhitespace(m_override.toStdString());
    if (trimmed.empty())
        (void)m_services.settings.removeObject(key());
    else
        (void)m_services.settings.setString(key(), trimmed);
}

void ZuraziruAgentRow::refreshResolved()
{
    auto generation = ++m_lookup;
    auto trimmed = text::trimmedWhitespace(m_override.toStdString());
    QPointer<ZuraziruAgentRow> row(this);
    m_services.lookups.runInBackground([row, generation, trimmed, binary = m_agent.binary, isExecutable = m_services.isExecutable,
                                           findProgram = m_services.lookups.findProgram, &mainQueue = m_services.mainQueue](std::stop_token) {
        std::optional<std::string> found;
        if (!trimmed.empty() && isExecutable(trimmed))
            found = trimmed;
        else
            found = findProgram(binary);
        mainQueue.post([row, generation, found] {
            if (!row || row->m_lookup != generation)
                return;
            row->m_resolved = found;
            Q_EMIT row->resolvedChanged();
        });
    });
}

ZuraziruSectionModel::ZuraziruSectionModel(const ZuraziruServices& services, QObject* parent)
    : QObject(parent)
    , m_services(services)
{
}

QVariantList ZuraziruSectionModel::agents() const
{
    QVariantList list;
    for (const auto& agent : m_services.agents)
        list.push_back(QVariantMap { { "id", QString::fromStdString(agent.id) }, { "display", QString::fromStdString(agent.display) } });
    return list;
}

QObject* ZuraziruSectionModel::makeRow(const QString& agentID, QObject* owner)
{
    for (const auto& agent : m_services.agents)
        if (agent.id == agentID.toStdString())
            return new ZuraziruAgentRow(m_services, agent, owner);
    return nullptr;
}

QObject* ZuraziruSectionModel::makeSetup(QObject* owner)
{
    auto installer = ClaudeCodeInstaller::create({ .lookups = m_services.lookups,
        .openInTerminal = m_services.openInTerminal,
        .mainQueue = m_services.mainQueue,
        .scheduler = m_services.scheduler,
        .session = m_services.session });
    return new ClaudeCodeSetupModel(std::move(installer), owner);
}

} // namespace kiv::settings
