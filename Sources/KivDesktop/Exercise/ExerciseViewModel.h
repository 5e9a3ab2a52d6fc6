#pragma once

#include "KivExerciseCore/ExerciseModel.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace kiv::exercise {

// What the Exercise view shows and edits of its model: the drill rows, the
// selected drill's panel, the proposed set, the abilities and the latest
// sets. Main thread.
class ExerciseViewModel final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The desktop's Exercise app makes it.")
    Q_PROPERTY(QVariantList drills READ drills NOTIFY changed)
    Q_PROPERTY(QVariantMap selected READ selected NOTIFY changed)
    Q_PROPERTY(int proposedLoad READ proposedLoad WRITE setProposedLoad NOTIFY changed)
    Q_PROPERTY(int proposedReps READ proposedReps WRITE setProposedReps NOTIFY changed)
    Q_PROPERTY(int proposedScore READ proposedScore WRITE setProposedScore NOTIFY changed)
    Q_PROPERTY(QString note READ note WRITE setNote NOTIFY changed)
    Q_PROPERTY(QString status READ status NOTIFY changed)
    Q_PROPERTY(QString summary READ summary NOTIFY changed)
    Q_PROPERTY(QStringList abilities READ abilities NOTIFY changed)
    Q_PROPERTY(QVariantList recentSets READ recentSets NOTIFY changed)
    Q_PROPERTY(QString loadProblem READ loadProblem CONSTANT)

public:
    explicit ExerciseViewModel(std::string path, QObject* parent = nullptr);

    QVariantList drills() const;
    QVariantMap selected() const;
    int proposedLoad() const { return static_cast<int>(m_model.proposedLoad); }
    int proposedReps() const { return static_cast<int>(m_model.proposedReps); }
    int proposedScore() const { return static_cast<int>(m_model.proposedScore); }
    void setProposedLoad(int value);
    void setProposedReps(int value);
    void setProposedScore(int value);
    QString note() const { return QString::fromStdString(m_model.note); }
    void setNote(const QString& note);
    QString status() const { return QString::fromStdString(m_model.status()); }
    // "Capacity <n> - <count> sessions".
    QString summary() const;
    QStringList abilities() const;
    QVariantList recentSets() const;
    QString loadProblem() const { return QString::fromStdString(m_model.loadProblem().value_or("")); }

    // The view shown: the proposed numbers start from the selected drill.
    Q_INVOKABLE void appear();
    Q_INVOKABLE void select(const QString& drillID);
    Q_INVOKABLE void logSet();
    Q_INVOKABLE void increaseLoad();

Q_SIGNALS:
    void changed();

private:
    ExerciseModel m_model;
};

} // namespace kiv::exercise
