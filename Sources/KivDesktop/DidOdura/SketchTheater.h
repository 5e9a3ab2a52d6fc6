#pragma once

#include "KivAppKitQt/RowListModel.h"
#include "KivBase/Scheduler.h"
#include "KivBase/Subscription.h"
#include "KivDidOduraWorkspace/DraftFiles.h"

#include <QAbstractListModel>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

namespace kiv::didodura {
class ModuleDraftStore;
}

namespace kiv::didodura::workspace {

// What a code tile shows of a file: at most 14 lines of at most 63
// characters and "…".
std::string displayedSource(std::string_view content);
// How many characters one reveal step adds for a text of `length` characters.
std::size_t revealStep(std::size_t length);

// The welcome stage's sketch of the active draft being made: its files as
// tiles typing their code, a short glitch, then the module card. Its steps
// run on the program's scheduler and restart when the active draft or its
// number of files changes; they stop while the theater is not shown.
class SketchTheaterModel final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The module workspace makes it.")
    Q_PROPERTY(QString key READ key NOTIFY changed)
    Q_PROPERTY(QString phase READ phase NOTIFY changed)
    Q_PROPERTY(double glitchPulse READ glitchPulse NOTIFY changed)
    Q_PROPERTY(QAbstractListModel* tiles READ tiles CONSTANT)
    Q_PROPERTY(bool hasScene READ hasScene NOTIFY changed)
    Q_PROPERTY(QVariantMap card READ card NOTIFY changed)

public:
    static constexpr std::chrono::milliseconds kCodeAct { 4500 };
    static constexpr std::chrono::milliseconds kPulse { 60 };
    static constexpr int kPulses = 14;
    static constexpr std::chrono::milliseconds kRevealStep { 22 };

    SketchTheaterModel(ModuleDraftStore& store, Scheduler& scheduler, FileTextCache& texts, QObject* parent = nullptr);

    QString key() const { return QString::fromStdString(m_key); }
    QString phase() const;
    double glitchPulse() const { return m_pulse; }
    // One row per file: path, typed (what is typed so far), typing.
    appkit::RowListModel* tiles() { return &m_tileRows; }
    bool hasScene() const { return !m_tiles.empty(); }
    QVariantMap card() const;

    void show();
    void hide();

    // For the program's tests: the visible characters of each tile.
    std::vector<std::size_t> revealed() const;

Q_SIGNALS:
    void changed();

private:
    enum class Phase { code, glitch, module };
    struct Tile {
        std::string path;
        std::string displayed;
        std::size_t length { 0 };
        std::size_t revealed { 0 };
    };

    std::string currentKey() const;
    void storeChanged();
    void schedule();
    void pulse(int index);
    void readTiles();
    void revealStepAll();
    void updateTileRows();

    ModuleDraftStore& m_store;
    Scheduler& m_scheduler;
    FileTextCache& m_texts;
    Subscription m_watch;
    bool m_shown { false };
    std::string m_key;
    Phase m_phase { Phase::code };
    double m_pulse { 0 };
    std::vector<Tile> m_tiles;
    appkit::RowListModel m_tileRows { { "path", "typed", "typing" } };
    std::mt19937 m_random { std::random_device {}() };
    ScheduledCall m_step;
    ScheduledCall m_reveal;
};

} // namespace kiv::didodura::workspace
