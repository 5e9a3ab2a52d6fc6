#include "ExerciseViewModel.h"

#include <QVariantMap>

#include <fmt/format.h>

#include <algorithm>

namespace kiv::exercise {

namespace {

constexpr std::size_t kRecentSets = 8;

QString qs(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

ExerciseViewModel::ExerciseViewModel(std::string path, QObject* parent)
    : QObject(parent)
    , m_model(std::move(path))
{
}

QVariantList ExerciseViewModel::drills() const
{
    const auto* current = m_model.selectedDrill();
    QVariantList rows;
    for (const auto& drill : m_model.drills())
        rows.push_back(QVariantMap { { "id", qs(drill.id) }, { "title", qs(drill.title) }, { "symbol", qs(domainSymbol(drill.domain)) },
            { "domain", qs(domainLabel(drill.domain)) },
            { "caption", qs(fmt::format("{} - capacity {}", domainLabel(drill.domain), drill.capacity())) },
            { "selected", current && current->id == drill.id } });
    return rows;
}

QVariantMap ExerciseViewModel::selected() const
{
    const auto* drill = m_model.selectedDrill();
    if (!drill)
        return {};
    return { { "id", qs(drill->id) }, { "title", qs(drill->title) }, { "domain", qs(domainLabel(drill->domain)) },
        { "symbol", qs(domainSymbol(drill->domain)) }, { "capacity", static_cast<int>(drill->capacity()) },
        { "record", qs(fmt::format("Best {} - trained {}x", drill->bestScore, drill->sessions)) } };
}

void ExerciseViewModel::setProposedLoad(int value)
{
    m_model.proposedLoad = std::clamp(value, 1, 100);
    Q_EMIT changed();
}

void ExerciseViewModel::setProposedReps(int value)
{
    m_model.proposedReps = std::clamp(value, 1, 20);
    Q_EMIT changed();
}

void ExerciseViewModel::setProposedScore(int value)
{
    m_model.proposedScore = std::clamp(value, 0, 100);
    Q_EMIT changed();
}

void ExerciseViewModel::setNote(const QString& note)
{
    if (note.toStdString() == m_model.note)
        return;
    m_model.note = note.toStdString();
    Q_EMIT changed();
}

QString ExerciseViewModel::summary() const
{
    return qs(fmt::format("Capacity {} - {} sessions", m_model.averageCapacity(), m_model.sessions().size()));
}

QStringList ExerciseViewModel::abilities() const
{
    QStringList texts;
    for (const auto& ability : m_model.unlockedAbilities())
        texts.push_back(qs(ability));
    return texts;
}

QVariantList ExerciseViewModel::recentSets() const
{
    QVariantList rows;
    const auto& sessions = m_model.sessions();
    for (std::size_t at = 0; at < std::min(sessions.size(), kRecentSets); ++at) {
        const auto& session = sessions[at];
        auto drill = std::ranges::find(m_model.drills(), session.drillID, &ExerciseDrill::id);
        rows.push_back(QVariantMap { { "id", qs(session.id) }, { "title", drill == m_model.drills().end() ? QStringLiteral("Training") : qs(drill->title) },
            { "note", qs(session.note) }, { "figures", qs(fmt::format("L{} R{} S{}", session.load, session.reps, session.score)) } });
    }
    return rows;
}

void ExerciseViewModel::appear()
{
    if (const auto* drill = m_model.selectedDrill())
        select(qs(drill->id));
}

void ExerciseViewModel::select(const QString& drillID)
{
    m_model.select(drillID.toStdString());
    Q_EMIT changed();
}

void ExerciseViewModel::logSet()
{
    m_model.trainSelected();
    Q_EMIT changed();
}

void ExerciseViewModel::increaseLoad()
{
    m_model.progressiveOverload();
    Q_EMIT changed();
}

} // namespace kiv::exercise
