/*
 * Finds, installs and signs in to the Claude Code command line tool, one phase at a time. Slow
 * work runs in background jobs that return an outcome; the main queue applies it, so phase, path
 * and failure change there. A sign-in counts as proven when a short test prompt is answered with
 * OK, and the proven path is kept in the session to spare later checks. After a login opens in the
 * terminal, a watcher repeats that prompt at intervals until it succeeds, is cancelled or runs out
 * of checks.
 */
#include "KivSettingsCore/ClaudeCodeInstaller.h"

#include "KivText/Text.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>

namespace kiv::settings {

namespace {

// Takes an unsigned byte because `std::ispunct` is undefined for negative values, which a plain
// `char` can hold in UTF-8 text.
bool isPunctuation(unsigned char byte) { return std::ispunct(byte) != 0; }

// npm's codes for a registry it could not reach.
constexpr std::array<std::string_view, 6> kOfflineCodes { "EAI_AGAIN", "ENOTFOUND", "ECONNREFUSED", "ECONNRESET", "ETIMEDOUT", "ENETUNREACH" };

// The end of npm's output, from a word's start.
std::string outputTail(const std::string& out)
{
    auto tail = text::characterSuffix(out, ClaudeCodeInstaller::kFailureTailCharacters);
    // Equal sizes mean nothing was cut, so the first word is whole and stays.
    if (tail.size() == out.size())
        return tail;
    // Drops what may be half a word: a tail cut to "work error" becomes "error". A tail without a
    // space or newline is kept as it is.
    const auto wordStart = tail.find_first_of(" \n");
    return wordStart == std::string::npos ? tail : tail.substr(wordStart + 1);
}

// Why the install failed and what to do: a registry out of reach says so
// and asks for the network; anything else gives npm's own last words.
std::string installFailure(const std::string& out)
{
    // The order of the list decides, not the order in the output: text holding both ETIMEDOUT and
    // ENOTFOUND is reported as ENOTFOUND.
    for (auto code : kOfflineCodes)
        if (out.find(code) != std::string::npos)
            return fmt::format("Install didn't complete: npm could not reach its registry ({}). The install needs the network: connect "
                               "to the internet, then press Install again.",
                code);
    return std::string(ClaudeCodeInstaller::kInstallFailedPrefix) + outputTail(out);
}

} // namespace

// The object must live in a `shared_ptr`, since `start` and `verifyLogin` call `shared_from_this`,
// which throws without one.
std::shared_ptr<ClaudeCodeInstaller> ClaudeCodeInstaller::create(Services services)
{
    return std::shared_ptr<ClaudeCodeInstaller>(new ClaudeCodeInstaller(std::move(services)));
}

ClaudeCodeInstaller::ClaudeCodeInstaller(Services services)
    : m_services(std::move(services))
{
}

bool ClaudeCodeInstaller::signedIn(const ClaudeCodeShell::Result& result)
{
    if (result.exitCode != 0)
        return false;
    auto reply = text::caseFolded(text::trimmedWhitespace(result.standardOutput));
    if (!reply.starts_with("ok"))
        return false;
    // Allows only punctuation after "ok": "OK" and " Ok.\n" pass, while "Okay" and "OK, but" fail.
    return std::all_of(reply.begin() + 2, reply.end(), [](char byte) { return isPunctuation(static_cast<unsigned char>(byte)); });
}

std::vector<std::string> ClaudeCodeInstaller::testPrompt(const std::string& path)
{
    return { path, "-p", "reply with: OK", "--output-format", "text" };
}

void ClaudeCodeInstaller::refresh(Check check)
{
    // Forgetting the path before it is copied below makes a retry run the test prompt even for a
    // path confirmed earlier.
    if (check == Check::retry)
        m_services.session->readyPath.reset();
    auto confirmed = m_services.session->readyPath;
    set(Phase::checking);
    start([lookups = m_services.lookups, confirmed](std::stop_token stop) {
        auto path = lookups.findClaude(ClaudeCodeLookups::Freshness::fresh);
        if (!path)
            return Outcome { .phase = Phase::notInstalled };
        // Skips the prompt only when the tool found now is the one confirmed before; an empty
        // `confirmed` or a tool at another path is tested.
        if (confirmed == path)
            return Outcome { .phase = Phase::ready, .path = path };
        auto ok = signedIn(ClaudeCodeShell::run(testPrompt(*path), kTestPromptLimit, stop));
        return Outcome { .phase = ok ? Phase::ready : Phase::needsLogin, .path = path };
    });
}

void ClaudeCodeInstaller::install()
{
    set(Phase::installing);
    start([lookups = m_services.lookups](std::stop_token stop) {
        // Without npm nothing is run, and `keepPath` leaves any path found earlier in place.
        auto npm = lookups.findProgram("npm");
        if (!npm)
            return Outcome { .phase = Phase::failed, .failure = std::string(kNoNpmMessage), .keepPath = true };
        // No sudo: a global prefix the user cannot write fails here, with npm's own words.
        // npm's own retries wait about two minutes before it says the registry
        // is out of reach; one short retry tells a machine with no network
        // within seconds and costs a working one nothing.
        auto installed = ClaudeCodeShell::run(
            { *npm, "i", "-g", std::string(kInstallPackage), "--fetch-retries=1", "--fetch-retry-mintimeout=2000", "--fetch-retry-maxtimeout=5000" },
            kInstallLimit, stop);
        // Looks again from scratch, since the install may just have put the tool there. A zero
        // exit code is not enough: if the tool cannot be found, the install counts as failed.
        auto path = lookups.findClaude(ClaudeCodeLookups::Freshness::fresh);
        if (installed.exitCode != 0 || !path)
            return Outcome { .phase = Phase::failed,
                .failure = installFailure(installed.out),
                .keepPath = true };
        auto ok = signedIn(ClaudeCodeShell::run(testPrompt(*path), kTestPromptLimit, stop));
        return Outcome { .phase = ok ? Phase::ready : Phase::needsLogin, .path = path };
    });
}

void ClaudeCodeInstaller::beginLogin()
{
    // The login runs the tool itself, so without a path this does nothing and the phase stays.
    if (!m_resolvedPath)
        return;
    set(Phase::loggingIn);
    if (m_services.openInTerminal)
        m_services.openInTerminal({ *m_resolvedPath, "setup-token" });
    startWatching(*m_resolvedPath);
}

void ClaudeCodeInstaller::verifyLogin()
{
    if (!m_resolvedPath)
        return;
    auto self = shared_from_this();
    m_services.lookups.runInBackground([self, path = *m_resolvedPath](std::stop_token stop) {
        bool ok = signedIn(ClaudeCodeShell::run(testPrompt(path), kTestPromptLimit, stop));
        self->m_services.mainQueue.post([self, ok] {
            // A failed check changes neither phase nor watcher, so a login still in progress goes
            // on being watched.
            if (!ok)
                return;
            self->cancel();
            self->set(Phase::ready);
        });
    });
}

void ClaudeCodeInstaller::cancel()
{
    // A cancelled timer cannot recall a check already running. The new number makes its result
    // stale: a check started under 3 finds 4 and is dropped. Jobs begun by `start` are not
    // affected.
    ++m_watchGeneration;
    m_watchSleep.cancel();
}

void ClaudeCodeInstaller::start(std::function<Outcome(std::stop_token)> job)
{
    // The strong reference keeps the installer alive until the outcome is applied; the jobs work
    // on captured copies and leave the members to the main queue.
    auto self = shared_from_this();
    m_services.lookups.runInBackground([self, job = std::move(job)](std::stop_token stop) {
        auto outcome = job(stop);
        self->m_services.mainQueue.post([self, outcome = std::move(outcome)] { self->apply(outcome); });
    });
}

void ClaudeCodeInstaller::apply(const Outcome& outcome)
{
    // The path is set before the phase because `set` records it in the session on ready. An
    // outcome without `keepPath` and without a path clears the old one.
    if (!outcome.keepPath)
        m_resolvedPath = outcome.path;
    set(outcome.phase, outcome.failure);
}

void ClaudeCodeInstaller::set(Phase phase, std::string failure)
{
    m_phase = phase;
    m_failure = std::move(failure);
    if (phase == Phase::ready && m_resolvedPath)
        m_services.session->readyPath = m_resolvedPath;
    // Called last, so a listener that reads phase or failure sees the new values.
    if (m_onChange)
        m_onChange();
}

void ClaudeCodeInstaller::startWatching(const std::string& path)
{
    // Must come before the generation is read: it ends any earlier watch and gives this one a
    // fresh number.
    cancel();
    scheduleWatch(m_watchGeneration, path, 0);
}

void ClaudeCodeInstaller::scheduleWatch(std::uint64_t generation, std::string path, int done)
{
    // `done` counts finished checks from 0, so exactly `kWatchChecks` of them run; after that the
    // watch ends without changing the phase.
    if (done >= kWatchChecks)
        return;
    // A waiting timer holds only a weak reference, so it does not keep an abandoned installer
    // alive.
    std::weak_ptr<ClaudeCodeInstaller> weak = weak_from_this();
    m_watchSleep = m_services.scheduler.schedule(kWatchInterval, [weak, generation, path, done] {
        auto self = weak.lock();
        if (!self || self->m_watchGeneration != generation)
            return;
        // The watcher holds the installer while a check runs, as the sheet may have gone.
        self->m_services.lookups.runInBackground([self, generation, path, done](std::stop_token stop) {
            bool ok = signedIn(ClaudeCodeShell::run(testPrompt(path), kTestPromptLimit, stop));
            self->m_services.mainQueue.post([self, generation, path, done, ok] {
                // Checked a second time because a cancel or a new login may have come while the
                // prompt ran.
                if (self->m_watchGeneration != generation)
                    return;
                if (ok) {
                    self->cancel();
                    self->set(Phase::ready);
                    return;
                }
                // The next wait starts only after this result, so the checks of one watch do not
                // overlap.
                self->scheduleWatch(generation, path, done + 1);
            });
        });
    });
}

} // namespace kiv::settings
