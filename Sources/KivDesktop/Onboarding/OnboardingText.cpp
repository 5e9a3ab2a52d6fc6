/*
 * Builds the texts the onboarding shows: status lines, install rows and introduction cards. The
 * numbers of the progress lines pass through wholePercent and formatBytesShort, so they are cut
 * and rounded alike everywhere. The cards are written with the Mac wording and go through
 * withPlatformText before introCard hands them out.
 */
#include "KivOnboarding/OnboardingText.h"

#include "KivBrain/Agents/LeadAgentName.h"

#include "KivText/Substitution.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include <utility>

namespace kiv::onboarding {

namespace {

using Step = OnboardingState::Step;

constexpr double kBytesPerMegabyte = 1024.0 * 1024.0;
constexpr double kMegabytesPerGigabyte = 1024.0;

// A fraction as a whole percentage, cut; one that is not a number, or out
// of range, is shown within 0 to 100.
int wholePercent(double fraction)
{
    // The check must come before the cast, since converting a NaN to int is undefined. Infinity
    // gives 0 here, not 100.
    if (!std::isfinite(fraction) || fraction <= 0)
        return 0;
    // Cutting keeps 100% for a fraction that has reached 1: 0.999 gives 99, and 1.2 is first
    // lowered to 1.0 and gives 100.
    return static_cast<int>(std::min(fraction, 1.0) * 100);
}

// Each pair holds the Mac wording and what replaces it. The array's size is spelled out, so a new
// pair needs a larger number there too.
const std::array<std::pair<std::string_view, std::string_view>, 1> kPlatformWords { {
    { "your Mac", "your computer" }, // apple-word: the words this table replaces
} };

// The agent's name is taken from leadName in both the title and the body, so the two cannot drift
// apart.
IntroCard explainer()
{
    return { .title = "A few things to know.",
        .subtitle = std::nullopt,
        .button = "Got it",
        .beats = { {
            { "person.crop.circle.fill.badge.checkmark", std::string(brain::builtinagents::leadName) + " is your default agent.",
                "There are others — you'll meet them as you go. Each one has their own voice and their own way of working. "
                    + std::string(brain::builtinagents::leadName) + " answers your chats; the Agents app shows the others and what each one does." },
            { "shippingbox.fill", "Mods are mini-apps inside Kiv.",
                "You don't have to find them — you can build them. Just describe what you want and Kiv writes the code. Share with anyone, "
                "free." },
            { "key.fill", "Cloud is optional.",
                "Kiv runs free on your hardware. If you'd rather use a cloud model, paste a provider key in the Models app under Cloud API "
                "Keys, now or any time later; without one, everything stays on your hardware." },
        } } };
}

// The beats fill an array of exactly three: a fourth would not compile, while a missing one would
// compile and leave an entry of empty strings.
IntroCard workbenchIntro()
{
    return { .title = "The Workbench.",
        .subtitle = "The strip at the bottom is your way in.",
        .button = "Continue",
        .beats = { {
            { "rectangle.bottomthird.inset.filled", "Type, talk, or drop anything in.",
                "The message row at the bottom of the screen is always available. Type a question, click the mic to talk, or drag a file "
                "in. Your agent reads it and responds." },
            { "rectangle.expand.vertical", "Pull it open to see history.",
                "Grab the small handle above the message row and drag up — the chat history opens. Drag down to close it. Whatever's "
                "behind stays visible." },
            { "bolt.fill", "The bolt is Zuraziru, the coding agent.",
                "Toggle it on to hand your prompts to a coding-agent program on your computer (such as Claude Code, once it is installed) that "
                "can edit files and build mods. Off keeps everything on the fast local model." },
        } } };
}

IntroCard dockIntro()
{
    return { .title = "The Dock.",
        .subtitle = "Your mods live here.",
        .button = "Continue",
        .beats = { {
            { "square.grid.2x2.fill", "Click the grid icon to see every mod.",
                "The square at the far left of the Workbench opens Modules. Every mod you've installed shows up there as a tile; "
                "click one to open it." },
            { "rectangle.dock", "Pin your most-used mods to the bar.",
                "Right-click an empty slot in the Workbench bar to assign a built-in action or any installed mod. One-click access to "
                "anything you keep coming back to." },
            { "shippingbox.fill", "The Vir Urodo is where you find more.",
                "Browse mods built by Kiv's makers and the community. Install with one click. Build your own with Vaz Evuvi, the module "
                "maker — describe what you want, Kiv writes the code." },
        } } };
}

// Works on its own copy of the card. Icons are symbol names and must stay as they are; the
// button's label is passed on unchanged too, so machine wording put there would not be replaced.
IntroCard withPlatformText(IntroCard card)
{
    card.title = platformText(card.title);
    if (card.subtitle)
        card.subtitle = platformText(*card.subtitle);
    for (auto& beat : card.beats) {
        beat.title = platformText(beat.title);
        beat.body = platformText(beat.body);
    }
    return card;
}

} // namespace

std::string platformText(std::string_view macText)
{
    std::string text(macText);
    // Each pair works on the result of the one before it, so the order of the table would matter
    // if one replacement contained another pair's wording.
    for (const auto& [mac, here] : kPlatformWords)
        text = text::replacingEvery(text, mac, here);
    return text;
}

std::string legalTermsURL()
{
    return fmt::format("https://{}/legal#terms", KIV_LEGAL_HOST);
}

std::string legalPrivacyURL()
{
    return fmt::format("https://{}/legal#privacy", KIV_LEGAL_HOST);
}

// Units are binary: 1610612736 bytes are 1536 MB, which is 1024 or more and so reads "1.5 GB".
// Megabytes carry no decimals, and 0 bytes read "0 MB".
std::string formatBytesShort(std::int64_t bytes)
{
    double megabytes = static_cast<double>(bytes) / kBytesPerMegabyte;
    // The unit is chosen before rounding, so a count just under the limit, such as 1023.7 MB,
    // reads "1024 MB".
    if (megabytes < kMegabytesPerGigabyte)
        return fmt::format("{:.0f} MB", megabytes);
    return fmt::format("{:.1f} GB", megabytes / kMegabytesPerGigabyte);
}

std::string downloadProgressLine(double progress, std::int64_t received, std::int64_t total)
{
    return fmt::format("{}% · {} / {}", wholePercent(progress), formatBytesShort(received), formatBytesShort(total));
}

// Despite its name, `percent` is a fraction from 0 to 1: 0.5 reads "50%", while 50 would be
// lowered to 1 and read "100%".
std::string pullPercentLine(double percent, std::string_view status)
{
    return fmt::format("{}% · {}", wholePercent(percent), status.empty() ? std::string_view("fetching") : status);
}

std::string ambientStatusText(const SetupBrainDownloader::Status& status)
{
    using Phase = SetupBrainDownloader::Phase;
    switch (status.phase) {
    case Phase::idle:
        return "Queued";
    case Phase::downloading:
        // Without a length there is nothing to divide by; this also keeps a zero total out of the
        // division below.
        if (status.totalBytes < 1)
            return std::string(kReachingMaker);
        // Both counts are made double first, as an integer division would give 0 until the
        // download is complete.
        return downloadProgressLine(static_cast<double>(status.bytesReceived) / static_cast<double>(status.totalBytes), status.bytesReceived,
            status.totalBytes);
    case Phase::verifying:
        return "Verifying…";
    case Phase::done:
        return "Ready.";
    case Phase::failed:
        return "Failed — see concierge";
    }
    // The switch has no default, which lets a compiler warn when a phase is added without a text;
    // a value outside the named phases gives an empty string.
    return {};
}

std::string pullFailedText(std::string_view message)
{
    return fmt::format("Model download failed — {}. Retry in the Models app.", message);
}

InstallStepRow installStepRow(const OllamaInstaller::InstallState& state)
{
    using Phase = OllamaInstaller::Phase;
    switch (state.phase) {
    case Phase::checking:
        return { "Checking your system…", std::nullopt };
    // Finding the engine already there and having just set it up look the same to the user, with a
    // full bar.
    case Phase::alreadyInstalled:
    case Phase::ready:
        return { "Local AI is ready.", 1.0 };
    case Phase::downloading:
        // The installer's fraction is handed on as it stands, without the limits wholePercent
        // applies.
        return { "Downloading the engine…", state.progress };
    case Phase::unzipping:
        return { "Unpacking…", std::nullopt };
    case Phase::launching:
        return { "Starting it up…", std::nullopt };
    case Phase::waitingForDaemon:
        return { "Almost there…", std::nullopt };
    case Phase::failed:
        return { "Something went wrong.", std::nullopt };
    }
    return {};
}

std::optional<IntroCard> introCard(Step step)
{
    switch (step) {
    case Step::explainer:
        return withPlatformText(explainer());
    case Step::workbenchIntro:
        return withPlatformText(workbenchIntro());
    case Step::dockIntro:
        return withPlatformText(dockIntro());
    // The steps without a card share this branch, so a newly added step has none until it gets a
    // case of its own.
    default:
        return std::nullopt;
    }
}

} // namespace kiv::onboarding
