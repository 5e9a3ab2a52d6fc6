/*
 * Exposes a capsule model to QML through properties that share one notify signal, so a single
 * emission makes each binding that is not constant read again. The getters keep no cache: they
 * convert from the model at each read, and a change in the model reaches the view only after
 * `changed` is emitted. Code that alters the model must therefore emit it afterwards.
 */
#pragma once

#include "KivLegacyCapsuleCore/CapsuleModel.h"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace kiv::capsule {

// What the Legacy Capsule view shows and edits: the manifest's custody
// fields and lists, the paired peers, the status, and the three actions.
// The peers are asked off the main thread. Main thread.
class LegacyCapsuleViewModel final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The desktop's Legacy Capsule app makes it.")
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
    Q_PROPERTY(QString baseModel READ baseModel WRITE setBaseModel NOTIFY changed)
    Q_PROPERTY(QString threshold READ threshold WRITE setThreshold NOTIFY changed)
    Q_PROPERTY(QString licensePosture READ licensePosture NOTIFY changed)
    Q_PROPERTY(QString purpose READ purpose NOTIFY changed)
    Q_PROPERTY(QString newHeirName READ newHeirName WRITE setNewHeirName NOTIFY changed)
    Q_PROPERTY(QString status READ status NOTIFY changed)
    Q_PROPERTY(QVariantList heirs READ heirs NOTIFY changed)
    Q_PROPERTY(QVariantList artifacts READ artifacts NOTIFY changed)
    Q_PROPERTY(QVariantList snapshots READ snapshots NOTIFY changed)
    Q_PROPERTY(QVariantList peers READ peers NOTIFY changed)
    Q_PROPERTY(QString storePath READ storePath CONSTANT)
    Q_PROPERTY(QString loadProblem READ loadProblem CONSTANT)

public:
    // `askPeers` runs `done` with the paired peers on the main thread.
    using AskPeers = std::function<void(std::function<void(CapsuleModel::Peers)> done)>;

    // `askPeers` may be empty; `refreshMesh` then works with no peers instead of calling it.
    LegacyCapsuleViewModel(std::string path, AskPeers askPeers, QObject* parent = nullptr);

    QString name() const { return qs(m_model.manifest().name); }
    void setName(const QString& text);
    QString baseModel() const { return qs(m_model.manifest().baseModel); }
    void setBaseModel(const QString& text);
    QString threshold() const { return qs(m_model.manifest().replication.threshold); }
    void setThreshold(const QString& text);
    // This and `purpose` have no setter, so the view can show them but not edit them.
    QString licensePosture() const { return qs(m_model.manifest().licensePosture); }
    QString purpose() const { return qs(m_model.manifest().purpose); }
    QString newHeirName() const { return qs(m_model.newHeirName); }
    void setNewHeirName(const QString& text);
    QString status() const { return qs(m_model.status()); }
    // The four lists are built by value as rows of maps. Their string keys are what QML looks up,
    // so renaming a key breaks the view without a compile error.
    QVariantList heirs() const;
    QVariantList artifacts() const;
    QVariantList snapshots() const;
    QVariantList peers() const;
    QString storePath() const { return m_path; }
    // Empty text means the model reports no problem. The property is CONSTANT, so QML does not
    // follow later changes to it.
    QString loadProblem() const { return qs(m_model.loadProblem().value_or("")); }

    // May return before the peers have arrived; `changed` tells when the model holds them.
    Q_INVOKABLE void refreshMesh();
    Q_INVOKABLE void addHeir();
    Q_INVOKABLE void sealSnapshot();

Q_SIGNALS:
    void changed();

private:
    static QString qs(const std::string& text) { return QString::fromStdString(text); }

    // Must stay declared before `m_model`, because the constructor copies the path here before
    // moving it into the model.
    QString m_path;
    CapsuleModel m_model;
    AskPeers m_askPeers;
};

} // namespace kiv::capsule
