/*
 * Presents the studio's tracks to QML as a list, with a nested list of steps for each track. The
 * track model holds the data, and each step model only reads its own row through a reference.
 * `m_steps` runs parallel to `m_tracks`, so an edit changes the track first and then tells the
 * step model of the same row, or the track's own row for level and mute. Replacing the tracks
 * rebuilds both lists within one model reset.
 */
#include "KivMusicStudio/StudioTrackListModel.h"

namespace kiv::musicstudio {

StudioStepListModel::StudioStepListModel(const StudioTrackListModel& tracks, std::size_t row, QObject* parent)
    : QAbstractListModel(parent)
    , m_tracks(tracks)
    , m_row(row)
{
}

int StudioStepListModel::rowCount(const QModelIndex& parent) const
{
    // A step model can live on briefly after its tracks were replaced; if the new list is shorter,
    // its row no longer exists and it counts as empty.
    if (parent.isValid() || m_row >= m_tracks.tracks().size())
        return 0;
    return static_cast<int>(m_tracks.tracks()[m_row].steps.size());
}

QVariant StudioStepListModel::data(const QModelIndex& index, int role) const
{
    // The check compares the index with `rowCount`, so the lookups below stay within the track and
    // its steps.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    switch (role) {
    case onRole:
        // Elements of a `vector<bool>` may come as proxies; the variant needs a plain bool.
        return bool(m_tracks.tracks()[m_row].steps[static_cast<std::size_t>(index.row())]);
    case stepRole:
        return index.row();
    default:
        return {};
    }
}

QHash<int, QByteArray> StudioStepListModel::roleNames() const
{
    return { { onRole, "on" }, { stepRole, "step" } };
}

// Only the "on" role is named, since a step's number never changes with its state.
void StudioStepListModel::stepChanged(int step)
{
    auto changed = index(step);
    Q_EMIT dataChanged(changed, changed, { onRole });
}

StudioTrackListModel::StudioTrackListModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

// The step models are children of this object, so QObject deletes them.
StudioTrackListModel::~StudioTrackListModel() = default;

int StudioTrackListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_tracks.size());
}

QVariant StudioTrackListModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    auto row = static_cast<std::size_t>(index.row());
    const auto& track = m_tracks[row];
    switch (role) {
    case trackIDRole:
        return QString::fromStdString(track.id.text());
    case nameRole:
        return QString::fromStdString(track.name);
    case kindRole:
        return QString::fromUtf8(musicgen::rawValue(track.kind).data(), static_cast<qsizetype>(musicgen::rawValue(track.kind).size()));
    case colorRole:
        return color(track.color);
    case levelRole:
        return track.level;
    case panRole:
        return track.pan;
    case mutedRole:
        return track.muted;
    case stepsRole:
        // Handed out as a QObject pointer, which QML can use as the model of a nested view. This
        // model keeps ownership.
        return QVariant::fromValue<QObject*>(m_steps[row]);
    default:
        return {};
    }
}

QHash<int, QByteArray> StudioTrackListModel::roleNames() const
{
    return { { trackIDRole, "trackID" }, { nameRole, "name" }, { kindRole, "kind" }, { colorRole, "trackColor" }, { levelRole, "level" },
        { panRole, "pan" }, { mutedRole, "muted" }, { stepsRole, "steps" } };
}

void StudioTrackListModel::setTracks(std::vector<musicgen::StudioTrack> tracks)
{
    beginResetModel();
    m_tracks = std::move(tracks);
    // Delegates may still be bound to the old step models during the reset, so they are deleted
    // later, from the event loop.
    for (auto* steps : m_steps)
        steps->deleteLater();
    m_steps.clear();
    // The new step models must exist before the reset ends, because views then ask for the steps
    // of each row.
    for (std::size_t row = 0; row < m_tracks.size(); ++row)
        m_steps.push_back(new StudioStepListModel(*this, row, this));
    endResetModel();
}

// Compares ids as text and returns the first match, or nothing for an unknown or empty selection
// that no track carries.
std::optional<std::size_t> StudioTrackListModel::rowOf(const QString& trackID) const
{
    auto id = trackID.toStdString();
    for (std::size_t row = 0; row < m_tracks.size(); ++row)
        if (m_tracks[row].id.text() == id)
            return row;
    return std::nullopt;
}

// The row and step must be in range; nothing is checked here, so callers get the row from `rowOf`
// and test the step themselves.
void StudioTrackListModel::flipStep(std::size_t row, std::size_t step)
{
    m_tracks[row].steps[step] = !m_tracks[row].steps[step];
    m_steps[row]->stepChanged(static_cast<int>(step));
}

void StudioTrackListModel::setSteps(std::size_t row, std::vector<bool> steps)
{
    auto& track = m_tracks[row];
    // Counted before the move, while both patterns still have their lengths. With 16 steps in
    // each, all 16 are announced, including those that kept their state.
    auto changedCount = std::min(track.steps.size(), steps.size());
    track.steps = std::move(steps);
    for (std::size_t step = 0; step < changedCount; ++step)
        m_steps[row]->stepChanged(static_cast<int>(step));
}

void StudioTrackListModel::setLevel(std::size_t row, double level)
{
    // An equal level ends here, so a slider that writes back the value it was just given starts no
    // loop of updates.
    if (m_tracks[row].level == level)
        return;
    m_tracks[row].level = level;
    rowChanged(row, levelRole);
}

void StudioTrackListModel::setMuted(std::size_t row, bool muted)
{
    if (m_tracks[row].muted == muted)
        return;
    m_tracks[row].muted = muted;
    rowChanged(row, mutedRole);
}

// Naming the single role lets a delegate refresh that value without reading the others, such as
// the nested steps, again.
void StudioTrackListModel::rowChanged(std::size_t row, int role)
{
    auto changed = index(static_cast<int>(row));
    Q_EMIT dataChanged(changed, changed, { role });
}

// The platform's system colours in their dark appearance.
QColor StudioTrackListModel::color(musicgen::StudioColor color)
{
    switch (color) {
    case musicgen::StudioColor::red:
        return QColor(255, 69, 58);
    case musicgen::StudioColor::mint:
        return QColor(99, 230, 226);
    case musicgen::StudioColor::orange:
        return QColor(255, 159, 10);
    case musicgen::StudioColor::cyan:
        return QColor(100, 210, 255);
    case musicgen::StudioColor::purple:
        return QColor(191, 90, 242);
    case musicgen::StudioColor::yellow:
        return QColor(255, 214, 10);
    }
    // Reached only by a value outside the named colours. With no default case above, a compiler
    // can warn when a new colour is not handled.
    return Qt::white;
}

} // namespace kiv::musicstudio

#include "moc_StudioTrackListModel.cpp"
