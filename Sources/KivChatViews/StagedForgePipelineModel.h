#pragma once

#include "KivBase/MainQueue.h"
#include "KivBase/Scheduler.h"
#include "KivNotifications/NotificationCenter.h"

#include "KivAppKitQt/RowListModel.h"

#include <QList>
#include <QObject>

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace kiv::chat {

// The six stages of a module build, in the order they are reached.
enum class ForgeStage { listen = 0, plan, code, compile, install, land };

inline constexpr std::size_t kForgeStageCount = 6;

// Turns the build-progress notices into a six-stage display: whether it is
// shown, the current stage, the stages reached, the last written files and
// the values that drive each stage's animation. Shown on the first notice of
// a build, hidden shortly after it lands or fails. Main thread only.
class StagedForgePipelineModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isActive READ isActive NOTIFY isActiveChanged)
    Q_PROPERTY(int current READ currentIndex NOTIFY currentChanged)
    // The stages reached so far, as their numbers in ascending order.
    Q_PROPERTY(QList<int> reached READ reachedList NOTIFY reachedChanged)
    Q_PROPERTY(QAbstractListModel* fileChips READ fileChipModel CONSTANT)
    Q_PROPERTY(double planSpeedMultiplier READ planSpeedMultiplier NOTIFY planSpeedMultiplierChanged)
    Q_PROPERTY(double compileProgress READ compileProgress NOTIFY compileProgressChanged)
    Q_PROPERTY(int installRippleSeed READ installRippleSeed NOTIFY installRippleSeedChanged)
    Q_PROPERTY(double landFlight READ landFlight NOTIFY landFlightChanged)

public:
    static constexpr std::size_t kMaxFileChips = 3;
    static constexpr double kClaimedPlanSpeed = 2.4;
    static constexpr double kCompileCeiling = 0.95;
    static constexpr double kCompileEasePower = 2.4;
    static constexpr std::chrono::milliseconds kCompileSpan { 8000 };
    static constexpr std::chrono::milliseconds kCompileStep { 50 };
    static constexpr std::chrono::milliseconds kLandHold { 1200 };
    static constexpr std::chrono::milliseconds kFadeOut { 380 };
    // The path of a file notice that names none.
    static constexpr std::string_view kUnnamedFile = "file";

    struct FileChip {
        std::string id;
        std::string path;
        Clock::TimePoint createdAt;
        friend bool operator==(const FileChip&, const FileChip&) = default;
    };

    StagedForgePipelineModel(Scheduler& scheduler, notify::NotificationCenter& notifications, MainQueue& mainQueue,
        QObject* parent = nullptr);
    ~StagedForgePipelineModel() override;

    bool isActive() const { return m_isActive; }
    ForgeStage current() const { return m_current; }
    const std::set<ForgeStage>& reached() const { return m_reached; }
    const std::vector<FileChip>& fileChips() const { return m_fileChips; }
    // The file chips as the views show them: one row per chip (id, path).
    appkit::RowListModel* fileChipModel() { return &m_fileChipRows; }
    double planSpeedMultiplier() const { return m_planSpeedMultiplier; }
    double compileProgress() const { return m_compileProgress; }
    int installRippleSeed() const { return m_installRippleSeed; }
    double landFlight() const { return m_landFlight; }

    // Registers the notice observers; a second call keeps the first ones,
    // so each notice reaches the model once however often its view appears.
    Q_INVOKABLE void wireNotifications();

    void reset();
    void enter(ForgeStage stage);
    void handleStarted();
    void handleDispatched();
    void handleClaimed();
    void handleFileWrote(std::string path);
    void handleCompiling();
    void handleInstalling();
    void handleCompleted();
    // A failed build lands like a finished one, so the display does not
    // stay up until some later completion.
    void handleFailed();

Q_SIGNALS:
    void isActiveChanged();
    void currentChanged();
    void reachedChanged();
    void planSpeedMultiplierChanged();
    void compileProgressChanged();
    void installRippleSeedChanged();
    void landFlightChanged();

private:
    int currentIndex() const { return static_cast<int>(m_current); }
    QList<int> reachedList() const;
    template <typename Value>
    void assign(Value& field, Value value, void (StagedForgePipelineModel::*changed)());
    void setActive(bool active) { assign(m_isActive, active, &StagedForgePipelineModel::isActiveChanged); }
    void setFileChips(std::vector<FileChip> chips);
    void startCompileProgress();
    void compileStep(Clock::TimePoint started);
    void beginLandFlight();
    void scheduleHide();
    void finishHide();
    void observe(std::string_view name, void (*handle)(StagedForgePipelineModel&, const nlohmann::json&));

    Scheduler& m_scheduler;
    notify::NotificationCenter& m_notifications;
    MainQueue& m_mainQueue;
    std::shared_ptr<StagedForgePipelineModel*> m_self;
    std::vector<notify::ObserverToken> m_observers;

    bool m_isActive { false };
    ForgeStage m_current { ForgeStage::listen };
    std::set<ForgeStage> m_reached;
    std::vector<FileChip> m_fileChips;
    double m_planSpeedMultiplier { 1.0 };
    double m_compileProgress { 0 };
    int m_installRippleSeed { 0 };
    double m_landFlight { 0 };
    appkit::RowListModel m_fileChipRows { { "id", "path" } };
    ScheduledCall m_compileTimer;
    ScheduledCall m_hideTimer;
};

} // namespace kiv::chat
