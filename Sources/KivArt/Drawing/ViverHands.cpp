/*
 * Turns dancers, souls and variants into prompts, has the picture engine draw each one, and
 * gathers the results in a fixed order. drawBloom and drawTriptychs lay out a flat work list, and
 * runHands works through it on one or more threads, calling hand or triptychHand per item. Those
 * two build the prompt and label the picture, while attempt does the asking, with retries and
 * growing pauses. Threads share just the next index and the batch, each under its own mutex, and
 * all have ended before a batch is sorted and returned.
 */
#include "KivArtDrawing/Viver.h"

#include "KivImageGen/ImageGenEngine.h"

#include <algorithm>
#include <expected>
#include <functional>
#include <mutex>
#include <thread>

#include <fmt/format.h>

namespace kiv::art {

namespace {

// The pose is added right after this text. Its ending matters beyond this prompt, because
// sheetOpening cuts off as many characters as ". Subject: " has.
constexpr std::string_view figureOpening
    = "Single continuous line drawing. One unbroken thin black ink stroke describing the whole figure. No shading, no fill, no color, no "
      "background \u2014 just one elegant pen line on plain white paper. Minimal hand-drawn sketchbook style, gestural, confident. Subject: ";
// The figure opening up to "confident".
constexpr std::string_view sheetOpening = figureOpening.substr(0, figureOpening.size() - std::string_view(". Subject: ").size());
// Starts with the full stop that sheetOpening lost and ends with a line break, so the list of
// poses begins on its own line.
constexpr std::string_view sheetLayout
    = ". Triptych layout: three ballet dancers arranged left-to-right on one wide sheet of white paper, drawn in matching style with equal "
      "spacing. Same dancer throughout \u2014 slim build, simple leotard, hair in a low bun, no facial detail.\n";

constexpr std::int64_t figureSide = 1024;
// Half as wide again as a single figure at the same height, which leaves each of three dancers 512
// pixels.
constexpr std::int64_t sheetWidth = 1536;
constexpr std::int64_t sheetHeight = 1024;
constexpr std::int64_t handSteps = 20;

// Asking for 0 or less still draws one variant, and asking for 9 draws four.
std::int64_t clampedVariants(std::int64_t variants)
{
    return std::clamp<std::int64_t>(variants, 1, 4);
}

// Runs `run(i)` for every item, at most `window` at once and in list
// order; a new one starts only when one has finished.
void runWindowed(std::size_t count, int maxConcurrent, const std::function<void(std::size_t)>& run)
{
    // A limit of 0 or below counts as 1. The maximum is taken before the cast, as a negative
    // number would become a huge unsigned one.
    const auto window = static_cast<std::size_t>(std::max(maxConcurrent, 1));
    // With nothing to run side by side, the work stays on the calling thread and no thread is
    // started.
    if (window == 1 || count <= 1) {
        for (std::size_t index = 0; index < count; ++index)
            run(index);
        return;
    }
    std::mutex mutex;
    std::size_t next = 0;
    // Test and increment happen under one lock, so no index is handed out twice and `next` never
    // passes `count`.
    auto take = [&]() -> std::optional<std::size_t> {
        std::lock_guard lock(mutex);
        if (next == count)
            return std::nullopt;
        return next++;
    };
    // Declared after the mutex, the counter and `take`, so it is destroyed first: the jthread
    // destructors join, and the function returns only when all items are done. Moving it above
    // them would let threads use dead locals. Nine items with a window of 4 start four threads,
    // and with a window of 12 just nine. An exception leaving `run` on one of these threads would
    // end the program.
    std::vector<std::jthread> hands;
    for (std::size_t started = 0; started < std::min(window, count); ++started)
        hands.emplace_back([&] {
            while (auto index = take())
                run(*index);
        });
}

} // namespace

// Built once, on first use, and alive until the program ends, so work items can point into it. The
// name is used for labels and sorting, while only the hint reaches the prompt.
const std::vector<Viver::Soul>& Viver::drawingRoster()
{
    static const std::vector<Soul> roster {
        { "Tessaly", "rough urgent line that wobbles and overshoots its own joints, asymmetric, restless, the pen never settles" },
        { "Moravik", "flowing organic curves, natural-growth lines, every limb resolves into the next without the pen lifting" },
        { "Orlento", "reduced essential gesture, fewest possible strokes, every line load-bearing, calm and final" },
    };
    return roster;
}

// The position in this list becomes `dancerIndex` and thereby the first sort key of a bloom. On a
// sheet it decides which position a pose gets.
const std::vector<Viver::DancerSubject>& Viver::defaultDancers()
{
    static const std::vector<DancerSubject> dancers {
        { "spin", "ballet dancer mid-spin on one leg, opposite leg lifted and trailing, both arms outstretched in motion" },
        { "arabesque",
            "ballet dancer in arabesque, supporting leg straight, lifted leg extended fully behind, torso angled forward, arms in opposite "
            "extension" },
        { "leap", "ballet dancer mid-leap with both legs extended in a horizontal split, arms thrown wide, head tilted back" },
    };
    return dancers;
}

// The variant number, counted from 1, is the only difference between the prompts of two variants
// of one dancer and soul.
std::string Viver::figurePrompt(const DancerSubject& dancer, const Soul& soul, std::int64_t variant)
{
    return fmt::format("{}{}. Soul: {}. Variant {}.", figureOpening, dancer.pose, soul.aestheticHint, variant + 1);
}

// Pairs poses with sheet positions by index and stops at the shorter list, so surplus dancers are
// left off the sheet. Line breaks go between the poses, not after the last, since the format below
// adds that one.
std::string Viver::sheetPrompt(const Soul& soul, std::int64_t variant, const std::vector<DancerSubject>& dancers)
{
    std::string poses;
    for (std::size_t index = 0; index < std::min(dancers.size(), sheetPositions.size()); ++index) {
        if (index > 0)
            poses += '\n';
        poses += fmt::format("  {}: {}", sheetPositions[index], dancers[index].pose);
    }
    return fmt::format("{}{}{}\nSoul: {}. Variant {}.", sheetOpening, sheetLayout, poses, soul.aestheticHint, variant + 1);
}

// Asks the engine up to `handAttempts` times and returns the first picture that was also saved.
// Dancer, soul and variant are left for the caller to fill in. The error is the most recent
// failure, or the opening text if a stop came before the first try.
std::expected<Viver::BloomImage, std::string> Viver::attempt(const std::string& prompt, const std::string& tag, std::int64_t width,
    std::int64_t height, const std::optional<std::string>& referenceImageData, std::stop_token stop) const
{
    // One engine for every attempt of the call.
    auto engine = m_deps.engine ? m_deps.engine() : nullptr;
    std::string failure = "the drawing was stopped";
    for (int attempt = 1; attempt <= handAttempts; ++attempt) {
        // Checked before each try. The engine gets no stop token, so a request already under way
        // is waited for.
        if (stop.stop_requested())
            return std::unexpected(failure);
        std::expected<imagegen::ImageGenResult, std::string> answer = std::unexpected("no picture engine");
        if (engine)
            answer = engine->generate({ .prompt = prompt,
                .referenceImageData = referenceImageData,
                .width = width,
                .height = height,
                .steps = handSteps,
                .backend = imagegen::ImageGenBackend::automatic });
        // A picture without a saved record counts as a failure, because uuid and path come from
        // that record and the later steps read the file by its path.
        if (answer && answer->savedRecord) {
            const auto backend = std::string(imagegen::rawValue(answer->backend));
            log(fmt::format("{} \u2713 attempt={} backend={}", tag, attempt, backend));
            return BloomImage { .imageUUID = answer->savedRecord->uuid,
                .filePath = answer->savedRecord->filePath,
                .width = answer->width,
                .height = answer->height,
                .backend = backend };
        }
        failure = answer ? "the picture was not kept" : answer.error();
        log(fmt::format("{} \u2717 attempt={} \u2014 no picture: {}", tag, attempt, failure));
        // A service that failed is not asked again for this call; with no
        // other left, neither is the drawing tried again.
        if (engine && engine->everyServiceFailing())
            return std::unexpected(failure);
        // Waits 2 seconds after the first failure, 4 after the second and so on, with no wait
        // after the last try. The token goes along to the pause.
        if (attempt < handAttempts)
            pause(std::chrono::seconds(2 * attempt), stop);
    }
    return std::unexpected(failure);
}

// Draws one square figure and then adds what attempt does not know. drawBloom sorts by these
// fields, and the page and the JSON list read them.
std::expected<Viver::BloomImage, std::string> Viver::hand(std::int64_t dancerIndex, const DancerSubject& dancer, const Soul& soul,
    std::int64_t variant, const std::optional<std::string>& referenceImageData, std::stop_token stop) const
{
    auto tag = fmt::format("[Viver] {}/{}/v{}", dancer.label, soul.name, variant + 1);
    auto image = attempt(figurePrompt(dancer, soul, variant), tag, figureSide, figureSide, referenceImageData, std::move(stop));
    if (!image)
        return image;
    image->dancerIndex = dancerIndex;
    image->dancerLabel = dancer.label;
    image->soulName = soul.name;
    image->variant = variant;
    return image;
}

// Like hand, but for a wide sheet holding all the poses. No single dancer applies, so index and
// label are fixed values.
std::expected<Viver::BloomImage, std::string> Viver::triptychHand(const Soul& soul, std::int64_t variant,
    const std::vector<DancerSubject>& dancers, const std::optional<std::string>& referenceImageData, std::stop_token stop) const
{
    auto tag = fmt::format("[Viver/triptych] {}/v{}", soul.name, variant + 1);
    auto image = attempt(sheetPrompt(soul, variant, dancers), tag, sheetWidth, sheetHeight, referenceImageData, std::move(stop));
    if (!image)
        return image;
    image->dancerIndex = 0;
    image->dancerLabel = "triptych";
    image->soulName = soul.name;
    image->variant = variant;
    return image;
}

// Results arrive in the order they finish, so callers have to sort them. `lastFailure` is
// whichever failure was stored last and can be set although other drawings succeeded.
Viver::Batch Viver::runHands(std::size_t count, int maxConcurrent, const std::function<std::expected<BloomImage, std::string>(std::size_t)>& hand)
{
    std::mutex mutex;
    Batch batch;
    runWindowed(count, maxConcurrent, [&](std::size_t index) {
        // Drawing happens outside the lock; holding it here would make the threads draw one at a
        // time.
        auto image = hand(index);
        std::lock_guard lock(mutex);
        if (image)
            batch.made.push_back(std::move(*image));
        else
            batch.lastFailure = std::move(image.error());
    });
    return batch;
}

Viver::Batch Viver::drawBloom(const std::vector<DancerSubject>& dancers, const std::vector<Soul>& viver, std::int64_t variants,
    const std::optional<std::string>& referenceImageData, int maxConcurrent, std::stop_token stop) const
{
    // Points into the caller's lists instead of copying them, which holds because runHands does
    // not return before all items are done.
    struct Work {
        std::int64_t di;
        const DancerSubject* dancer;
        const Soul* soul;
        std::int64_t v;
    };
    std::vector<Work> work;
    const auto count = clampedVariants(variants);
    for (std::size_t di = 0; di < dancers.size(); ++di)
        for (const auto& soul : viver)
            for (std::int64_t v = 0; v < count; ++v)
                work.push_back({ static_cast<std::int64_t>(di), &dancers[di], &soul, v });

    auto batch = runHands(work.size(), maxConcurrent, [&](std::size_t index) {
        const auto& item = work[index];
        return hand(item.di, *item.dancer, *item.soul, item.v, referenceImageData, stop);
    });
    // Puts the finished pictures into the same order however the threads ran. Souls sort by name,
    // not by their place in the roster, and variants ascend within a soul.
    std::ranges::stable_sort(batch.made, [](const BloomImage& a, const BloomImage& b) {
        return std::tie(a.dancerIndex, a.soulName, a.variant) < std::tie(b.dancerIndex, b.soulName, b.variant);
    });
    return batch;
}

// Gives the pictures alone and drops the failure text, so an empty list is the one sign that
// nothing was drawn.
std::vector<Viver::BloomImage> Viver::bloomDrawings(const std::vector<DancerSubject>& dancers, const std::vector<Soul>& viver,
    std::int64_t variants, const std::optional<std::string>& referenceImageData, int maxConcurrent, std::stop_token stop) const
{
    return drawBloom(dancers, viver, variants, referenceImageData, maxConcurrent, std::move(stop)).made;
}

// Works like drawBloom without the dancer level: every item gets the whole dancer list, so three
// souls and two variants make six sheets.
Viver::Batch Viver::drawTriptychs(const std::vector<Soul>& viver, std::int64_t variants, const std::vector<DancerSubject>& dancers,
    const std::optional<std::string>& referenceImageData, int maxConcurrent, std::stop_token stop) const
{
    struct Work {
        const Soul* soul;
        std::int64_t v;
    };
    std::vector<Work> work;
    const auto count = clampedVariants(variants);
    for (const auto& soul : viver)
        for (std::int64_t v = 0; v < count; ++v)
            work.push_back({ &soul, v });

    auto batch = runHands(work.size(), maxConcurrent,
        [&](std::size_t index) { return triptychHand(*work[index].soul, work[index].v, dancers, referenceImageData, stop); });
    // The dancer index is left out of the key because it is 0 on all sheets.
    std::ranges::stable_sort(
        batch.made, [](const BloomImage& a, const BloomImage& b) { return std::tie(a.soulName, a.variant) < std::tie(b.soulName, b.variant); });
    return batch;
}

std::vector<Viver::BloomImage> Viver::bloomTriptychs(const std::vector<Soul>& viver, std::int64_t variants,
    const std::vector<DancerSubject>& dancers, const std::optional<std::string>& referenceImageData, int maxConcurrent,
    std::stop_token stop) const
{
    return drawTriptychs(viver, variants, dancers, referenceImageData, maxConcurrent, std::move(stop)).made;
}

} // namespace kiv::art
