#pragma once

// moc cannot read the standard library's concepts that this reaches.
#ifndef Q_MOC_RUN
#include "KivMusicGen/Studio/StudioTrack.h"
#endif

#include <QAbstractListModel>
#include <QColor>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>
#include <vector>

namespace kiv::musicstudio {

class StudioTrackListModel;

// The sixteen step cells of one track, for the grid's row.
class StudioStepListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Each track of the studio makes its own.")

public:
    enum Role { onRole = Qt::UserRole + 1, stepRole };

    StudioStepListModel(const StudioTrackListModel& tracks, std::size_t row, QObject* parent);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void stepChanged(int step);

private:
    const StudioTrackListModel& m_tracks;
    std::size_t m_row;
};

// The pattern: the studio's tracks in list order, edited in place.
class StudioTrackListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The studio's model owns its tracks.")

public:
    enum Role { trackIDRole = Qt::UserRole + 1, nameRole, kindRole, colorRole, levelRole, panRole, mutedRole, stepsRole };

    explicit StudioTrackListModel(QObject* parent = nullptr);
    ~StudioTrackListModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const std::vector<musicgen::StudioTrack>& tracks() const { return m_tracks; }
    void setTracks(std::vector<musicgen::StudioTrack> tracks);
    std::optional<std::size_t> rowOf(const QString& trackID) const;

    void flipStep(std::size_t row, std::size_t step);
    void setSteps(std::size_t row, std::vector<bool> steps);
    void setLevel(std::size_t row, double level);
    void setMuted(std::size_t row, bool muted);

    static QColor color(musicgen::StudioColor color);

private:
    void rowChanged(std::size_t row, int role);

    std::vector<musicgen::StudioTrack> m_tracks;
    // Children of this model; a replaced row's cells go once the views have
    // let go of them.
    std::vector<StudioStepListModel*> m_steps;
};

} // namespace kiv::musicstudio
