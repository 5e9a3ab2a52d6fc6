#pragma once

#include "KivBase/MainQueue.h"
#include "KivBase/Scheduler.h"
#include "KivBase/Uuid.h"
#include "KivNotifications/NotificationCenter.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv::desktop::forging {

class ForgingState;

struct Rgba {
    double red { 0 };
    double green { 0 };
    double blue { 0 };
    double alpha { 1 };
    bool operator==(const Rgba&) const = default;
};

struct CloudPoint {
    double x { 0 };
    double y { 0 };
};

enum class PlaygroundStage { listen, plan, code, compile, install, land };
const char* rawValue(PlaygroundStage stage);
std::optional<PlaygroundStage> stageFromRaw(std::string_view raw);

enum class LineCategory { keyword, string, number, comment, addition, modify, neutral, compiling, linking, buildOK, buildError, buildWarning };
const char* name(LineCategory category);
Rgba color(LineCategory category);
// A line written into a source file, and a line of build output.
LineCategory classify(std::string_view line);
LineCategory classifyBuild(std::string_view line);
// The new lines a rewrite brings: additions past the old length, the rest
// modifications; lines the old text held anywhere, and blank ones, stay out.
std::vector<std::pair<std::string, LineCategory>> diffLines(const std::vector<std::string>& oldLines, const std::vector<std::string>& newLines);

struct CodeLine {
    Uuid id = Uuid::random();
    std::string path;
    std::string text;
    LineCategory category { LineCategory::neutral };
    double x { 0 };
    double y { 0 };
    double z { 0 };
    Clock::TimePoint bornAt;
    double driftPhase { 0 };
    bool operator==(const CodeLine& other) const { return id == other.id; }
};

struct ParticleSeed {
    double x { 0 };
    double y { 0 };
    double z { 0 };
    double driftPhase { 0 };
    double driftAmp { 0 };
    double radius { 0 };
    Rgba color;
    double alpha { 0 };
    bool isStar { false };
    std::vector<std::size_t> links;

    static std::vector<ParticleSeed> makeNetwork(int count, std::mt19937_64& random);
};

// The one ambient field every cloud shows, made on first use.
const std::vector<ParticleSeed>& particleSeeds();

// Targets for the gathering: the symbol's samples in view coordinates
// (centre at 0, y up), padded with jittered copies or thinned evenly to
// exactly `count`; the circle of radius 80 when there are none.
std::vector<CloudPoint> fallbackTargetPositions(std::size_t count);
std::vector<CloudPoint> fitTargets(std::vector<CloudPoint> samples, std::size_t count, std::mt19937_64& random);

// The code cloud's state while its view is shown: every line the agent
// writes and every build line becomes a particle fed in one per 35 ms (at
// most 60 at once), and a completion folds the cloud away and gathers the
// ambient field into the built app's symbol before the forge display is
// reset. Main thread only; its timing runs on the program's scheduler.
class CodeCloud {
public:
    static constexpr std::size_t kMaxLines = 60;
    static constexpr std::size_t kParticleCount = 420;
    static constexpr const char* kBuildPath = "@build/swift";
    static constexpr const char* kTooltip
        = "Every line in the cloud is real content \u2014 either the agent's write call or cmake --build stdout. Nothing here is synthesized.";

    struct Dependencies {
        Scheduler& scheduler;
        MainQueue& mainQueue;
        notify::NotificationCenter& center;
        ForgingState& forging;
        // The symbol of an installed app, empty when no app has the id.
        std::function<std::string(const std::string& appID)> appSymbol;
        // The symbol's opaque samples on a 220 x 220 grid, in view
        // coordinates; empty when it draws nothing.
        std::function<std::vector<CloudPoint>(const std::string& symbol)> symbolSamples;
        // Called after every change the view draws.
        std::function<void()> changed;
        std::uint64_t seed { std::random_device {}() };
    };

    explicit CodeCloud(Dependencies dependencies);
    CodeCloud(const CodeCloud&) = delete;
    CodeCloud& operator=(const CodeCloud&) = delete;

    void mount();
    void unmount();
    void resetForIdle();

    void handleFileWrote(const std::string& path, const std::string& content);
    void handleBuildProgress(std::string_view line);
    void handleCompleted(const std::optional<std::string>& targetAppID);

    std::string resolveIconName(const std::optional<std::string>& appID) const;
    std::vector<CloudPoint> sampleIconPositions(const std::string& symbol, std::size_t count);

    const std::vector<CodeLine>& lines() const { return m_lines; }
    const std::deque<CodeLine>& pendingQueue() const { return m_pending; }
    PlaygroundStage stage() const { return m_stage; }
    std::string stageChip() const;
    const std::optional<std::string>& latestWritePath() const { return m_latestWritePath; }
    Rgba lastBatchHue() const { return m_lastBatchHue; }
    Rgba backgroundTint() const { return m_bgTint; }
    const std::vector<CloudPoint>& targetPositions() const { return m_targetPositions; }
    bool queueWorkerRunning() const { return m_workerRunning; }

    double yaw = 0.42;
    double pitch = -0.18;

    // What a frame at `now` draws.
    double foldDepth(Clock::TimePoint now) const;
    std::optional<double> resolveProgress(Clock::TimePoint now) const;
    std::optional<double> easedResolveProgress(Clock::TimePoint now) const;
    double fadeOut(Clock::TimePoint now) const;
    std::string readout(Clock::TimePoint now) const;
    static std::string intentPrefix(const std::optional<std::string>& intent);

private:
    void ensureQueueWorker();
    void workerStep();
    void workerIdle();
    void stopWorker();
    void queueBatch(const std::vector<std::pair<std::string, LineCategory>>& batch, const std::string& path);
    void tint(Rgba hue);
    CodeLine makeLine(std::string path, std::string text, LineCategory category);
    void land(std::optional<std::string> targetAppID);
    void after(std::chrono::milliseconds delay, std::function<void()> step);
    double uniform(double low, double high);
    void changed();

    Dependencies m_deps;
    std::mt19937_64 m_random;
    std::vector<CodeLine> m_lines;
    std::map<std::string, std::string> m_contentCache;
    std::deque<CodeLine> m_pending;
    ScheduledCall m_worker;
    bool m_workerRunning { false };
    PlaygroundStage m_stage { PlaygroundStage::listen };
    std::optional<std::string> m_latestWritePath;
    Clock::TimePoint m_startedAt;
    Rgba m_lastBatchHue { 0.66, 0.56, 0.96, 1 };
    Rgba m_bgTint { 0.66, 0.56, 0.96, 0 };
    std::optional<Clock::TimePoint> m_resolveStartedAt;
    std::vector<CloudPoint> m_targetPositions;
    std::optional<Clock::TimePoint> m_fadeOutStartedAt;
    std::optional<Clock::TimePoint> m_foldDepthStartedAt;
    std::vector<notify::ObserverToken> m_observers;
    // The landing's steps run to their end whatever happens to the view;
    // they go only with the cloud.
    std::vector<ScheduledCall> m_landing;
};

} // namespace kiv::desktop::forging
