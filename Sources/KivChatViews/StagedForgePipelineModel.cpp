/*
 * Turns build notices into property changes that a view can bind to. wireNotifications() ties each
 * notice to a handler through the main queue; the handlers move the stage with enter() and store
 * values with assign(), which signals real changes only. Start and completion can open the
 * display, while the other handlers do nothing as long as it is hidden. Two scheduled calls carry
 * the timed parts: one steps the compile progress, the other hides the display and then clears it.
 * reset() returns the state to its starting values and cancels both.
 */
#include "KivChatViews/StagedForgePipelineModel.h"

#include "KivBase/Uuid.h"
#include "KivChat/ForgeNotices.h"

#include <QString>
#include <QVariantMap>

#include <algorithm>
#include <cmath>
#include <utility>

namespace kiv::chat {

StagedForgePipelineModel::StagedForgePipelineModel(
    Scheduler& scheduler, notify::NotificationCenter& notifications, MainQueue& mainQueue, QObject* parent)
    : QObject(parent)
    , m_scheduler(scheduler)
    , m_notifications(notifications)
    , m_mainQueue(mainQueue)
    , m_self(std::make_shared<StagedForgePipelineModel*>(this))
{
}

StagedForgePipelineModel::~StagedForgePipelineModel()
{
    // The observers go first, then the handle they lock, while the rest of the model still exists.
    // Left to member destruction, the timers and chips declared after m_observers would be gone
    // before the observers were.
    m_observers.clear();
    m_self.reset();
}

void StagedForgePipelineModel::observe(std::string_view name, void (*handle)(StagedForgePipelineModel&, const nlohmann::json&))
{
    // The observer holds a weak handle to a small cell with the model's address, so it never keeps
    // the model alive. A notice delivered after the destructor has reset m_self fails to lock and
    // is dropped.
    std::weak_ptr<StagedForgePipelineModel*> self = m_self;
    m_observers.push_back(m_notifications.addObserver(
        std::string(name),
        [self, handle](const notify::Notification& notice) {
            if (auto alive = self.lock())
                handle(**alive, notice.userInfo);
        },
        m_mainQueue));
}

void StagedForgePipelineModel::wireNotifications()
{
    // The list of observers doubles as the "already wired" flag.
    if (!m_observers.empty())
        return;
    using Model = StagedForgePipelineModel;
    using Info = const nlohmann::json&;
    observe(forge::kStarted, [](Model& model, Info) { model.handleStarted(); });
    observe(forge::kDispatched, [](Model& model, Info) { model.handleDispatched(); });
    observe(forge::kClaimed, [](Model& model, Info) { model.handleClaimed(); });
    observe(forge::kFileWrote, [](Model& model, Info info) {
        model.handleFileWrote(forge::textEntry(info, forge::kPathKey).value_or(std::string(kUnnamedFile)));
    });
    observe(forge::kCompiling, [](Model& model, Info) { model.handleCompiling(); });
    observe(forge::kInstalling, [](Model& model, Info) { model.handleInstalling(); });
    observe(forge::kCompleted, [](Model& model, Info) { model.handleCompleted(); });
    observe(forge::kFailed, [](Model& model, Info) { model.handleFailed(); });
}

// Stores the value before it signals, so a slot that reads the property back sees the new one. An
// equal value is dropped without a signal, which lets handlers assign freely.
template <typename Value>
void StagedForgePipelineModel::assign(Value& field, Value value, void (StagedForgePipelineModel::*changed)())
{
    if (field == value)
        return;
    field = std::move(value);
    Q_EMIT(this->*changed)();
}

void StagedForgePipelineModel::setFileChips(std::vector<FileChip> chips)
{
    // The chips have no change signal of their own: the property is constant and views follow the
    // row model. Both copies must therefore change together, here. The row keys have to match the
    // names m_fileChipRows is built with.
    m_fileChips = std::move(chips);
    QList<QVariantMap> rows;
    for (const auto& chip : m_fileChips)
        rows.push_back(QVariantMap { { QStringLiteral("id"), QString::fromStdString(chip.id) },
            { QStringLiteral("path"), QString::fromStdString(chip.path) } });
    m_fileChipRows.setRows(std::move(rows));
}

void StagedForgePipelineModel::reset()
{
    // Both timers stop before the values are cleared; a compile step still pending would otherwise
    // write progress into a cleared display.
    m_compileTimer.cancel();
    m_hideTimer.cancel();
    setActive(false);
    assign(m_current, ForgeStage::listen, &StagedForgePipelineModel::currentChanged);
    assign(m_reached, {}, &StagedForgePipelineModel::reachedChanged);
    setFileChips({});
    assign(m_planSpeedMultiplier, 1.0, &StagedForgePipelineModel::planSpeedMultiplierChanged);
    assign(m_compileProgress, 0.0, &StagedForgePipelineModel::compileProgressChanged);
    assign(m_installRippleSeed, 0, &StagedForgePipelineModel::installRippleSeedChanged);
    assign(m_landFlight, 0.0, &StagedForgePipelineModel::landFlightChanged);
}

void StagedForgePipelineModel::enter(ForgeStage stage)
{
    // Fills in the stages that were skipped: entering compile straight from listen marks 0, 1, 2
    // and 3. Nothing is removed, so going back to an earlier stage moves only the current one. The
    // set is updated before the current stage, so a slot on currentChanged finds that stage among
    // the reached ones.
    auto reached = m_reached;
    for (int earlier = 0; earlier <= static_cast<int>(stage); ++earlier)
        reached.insert(static_cast<ForgeStage>(earlier));
    assign(m_reached, std::move(reached), &StagedForgePipelineModel::reachedChanged);
    assign(m_current, stage, &StagedForgePipelineModel::currentChanged);
}

void StagedForgePipelineModel::handleStarted()
{
    // A hide left over from the previous build must not close this one. During the fade-out the
    // display already counts as inactive, so a start in that time also clears the old build's
    // values.
    m_hideTimer.cancel();
    if (!m_isActive) {
        reset();
        setActive(true);
    }
    enter(ForgeStage::listen);
}

void StagedForgePipelineModel::handleDispatched()
{
    if (m_isActive)
        enter(ForgeStage::plan);
}

void StagedForgePipelineModel::handleClaimed()
{
    if (!m_isActive)
        return;
    // Speeds up the plan animation without changing the stage. The value stays until the next
    // reset().
    assign(m_planSpeedMultiplier, kClaimedPlanSpeed, &StagedForgePipelineModel::planSpeedMultiplierChanged);
}

void StagedForgePipelineModel::handleFileWrote(std::string path)
{
    if (!m_isActive)
        return;
    enter(ForgeStage::code);
    auto chips = m_fileChips;
    // A fresh id for each write keeps two writes of the same path apart as separate chips.
    chips.push_back({ Uuid::random().text(), std::move(path), m_scheduler.now() });
    // Keeps the newest chips and drops from the front: with a limit of 3, a fourth write erases
    // one, the oldest.
    if (chips.size() > kMaxFileChips)
        chips.erase(chips.begin(), chips.end() - static_cast<std::ptrdiff_t>(kMaxFileChips));
    setFileChips(std::move(chips));
}

void StagedForgePipelineModel::handleCompiling()
{
    if (!m_isActive)
        return;
    enter(ForgeStage::compile);
    startCompileProgress();
}

void StagedForgePipelineModel::startCompileProgress()
{
    // A repeated compile notice restarts the curve from zero, and the cancel keeps two chains of
    // steps from running side by side.
    m_compileTimer.cancel();
    compileStep(m_scheduler.now());
}

void StagedForgePipelineModel::compileStep(Clock::TimePoint started)
{
    // Progress follows the clock and not a count of steps, so a late step catches up. It rises
    // fast and then slows: after 4 of the 8 seconds the fraction is 0.5 and the eased value 1 -
    // 0.5^2.4, about 0.81. The ceiling of 0.95 is met after about 5.7 seconds and holds until the
    // install notice.
    auto elapsed = std::chrono::duration<double>(m_scheduler.now() - started);
    auto fraction = std::min(elapsed / kCompileSpan, 1.0);
    auto eased = 1.0 - std::pow(1.0 - fraction, kCompileEasePower);
    assign(m_compileProgress, std::min(eased, kCompileCeiling), &StagedForgePipelineModel::compileProgressChanged);
    if (fraction >= 1.0) {
        m_compileTimer = {};
        return;
    }
    m_compileTimer = m_scheduler.schedule(kCompileStep, [this, started] { compileStep(started); });
}

void StagedForgePipelineModel::handleInstalling()
{
    if (!m_isActive)
        return;
    // Stopped before 1.0 is stored, since a later step would pull the value back to 0.95 or less.
    m_compileTimer.cancel();
    enter(ForgeStage::install);
    assign(m_compileProgress, 1.0, &StagedForgePipelineModel::compileProgressChanged);
    // Counting up gives a new value each time, so a second install notice signals again.
    assign(m_installRippleSeed, m_installRippleSeed + 1, &StagedForgePipelineModel::installRippleSeedChanged);
}

void StagedForgePipelineModel::handleCompleted()
{
    // A completion can arrive with nothing on display. Starting first clears old values and shows
    // the model, and entering land then marks all six stages as reached.
    if (!m_isActive)
        handleStarted();
    enter(ForgeStage::land);
    beginLandFlight();
    scheduleHide();
}

void StagedForgePipelineModel::handleFailed()
{
    if (m_isActive)
        scheduleHide();
}

void StagedForgePipelineModel::beginLandFlight()
{
    assign(m_landFlight, 1.0, &StagedForgePipelineModel::landFlightChanged);
}

void StagedForgePipelineModel::scheduleHide()
{
    // Hiding takes two steps: after 1200 ms the display turns inactive but keeps its values, so
    // the view has something to draw while it fades, and 380 ms later they are cleared. Both steps
    // share m_hideTimer, so one cancel stops whichever is pending.
    m_hideTimer = m_scheduler.schedule(kLandHold, [this] {
        setActive(false);
        m_hideTimer = m_scheduler.schedule(kFadeOut, [this] { finishHide(); });
    });
}

void StagedForgePipelineModel::finishHide()
{
    // Dropped first, so the cancel inside reset() meets an empty handle and not the call that is
    // running now.
    m_hideTimer = {};
    reset();
}

QList<int> StagedForgePipelineModel::reachedList() const
{
    QList<int> list;
    // std::set iterates in enum order, which gives the ascending list.
    for (auto stage : m_reached)
        list.push_back(static_cast<int>(stage));
    return list;
}

} // namespace kiv::chat

#include "moc_StagedForgePipelineModel.cpp"
