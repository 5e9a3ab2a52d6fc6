/*
 * Turns forge notifications into the state of an animated cloud of text lines. A file write or
 * build message is classified, coloured and queued, and a worker on the scheduler moves queued
 * lines one at a time into the visible list. Completion runs a timed chain on the same scheduler:
 * fold, gather, fade, then a reset of the forging state. Painting code reads progress through
 * functions that take the current time, so what they return depends only on stored start times and
 * that argument. mount connects the notifications and unmount drops them, and handlers, worker and
 * landing steps all capture the cloud itself.
 */
#include "KivDesktop/Forging/CodeCloud.h"

#include "KivBase/Json.h"
#include "KivDesktop/Forging/ForgingState.h"
#include "KivNotifications/ForgeNoticeNames.h"
#include "KivText/Split.h"
#include "KivText/Text.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <regex>
#include <set>

namespace kiv::desktop::forging {

namespace {

using namespace std::chrono_literals;

constexpr auto kLineInterval = 35ms;
constexpr auto kIdleRecheck = 80ms;
// These three spans time the landing's steps, while foldDepth, resolveProgress and fadeOut repeat
// them as 0.4, 0.8 and 0.4 seconds. Change both together, or an animation is cut off or stands
// still before the next step.
constexpr auto kFold = 400ms;
constexpr auto kGather = 800ms;
constexpr auto kFade = 400ms;
constexpr char kBuildProgress[] = "kiv.forge.buildProgress";
constexpr double kTwoPi = 2 * std::numbers::pi;

constexpr std::array<std::string_view, 37> kKeywords = { "import", "public", "private", "fileprivate", "internal", "open", "struct", "class",
    "enum", "protocol", "extension", "func", "let", "var", "if", "else", "guard", "return", "for", "while", "in", "do", "try", "catch", "throw",
    "throws", "await", "async", "case", "switch", "where", "self", "init", "deinit", "static", "final", "override" };

std::string_view trimmedSpacesAndTabs(std::string_view text) { return text::trimmed(text, " \t"); }

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

std::vector<std::string> cutLines(std::string_view text) { return text::copies(text::split(text, '\n')); }

std::string textOf(const nlohmann::json& userInfo, std::string_view key) { return json::stringIfPresent(userInfo, key).value_or(""); }

double seconds(Clock::TimePoint from, Clock::TimePoint to) { return std::chrono::duration<double>(to - from).count(); }

// Maps elapsed time to 0..1 over span seconds. An animation that has not started gives 0, and one
// that is over stays at 1.
double fraction(std::optional<Clock::TimePoint> since, Clock::TimePoint now, double span)
{
    if (!since)
        return 0;
    return std::clamp(seconds(*since, now) / span, 0.0, 1.0);
}

std::string lastPathComponent(std::string_view path)
{
    // Trailing slashes go first, so "src/app/" gives "app". The size check keeps a lone "/" whole.
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos || path.size() == 1 ? path : path.substr(slash + 1));
}

Rgba dominantColor(const std::vector<std::pair<std::string, LineCategory>>& batch, Rgba fallback)
{
    if (batch.empty())
        return fallback;
    std::map<LineCategory, int> counts;
    for (const auto& [line, category] : batch)
        ++counts[category];
    // On a tie max_element keeps the first maximum, and the map is ordered by enum value, so two
    // keyword lines and two string lines give the keyword colour.
    auto best = std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    return color(best->first);
}

} // namespace

const char* rawValue(PlaygroundStage stage)
{
    switch (stage) {
    case PlaygroundStage::listen:
        return "Listening";
    case PlaygroundStage::plan:
        return "Planning";
    case PlaygroundStage::code:
        return "Writing code";
    case PlaygroundStage::compile:
        return "Compiling";
    case PlaygroundStage::install:
        return "Installing";
    case PlaygroundStage::land:
        return "Landing";
    }
    return "Listening";
}

std::optional<PlaygroundStage> stageFromRaw(std::string_view raw)
{
    // Searches the stages through rawValue, so the two directions cannot drift apart. The match is
    // exact and case-sensitive: "Compiling" is found, "compiling" gives nullopt.
    for (auto stage : { PlaygroundStage::listen, PlaygroundStage::plan, PlaygroundStage::code, PlaygroundStage::compile, PlaygroundStage::install,
             PlaygroundStage::land })
        if (raw == rawValue(stage))
            return stage;
    return std::nullopt;
}

const char* name(LineCategory category)
{
    // Indexed by the enum's value, so the order must follow LineCategory exactly. A new category
    // needs an entry here and in color, or the lookup reads past the array.
    static constexpr std::array<const char*, 12> names = { "keyword", "string", "number", "comment", "addition", "modify", "neutral",
        "compiling", "linking", "buildOK", "buildError", "buildWarning" };
    return names[static_cast<std::size_t>(category)];
}

Rgba color(LineCategory category)
{
    static constexpr std::array<Rgba, 12> colors = { Rgba { 0.78, 0.62, 1.0 }, Rgba { 1.0, 0.84, 0.58 }, Rgba { 0.42, 0.86, 0.98 },
        Rgba { 0.55, 0.68, 0.92 }, Rgba { 0.52, 0.94, 0.66 }, Rgba { 0.82, 0.58, 1.0 }, Rgba { 0.92, 0.94, 0.98 }, Rgba { 0.42, 0.86, 0.98 },
        Rgba { 1.0, 0.78, 0.42 }, Rgba { 0.52, 0.94, 0.66 }, Rgba { 1.0, 0.46, 0.46 }, Rgba { 0.96, 0.86, 0.40 } };
    return colors[static_cast<std::size_t>(category)];
}

// The first matching test wins, so a line gets one category however much it contains: `let x =
// "a"` is a keyword line, not a string line.
LineCategory classify(std::string_view line)
{
    static const std::regex number(R"(\b\d+(\.\d+)?\b)");
    auto trimmed = trimmedSpacesAndTabs(line);
    if (trimmed.starts_with("//") || trimmed.starts_with("#"))
        return LineCategory::comment;
    // Only the text up to the first space is compared, so "return x" matches while "init(x: Int)"
    // does not, its first word being "init(x:". Without a space, find gives npos and the whole
    // line is the word.
    auto word = trimmed.substr(0, trimmed.find(' '));
    if (std::find(kKeywords.begin(), kKeywords.end(), word) != kKeywords.end())
        return LineCategory::keyword;
    if (contains(trimmed, "\""))
        return LineCategory::string;
    if (std::regex_search(trimmed.begin(), trimmed.end(), number))
        return LineCategory::number;
    return LineCategory::neutral;
}

// Errors are tested before warnings and progress, so a line that holds both "error:" and
// "Compiling" shows as an error. "[3/10] Compiling Foo" reaches the last test and matches there.
LineCategory classifyBuild(std::string_view line)
{
    static const std::regex compiling(R"(^\[\d+/\d+\]\s+Compiling)");
    auto trimmed = trimmedSpacesAndTabs(line);
    if (contains(trimmed, "error:"))
        return LineCategory::buildError;
    if (contains(trimmed, "warning:"))
        return LineCategory::buildWarning;
    if (contains(trimmed, "Build complete!"))
        return LineCategory::buildOK;
    if (contains(trimmed, "Linking "))
        return LineCategory::linking;
    if (std::regex_search(trimmed.begin(), trimmed.end(), compiling))
        return LineCategory::compiling;
    return LineCategory::neutral;
}

std::vector<std::pair<std::string, LineCategory>> diffLines(const std::vector<std::string>& oldLines, const std::vector<std::string>& newLines)
{
    // The set holds views into oldLines, which must stay alive until the loop ends. The result
    // holds copies, so a caller may pass a temporary.
    std::set<std::string_view> old(oldLines.begin(), oldLines.end());
    std::vector<std::pair<std::string, LineCategory>> changed;
    for (std::size_t i = 0; i < newLines.size(); ++i) {
        const auto& line = newLines[i];
        if (old.contains(line) || trimmedSpacesAndTabs(line).empty())
            continue;
        // With old lines {a, b} and new lines {a, c, d}, c at index 1 is a modification and d at
        // index 2 an addition. The position alone decides, with no alignment of the two texts.
        changed.emplace_back(line, i >= oldLines.size() ? LineCategory::addition : LineCategory::modify);
    }
    return changed;
}

// Builds the seeds in two passes, first position and look, then links, because a seed's nearest
// neighbours are known only once every position exists. The same generator state and count repeat
// the same network with the same standard library.
std::vector<ParticleSeed> ParticleSeed::makeNetwork(int count, std::mt19937_64& random)
{
    auto uniform = [&random](double low, double high) { return std::uniform_real_distribution<double>(low, high)(random); };
    // The mean of two uniform draws clusters around 0 and stays within plus or minus spread, which
    // makes the field denser in the middle.
    auto biased = [&](double spread) { return (uniform(-1, 1) + uniform(-1, 1)) / 2 * spread; };
    const std::array<Rgba, 3> cool = { Rgba { 0.42, 0.86, 0.98 }, Rgba { 0.66, 0.56, 0.96 }, Rgba { 0.88, 0.93, 1.0 } };
    const std::array<Rgba, 2> warm = { Rgba { 0.96, 0.42, 0.86 }, Rgba { 0.55, 0.96, 0.72 } };
    std::vector<ParticleSeed> seeds;
    seeds.reserve(static_cast<std::size_t>(std::max(count, 0)));
    for (int i = 0; i < count; ++i) {
        ParticleSeed seed;
        seed.isStar = uniform(0, 1) < 0.16;
        if (seed.isStar) {
            // The 0.12 test is reached only by the 84 percent that are not stars, so about 10
            // percent of all seeds come out warm.
            seed.color = { 0.97, 0.99, 1.0 };
        } else if (uniform(0, 1) < 0.12) {
            seed.color = warm[std::uniform_int_distribution<std::size_t>(0, warm.size() - 1)(random)];
        } else {
            seed.color = cool[std::uniform_int_distribution<std::size_t>(0, cool.size() - 1)(random)];
        }
        seed.x = biased(1.2);
        seed.y = biased(1.05);
        seed.z = biased(1.1);
        seed.driftPhase = uniform(0, kTwoPi);
        seed.driftAmp = uniform(0.004, 0.022);
        seed.radius = seed.isStar ? uniform(1.4, 2.6) : uniform(0.6, 1.3);
        seed.alpha = seed.isStar ? uniform(0.7, 1.0) : uniform(0.3, 0.58);
        seeds.push_back(std::move(seed));
    }
    // Compares every seed with every other, about 176,000 distances for 420 seeds, which is
    // affordable because particleSeeds keeps its result.
    for (std::size_t i = 0; i < seeds.size(); ++i) {
        std::vector<std::pair<std::size_t, double>> nearest;
        for (std::size_t j = 0; j < seeds.size(); ++j) {
            if (j == i)
                continue;
            double dx = seeds[i].x - seeds[j].x, dy = seeds[i].y - seeds[j].y, dz = seeds[i].z - seeds[j].z;
            double d = dx * dx + dy * dy + dz * dz;
            // nearest is kept sorted with at most two entries, so entry 1 is the farther one and
            // the one to replace. Squared distances are enough for ordering and spare the square
            // root.
            if (nearest.size() < 2)
                nearest.emplace_back(j, d);
            else if (d < nearest[1].second)
                nearest[1] = { j, d };
            else
                continue;
            std::stable_sort(nearest.begin(), nearest.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
        }
        // Links run one way: seed 5 may list seed 9 without 9 listing 5. With fewer than three
        // seeds a list has fewer than two entries.
        for (const auto& [index, distance] : nearest)
            seeds[i].links.push_back(index);
    }
    return seeds;
}

const std::vector<ParticleSeed>& particleSeeds()
{
    // A function-local static is initialised once, even with concurrent first calls. Its seed
    // comes from random_device and not from Dependencies::seed, so a fixed cloud seed does not fix
    // this field.
    static const std::vector<ParticleSeed> seeds = [] {
        std::mt19937_64 random { std::random_device {}() };
        return ParticleSeed::makeNetwork(static_cast<int>(CodeCloud::kParticleCount), random);
    }();
    return seeds;
}

std::vector<CloudPoint> fallbackTargetPositions(std::size_t count)
{
    std::vector<CloudPoint> points;
    for (std::size_t i = 0; i < count; ++i) {
        // Spreads the points evenly by angle: a count of 4 gives (80, 0), (0, 80), (-80, 0) and
        // (0, -80), up to rounding. A count of 0 never reaches the division.
        double angle = kTwoPi * static_cast<double>(i) / static_cast<double>(count);
        points.push_back({ 80 * std::cos(angle), 80 * std::sin(angle) });
    }
    return points;
}

std::vector<CloudPoint> fitTargets(std::vector<CloudPoint> samples, std::size_t count, std::mt19937_64& random)
{
    if (samples.empty())
        return fallbackTargetPositions(count);
    const auto n = samples.size();
    if (n > count) {
        std::vector<CloudPoint> even;
        // Picks indices spread over the whole list instead of cutting off its tail. With 1000
        // samples and a count of 420, k = 1 takes sample 2 and k = 419 takes sample 997.
        for (std::size_t k = 0; k < count; ++k)
            even.push_back(samples[k * n / count]);
        return even;
    }
    std::uniform_real_distribution<double> jitter(-2, 2);
    for (std::size_t k = 0; samples.size() < count; ++k) {
        // n stays at the original size, so only original samples are copied and the jitter of up
        // to 2 units per axis never builds up. The copy is taken by value because push_back may
        // reallocate the vector.
        auto copy = samples[k % n];
        samples.push_back({ copy.x + jitter(random), copy.y + jitter(random) });
    }
    return samples;
}

// m_random is seeded from m_deps, which works because m_deps is declared, and so initialised,
// first.
CodeCloud::CodeCloud(Dependencies dependencies)
    : m_deps(std::move(dependencies))
    , m_random(m_deps.seed)
    , m_startedAt(m_deps.scheduler.now())
{
}

void CodeCloud::changed()
{
    if (m_deps.changed)
        m_deps.changed();
}

double CodeCloud::uniform(double low, double high) { return std::uniform_real_distribution<double>(low, high)(m_random); }

// Restarts the clock and the stage, then subscribes. Observers are appended to m_observers, so
// each mount needs an unmount before the next one, or every notification would be handled twice.
void CodeCloud::mount()
{
    m_startedAt = m_deps.scheduler.now();
    m_stage = PlaygroundStage::listen;
    auto& center = m_deps.center;
    auto& queue = m_deps.mainQueue;
    auto observe = [&](const char* name, std::function<void(const nlohmann::json&)> action) {
        m_observers.push_back(center.addObserver(name, [action = std::move(action)](const notify::Notification& n) { action(n.userInfo); }, queue));
    };
    // A new forge resets the elapsed time and the stage only; lines, cached contents and animation
    // times are left to resetForIdle.
    observe(notify::forge::kStarted, [this](const nlohmann::json&) {
        m_startedAt = m_deps.scheduler.now();
        m_stage = PlaygroundStage::listen;
        changed();
    });
    observe(notify::forge::kFileWrote, [this](const nlohmann::json& info) { handleFileWrote(textOf(info, "path"), textOf(info, "content")); });
    observe(notify::forge::kCompiling, [this](const nlohmann::json&) {
        m_stage = PlaygroundStage::compile;
        changed();
    });
    observe(kBuildProgress, [this](const nlohmann::json& info) { handleBuildProgress(textOf(info, "line")); });
    observe(notify::forge::kInstalling, [this](const nlohmann::json&) {
        m_stage = PlaygroundStage::install;
        changed();
    });
    // The id stays optional here, so a missing targetAppID reaches resolveIconName as nullopt and
    // selects its default symbol.
    observe(notify::forge::kCompleted, [this](const nlohmann::json& info) { handleCompleted(json::stringIfPresent(info, "targetAppID")); });
    changed();
}

// Queued and visible lines stay as they are, and so do the scheduled landing steps; only the
// notifications and the worker stop.
void CodeCloud::unmount()
{
    m_observers.clear();
    stopWorker();
}

// Clears the animation times, the lines and the cached contents, so the next write of any path
// counts as new in full. The stage and start time stay until mount or a started notification sets
// them.
void CodeCloud::resetForIdle()
{
    m_fadeOutStartedAt.reset();
    m_resolveStartedAt.reset();
    m_targetPositions.clear();
    m_lines.clear();
    m_pending.clear();
    stopWorker();
    m_contentCache.clear();
    m_latestWritePath.reset();
    m_foldDepthStartedAt.reset();
    // Only the alpha drops to 0; the hue remains, as does m_lastBatchHue.
    m_bgTint.alpha = 0;
    changed();
}

std::string CodeCloud::stageChip() const
{
    switch (m_stage) {
    case PlaygroundStage::listen:
        return "Listening...";
    case PlaygroundStage::plan:
        return "Planning...";
    case PlaygroundStage::code:
        return m_latestWritePath && !m_latestWritePath->empty() ? "Writing " + *m_latestWritePath : "Writing...";
    case PlaygroundStage::compile:
        return "Compiling...";
    case PlaygroundStage::install:
        return "Installing...";
    case PlaygroundStage::land:
        return "Done.";
    }
    return "Listening...";
}

CodeLine CodeCloud::makeLine(std::string path, std::string text, LineCategory category)
{
    CodeLine line;
    line.path = std::move(path);
    line.text = std::move(text);
    line.category = category;
    line.x = uniform(-1.05, 1.05);
    line.y = uniform(-1.05, 1.05);
    line.z = uniform(-0.6, 1.0);
    line.bornAt = m_deps.scheduler.now();
    line.driftPhase = uniform(0, kTwoPi);
    return line;
}

// Remembers the hue as the fallback for dominantColor and lays it faintly, at 6 percent, over the
// background.
void CodeCloud::tint(Rgba hue)
{
    m_lastBatchHue = hue;
    m_bgTint = { hue.red, hue.green, hue.blue, 0.06 };
}

// The first write of a path queues every line that is not blank; a later one queues only what
// diffLines finds against the cached text.
void CodeCloud::handleFileWrote(const std::string& path, const std::string& content)
{
    // Both tests run in one call, so a first write goes from listen through plan to code. A write
    // that arrives during compile or later leaves the stage alone.
    if (m_stage == PlaygroundStage::listen)
        m_stage = PlaygroundStage::plan;
    if (m_stage == PlaygroundStage::plan)
        m_stage = PlaygroundStage::code;
    if (!path.empty())
        m_latestWritePath = lastPathComponent(path);
    // An empty write returns before the cache is touched, so the next write of this path is still
    // compared with the last text that had content.
    if (content.empty()) {
        changed();
        return;
    }
    auto newLines = cutLines(content);
    std::vector<std::pair<std::string, LineCategory>> batch;
    if (auto cached = m_contentCache.find(path); cached != m_contentCache.end()) {
        batch = diffLines(cutLines(cached->second), newLines);
    } else {
        for (auto& line : newLines)
            if (!trimmedSpacesAndTabs(line).empty())
                batch.emplace_back(line, classify(line));
    }
    // Stored after the diff has read the old text and before the empty-batch return, so the next
    // diff starts from the latest content.
    m_contentCache[path] = content;
    if (batch.empty()) {
        changed();
        return;
    }
    queueBatch(batch, path.empty() ? "(unnamed)" : path);
}

void CodeCloud::queueBatch(const std::vector<std::pair<std::string, LineCategory>>& batch, const std::string& path)
{
    for (const auto& [text, category] : batch)
        m_pending.push_back(makeLine(path, text, category));
    tint(dominantColor(batch, m_lastBatchHue));
    ensureQueueWorker();
    changed();
}

// Build lines skip the content cache and share one path, so a repeated message is queued again
// each time.
void CodeCloud::handleBuildProgress(std::string_view line)
{
    auto text = std::string(trimmedSpacesAndTabs(line));
    // Drops short fetch messages: "Fetching [1/9]" has 14 characters and is skipped, while one of
    // 16 or more is shown.
    if (text.empty() || (text.starts_with("Fetching ") && text::characterCount(text) <= 15))
        return;
    // Cuts to 137 characters plus three dots, so the result is 140 at most. Counting characters
    // instead of bytes keeps multi-byte text from being split.
    if (text::characterCount(text) > 140)
        text = text::characterPrefix(text, 137) + "...";
    auto category = classifyBuild(text);
    m_pending.push_back(makeLine(kBuildPath, text, category));
    tint(color(category));
    ensureQueueWorker();
    changed();
}

// m_workerRunning keeps a single chain of scheduled calls. Without it each batch would start its
// own chain, and lines would enter faster than one per interval.
void CodeCloud::ensureQueueWorker()
{
    if (m_workerRunning)
        return;
    m_workerRunning = true;
    m_worker = m_deps.scheduler.schedule(std::chrono::milliseconds(0), [this] { workerStep(); });
}

// Clears the flag along with the call; were it left set, ensureQueueWorker would never start the
// worker again. Queued lines are not dropped here.
void CodeCloud::stopWorker()
{
    m_worker.cancel();
    m_workerRunning = false;
}

// One line a step; the line nearest the back makes room once the cloud is full.
void CodeCloud::workerStep()
{
    if (m_pending.empty()) {
        // The flag stays set during this wait, so a line queued meanwhile starts no second worker
        // and is picked up by workerIdle.
        m_worker = m_deps.scheduler.schedule(kIdleRecheck, [this] { workerIdle(); });
        return;
    }
    auto line = std::move(m_pending.front());
    m_pending.pop_front();
    // Room is made before the push, so the incoming line is never the one removed. Erasing keeps
    // the others in arrival order, which the painter relies on to find the newest lines.
    if (m_lines.size() >= kMaxLines)
        m_lines.erase(std::min_element(m_lines.begin(), m_lines.end(), [](const auto& a, const auto& b) { return a.z < b.z; }));
    m_lines.push_back(std::move(line));
    changed();
    m_worker = m_deps.scheduler.schedule(kLineInterval, [this] { workerStep(); });
}

void CodeCloud::workerIdle()
{
    if (m_pending.empty()) {
        m_workerRunning = false;
        return;
    }
    workerStep();
}

std::string CodeCloud::resolveIconName(const std::optional<std::string>& appID) const
{
    if (!appID)
        return "sparkles";
    auto symbol = m_deps.appSymbol ? m_deps.appSymbol(*appID) : std::string();
    return symbol.empty() ? "sparkles" : symbol;
}

// Returns exactly count points whatever the symbol yields, because fitTargets pads, thins or falls
// back to the circle. It advances m_random when padding, so it cannot be const.
std::vector<CloudPoint> CodeCloud::sampleIconPositions(const std::string& symbol, std::size_t count)
{
    auto samples = m_deps.symbolSamples ? m_deps.symbolSamples(symbol) : std::vector<CloudPoint> {};
    return fitTargets(std::move(samples), count, m_random);
}

void CodeCloud::after(std::chrono::milliseconds delay, std::function<void()> step)
{
    m_landing.push_back(m_deps.scheduler.schedule(delay, std::move(step)));
}

// With lines on screen the fold runs from 0 to 400 ms, the gathering to 1200 ms, the fade to 1600
// ms, and then the forging state is reset. Without visible lines the fold is skipped and the reset
// comes at 1200 ms.
void CodeCloud::handleCompleted(const std::optional<std::string>& targetAppID)
{
    m_stage = PlaygroundStage::land;
    changed();
    if (m_lines.empty()) {
        land(targetAppID);
        return;
    }
    m_foldDepthStartedAt = m_deps.scheduler.now();
    // The worker goes on feeding lines during the fold, so the queue is emptied and the worker
    // stopped here, before the gathering begins.
    after(kFold, [this, targetAppID] {
        m_lines.clear();
        m_pending.clear();
        stopWorker();
        land(targetAppID);
    });
}

// Gathers the field into the app's symbol, fades to black, then ends the forge.
void CodeCloud::land(std::optional<std::string> targetAppID)
{
    // Targets are set before the start time and before changed(), so a frame that sees the
    // gathering in progress also has its targets.
    m_targetPositions = sampleIconPositions(resolveIconName(targetAppID), kParticleCount);
    m_resolveStartedAt = m_deps.scheduler.now();
    changed();
    after(kGather, [this] {
        m_fadeOutStartedAt = m_deps.scheduler.now();
        changed();
        after(kFade, [this] { m_deps.forging.reset(); });
    });
}

// Grows from 0 to 2 over 400 ms, passing 1 at 200 ms, then stays at 2 until resetForIdle clears
// the start time.
double CodeCloud::foldDepth(Clock::TimePoint now) const { return m_foldDepthStartedAt ? 2 * fraction(m_foldDepthStartedAt, now, 0.4) : 0; }

// nullopt means no gathering has begun, which a caller must tell apart from 0, its first instant.
std::optional<double> CodeCloud::resolveProgress(Clock::TimePoint now) const
{
    if (!m_resolveStartedAt)
        return std::nullopt;
    return fraction(m_resolveStartedAt, now, 0.8);
}

std::optional<double> CodeCloud::easedResolveProgress(Clock::TimePoint now) const
{
    auto p = resolveProgress(now);
    if (!p)
        return std::nullopt;
    // Quadratic ease in and out: 0.25 gives 0.125, 0.75 gives 0.875, and both branches meet at
    // 0.5.
    return *p < 0.5 ? 2 * *p * *p : 1 - (2 - 2 * *p) * (2 - 2 * *p) / 2;
}

double CodeCloud::fadeOut(Clock::TimePoint now) const { return fraction(m_fadeOutStartedAt, now, 0.4); }

std::string CodeCloud::intentPrefix(const std::optional<std::string>& intent)
{
    // A missing intent and one of only whitespace both end as "module"; a longer one is cut to 48
    // characters.
    auto trimmed = text::trimmedWhitespace(intent.value_or("module"));
    return trimmed.empty() ? "module" : text::characterPrefix(trimmed, 48);
}

std::string CodeCloud::readout(Clock::TimePoint now) const
{
    // Clamped at 0 for a time before the start. 12.6 seconds in the code stage with no intent
    // reads "Creating module - 13s - Writing code".
    double elapsed = std::max(0.0, seconds(m_startedAt, now));
    return fmt::format("Creating {} - {:.0f}s - {}", intentPrefix(m_deps.forging.intent()), elapsed, rawValue(m_stage));
}

} // namespace kiv::desktop::forging
