/*
 * Finds wrangler, runs it as a child process and turns its printed text into results the callers
 * can act on. A call locates the program first, then runs it with an environment built for its
 * kind, and reads exit status, timeout and output from one private result. Deploying adds a step
 * before the run: the project is copied into a temporary folder, which lives until the run is over
 * and is then removed. The sign-in token comes from wrangler's own config files, with a command
 * run used to renew it. Failures come back as error messages, empty optionals or false.
 */
#include "KivWebDesigner/Publish/WebPublishService.h"

#include "KivWebDesigner/Gallery/InjectedBlock.h"

#include "KivBase/Files.h"
#include "KivBase/Time.h"
#include "KivProcess/ChildProcess.h"
#include "KivText/Regex.h"
#include "KivText/Split.h"
#include "KivText/Substitution.h"
#include "KivText/Text.h"
#include "KivProcess/Executable.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace kiv::webdesigner {

namespace fs = std::filesystem;

namespace {

// Counted in lines, not bytes: the tails of standard output and standard error a result carries
// back.
constexpr std::size_t kCommandTail = 30;
constexpr std::size_t kDeployTail = 20;
constexpr std::size_t kMaxStagedFileBytes = 512 * 1024 * 1024;
constexpr std::size_t kMaxConfigBytes = 64 * 1024;
// A token with less than this left counts as due for renewal, so it does not run out between being
// read and being used.
constexpr std::chrono::seconds kRefreshMargin { 60 };
constexpr std::string_view kSlugAlphabet = "abcdefghijklmnopqrstuvwxyz0123456789-";
// Tried in this order before the search path, so a wrangler here wins over one found through PATH.
constexpr std::array<std::string_view, 2> kFixedLocations { "/opt/homebrew/bin/wrangler", "/usr/local/bin/wrangler" };

// All or nothing: one invalid byte drops the whole text, so code further on can rely on valid
// UTF-8 but must expect an empty output even after a successful run.
std::string utf8OrEmpty(std::string text)
{
    return text::isValidUtf8(text) ? text : std::string();
}

// Removes terminal sequences made of ESC, "[", digits or semicolons and one closing letter:
// "\x1b[32mok\x1b[0m" becomes "ok". If the pattern does not compile, the text comes back
// unchanged.
std::string withoutEscapes(std::string_view text)
{
    auto regex = text::Regex::compile("\x1b\\[[0-9;]*[a-zA-Z]", text::RegexCase::sensitive);
    if (!regex)
        return std::string(text);
    return regex->replaceAll(text, "").text;
}

// A folder of its own for one deploy, removed with everything in it.
struct StagingFolder {
    std::string path;
    ~StagingFolder()
    {
        if (!path.empty()) {
            // The error_code overload keeps a failed removal from throwing out of the destructor;
            // what could not be removed is left behind.
            std::error_code error;
            fs::remove_all(path, error);
        }
    }
};

std::optional<std::string> makeStagingFolder()
{
    auto pattern = (fs::temp_directory_path() / "kiv-publish-XXXXXX").string();
    // mkdtemp creates the folder, open to the current user only, and writes the chosen name over
    // the X's in this same buffer, so `pattern` holds the real path afterwards.
    if (::mkdtemp(pattern.data()) == nullptr)
        return std::nullopt;
    return pattern;
}

// Looks at each component, not only the last, so "blog/.cache/a.css" is hidden although its file
// name is not. The path must be relative to the copied root, or a dotted folder above the project
// would hide everything.
bool isHidden(const fs::path& relative)
{
    for (const auto& part : relative)
        if (part.string().starts_with('.'))
            return true;
    return false;
}

// Regular files only, reached without a link; the preview's blocks leave
// every page.
bool copyTree(const fs::path& from, const fs::path& to, const std::function<bool(const fs::path&)>& skip)
{
    std::error_code error;
    fs::create_directories(to, error);
    for (auto it = fs::recursive_directory_iterator(from, error); !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        const auto relative = it->path().lexically_relative(from);
        if (it->is_symlink(error) || isHidden(relative) || skip(relative)) {
            // A folder left out is not entered either, which saves walking something like a large
            // .git only to reject each entry in it.
            if (it->is_directory(error) && !it->is_symlink(error))
                it.disable_recursion_pending();
            continue;
        }
        const auto target = to / relative;
        if (it->is_directory(error)) {
            fs::create_directories(target, error);
            continue;
        }
        // The whole file is held in memory, since pages are rewritten before they are written out.
        // A read or write that fails ends the copy with false, so the caller does not deploy a
        // site with that file missing.
        auto bytes = base::readRegularFileNoFollow(it->path().string(), kMaxStagedFileBytes);
        if (!bytes)
            return false;
        // Lowercased so that "INDEX.HTML" is cleaned like "index.html"; other files are copied
        // byte for byte.
        const auto ext = text::asciiLowercased(relative.extension().string());
        if (ext == ".html" || ext == ".htm")
            *bytes = removeAllInjectedBlocks(*bytes);
        if (!base::writeFileAtomically(target.string(), *bytes))
            return false;
    }
    return !error;
}

} // namespace

// The raw outcome of one run, before a caller judges it. When `launchError` is set the program did
// not run, and the status stays -1 with both outputs empty.
struct WebPublishService::Ran {
    std::optional<std::string> launchError;
    int status { -1 };
    bool timedOut { false };
    std::string out;
    std::string err;
};

WebPublishService::WebPublishService(PublishSetup setup)
    : m_setup(std::move(setup))
    , m_accounts(std::make_shared<AccountCache>())
{
    // Fills in the system clock when the setup brings none, so later code calls `now` without
    // checking it.
    if (!m_setup.now)
        m_setup.now = [] { return std::chrono::system_clock::now(); };
}

std::optional<std::string> PagesProjectInfo::primaryDomain(std::string_view pagesDomain) const
{
    if (domains.empty())
        return std::nullopt;
    // The leading dot makes the match fall on a label boundary. With "pages.dev", the list
    // "my-site.pages.dev, example.com" gives "example.com", while "mypages.dev" counts as a custom
    // domain.
    const auto suffix = "." + std::string(pagesDomain);
    for (const auto& domain : domains)
        if (!domain.ends_with(suffix))
            return domain;
    return domains.front();
}

// The program's PATH with the folders npm and Homebrew install into; a
// command run also turns wrangler's colours off so its table parses, while
// a deploy keeps the environment as it is apart from that PATH.
std::map<std::string, std::string> WebPublishService::environmentFor(RunKind kind) const
{
    std::map<std::string, std::string> overrides;
    const auto& home = m_setup.homeDirectory;
    const auto found = m_setup.environment.find("PATH");
    const auto path = found != m_setup.environment.end() ? found->second : std::string();
    // A command run gets the extra folders even when PATH is empty or unset; a deploy gets them
    // only when there is a PATH to extend. Without a home folder neither is extended.
    const bool extend = !home.empty() && (kind == RunKind::command || !path.empty());
    if (extend)
        overrides["PATH"] = path + ":/opt/homebrew/bin:/usr/local/bin:" + home + "/.local/bin:" + home + "/.npm-global/bin";
    else if (found != m_setup.environment.end())
        overrides["PATH"] = path;
    // An empty component would put the working folder on the search path.
    if (auto searchPath = overrides.find("PATH"); searchPath != overrides.end()) {
        // Rebuilds the list without empty parts: "/a::/b" becomes "/a:/b". This also removes the
        // leading colon left when an empty PATH was extended above.
        std::string kept;
        for (auto folder : text::split(searchPath->second, ':', text::EmptyPieces::drop))
            kept += kept.empty() ? std::string(folder) : ":" + std::string(folder);
        searchPath->second = std::move(kept);
    }
    if (kind == RunKind::command) {
        overrides["NO_COLOR"] = "1";
        overrides["FORCE_COLOR"] = "0";
    }
    return overrides;
}

std::optional<std::string> WebPublishService::locateWrangler() const
{
    for (auto location : kFixedLocations)
        if (process::isExecutableFile(std::string(location)))
            return std::string(location);
    // What `which` would find on the program's search path, and then in the
    // folders npm installs into.
    auto environment = environmentFor(RunKind::command);
    const auto path = environment.contains("PATH") ? environment["PATH"] : std::string();
    for (auto folder : text::split(path, ':')) {
        if (folder.empty())
            continue;
        const auto candidate = std::string(folder) + "/wrangler";
        if (process::isExecutableFile(candidate))
            return candidate;
    }
    return std::nullopt;
}

WebPublishService::Ran WebPublishService::run(const std::string& program, const std::vector<std::string>& arguments,
    const std::optional<std::string>& workingDirectory, std::chrono::milliseconds timeout, RunKind kind) const
{
    Ran result;
    // Extend lays the overrides over the inherited environment, so variables not named there still
    // reach wrangler. The null input means a prompt gets end of file instead of waiting for an
    // answer.
    auto ran = process::run({ .program = program,
                                .arguments = arguments,
                                .workingDirectory = workingDirectory,
                                .environmentMode = process::EnvironmentMode::Extend,
                                .environment = environmentFor(kind),
                                .input = process::InputMode::Null },
        { .timeout = timeout });
    if (!ran) {
        // A start failure is kept apart from a non-zero exit, so callers test `launchError` before
        // they look at the status.
        result.launchError = "failed to launch wrangler: " + ran.error().message;
        return result;
    }
    result.status = ran->status.code;
    result.timedOut = ran->timedOut;
    result.out = utf8OrEmpty(std::move(ran->standardOutput));
    result.err = utf8OrEmpty(std::move(ran->standardError));
    return result;
}

WranglerCommandResult WebPublishService::runWrangler(const std::vector<std::string>& arguments) const
{
    auto tool = locateWrangler();
    if (!tool)
        return { .ok = false, .errorMessage = std::string(kNotFound) };
    auto ran = run(*tool, arguments, std::nullopt, kCommandTimeout, RunKind::command);
    if (ran.launchError)
        return { .ok = false, .errorMessage = ran.launchError };
    // Success needs both an exit status of 0 and no timeout. The timeout is tested first for the
    // message too, because the status of a stopped process says nothing useful.
    WranglerCommandResult result { .ok = !ran.timedOut && ran.status == 0, .stdoutTail = tail(ran.out, kCommandTail), .stderrTail = tail(ran.err, kCommandTail) };
    if (ran.timedOut)
        result.errorMessage = fmt::format("wrangler did not finish within {} seconds and was stopped.", kCommandTimeout.count());
    else if (!result.ok)
        result.errorMessage = fmt::format("wrangler exited with status {}. {}", ran.status, tail(ran.err, kErrorTailLines));
    return result;
}

// Unlike `runWrangler`, this gives no verdict and cuts nothing: the caller checks `launchError`,
// `timedOut` and `status` itself. Colours are not switched off here, so the output can hold escape
// sequences.
WranglerRun WebPublishService::runWranglerIn(const std::string& folder, const std::vector<std::string>& arguments, std::chrono::milliseconds limit) const
{
    auto tool = locateWrangler();
    if (!tool)
        return { .launchError = std::string(kNotFoundForDeploy) };
    auto ran = run(*tool, arguments, folder, limit, RunKind::deploy);
    return { .launchError = std::move(ran.launchError), .status = ran.status, .timedOut = ran.timedOut, .output = std::move(ran.out), .errorOutput = std::move(ran.err) };
}

ListProjectsResult WebPublishService::listPagesProjects() const
{
    auto tool = locateWrangler();
    if (!tool)
        return { .errorMessage = std::string(kNotFound) };
    // Runs the tool directly because `runWrangler` keeps only the last 30 lines, and a longer
    // table would lose its first projects. An empty list without an error message means no project
    // row was found.
    auto ran = run(*tool, { "pages", "project", "list" }, std::nullopt, kCommandTimeout, RunKind::command);
    if (ran.launchError)
        return { .errorMessage = ran.launchError };
    if (ran.timedOut || ran.status != 0)
        return { .errorMessage = fmt::format("wrangler exited with status {}. {}", ran.status, tail(ran.err, kErrorTailLines)) };
    return { .projects = parsePagesProjectList(ran.out) };
}

WranglerCommandResult WebPublishService::createPagesProject(std::string_view name) const
{
    // The name is passed as a bare argument, and the slug rule refuses a leading "-", so it cannot
    // be taken for an option.
    if (!isValidProjectSlug(name))
        return { .ok = false, .errorMessage = "invalid Pages project name: " + std::string(name) };
    // The production branch has to match the branch the publish flow deploys to, "main"; Pages
    // treats a deploy to another branch as a preview.
    return runWrangler({ "pages", "project", "create", std::string(name), "--production-branch=main" });
}

DeployResult WebPublishService::deployToCloudflare(const std::string& projectDir, std::string_view pagesProjectName, std::string_view branch) const
{
    // Name, branch and tool are checked before anything is copied, so a refused deploy leaves no
    // files and costs no staging time.
    if (!isValidProjectSlug(pagesProjectName))
        return { .ok = false, .errorMessage = "invalid Pages project name: " + std::string(pagesProjectName) };
    if (branch.empty() || branch.starts_with('-') || branch.find_first_of(" \t\n\r") != std::string_view::npos)
        return { .ok = false, .errorMessage = "invalid Pages branch: " + std::string(branch) };
    auto tool = locateWrangler();
    if (!tool)
        return { .ok = false, .errorMessage = std::string(kNotFoundForDeploy) };
    auto made = makeStagingFolder();
    if (!made)
        return { .ok = false, .errorMessage = "Could not make a staging folder for the deploy; check the free space in the temporary folder." };
    // Must stay in scope until wrangler has finished, since its destructor deletes the files being
    // uploaded. It also cleans up on each early return below.
    const StagingFolder staging { *made };
    const fs::path project(projectDir);
    std::error_code error;
    const bool staged = copyTree(project, fs::path(staging.path) / "site",
                            [](const fs::path& relative) {
                                // Compares the first component for functions but the whole path
                                // for the record: "functions/api.js" and "project.json" are left
                                // out, while "blog/functions/a.js" and "blog/project.json" are
                                // copied.
                                const auto first = relative.begin()->string();
                                return first == "functions" || relative == "project.json";
                            })
        && (!fs::is_directory(fs::symlink_status(project / "functions", error))
            || copyTree(project / "functions", fs::path(staging.path) / "functions", [](const fs::path&) { return false; }));
    if (!staged)
        return { .ok = false, .errorMessage = "Could not copy the project into the deploy's staging folder; check that its files are readable." };
    // "site" is relative to the staging folder, which is the working folder of the run. The
    // commit-dirty flag stops wrangler's warning about uncommitted changes.
    auto ran = run(*tool,
        { "pages", "deploy", "site", "--project-name=" + std::string(pagesProjectName), "--branch=" + std::string(branch), "--commit-dirty=true" },
        staging.path, kDeployTimeout, RunKind::deploy);
    if (ran.launchError)
        return { .ok = false, .errorMessage = ran.launchError };
    // The address is looked for in standard output first, then in standard error, and is filled in
    // even when the deploy failed; callers must check `ok` before using it.
    DeployResult result { .ok = !ran.timedOut && ran.status == 0,
        .deploymentURL = extractDeploymentURL(ran.out + "\n" + ran.err, m_setup.pagesDomain),
        .stdoutTail = tail(ran.out, kDeployTail),
        .stderrTail = tail(ran.err, kDeployTail) };
    if (ran.timedOut)
        result.errorMessage = fmt::format("wrangler did not finish within {} seconds and was stopped.", kDeployTimeout.count());
    else if (!result.ok)
        result.errorMessage = fmt::format("wrangler exited with status {}", ran.status);
    return result;
}

bool WebPublishService::deploymentIsGated(std::string_view deploymentURL) const
{
    auto session = m_setup.session;
    // The redirect itself is the answer wanted. If it were followed, the login page would come
    // back as a plain success and the 303 would be lost.
    session.redirects = net::RedirectPolicy::refuse;
    std::string url(deploymentURL);
    // Trailing slashes are cut so that exactly one is added for the request, and so the absolute
    // form of the location compares correctly below.
    while (url.ends_with('/'))
        url.pop_back();
    auto answer = net::safefetch::dataAllowingNonSuccess(url + "/", "GET", std::nullopt, {}, std::nullopt, 1024 * 1024, 30, 60, session);
    // Folds a failed fetch and a non-success reply into one error path. A normal page, which means
    // the site is open, has a body and so returns false.
    auto reply = answer ? std::move(*answer).body() : std::unexpected(net::NonSuccessAnswer {});
    if (reply || reply.error().statusCode != 303 || !reply.error().location)
        return false;
    const auto& location = *reply.error().location;
    return location.starts_with("/login.html") || location.starts_with(url + "/login.html");
}

std::vector<std::string> WebPublishService::configFiles() const
{
    // The order matters: the first file that holds a token is used. An XDG_CONFIG_HOME that is set
    // but empty counts as unset.
    const auto& home = m_setup.homeDirectory;
    auto config = m_setup.environment.contains("XDG_CONFIG_HOME") && !m_setup.environment.at("XDG_CONFIG_HOME").empty()
        ? m_setup.environment.at("XDG_CONFIG_HOME")
        : home + "/.config";
    return { home + "/.wrangler/config/default.toml", config + "/.wrangler/config/default.toml" };
}

namespace {

struct TokenFile {
    std::optional<std::string> token;
    std::optional<time::TimePoint> expiry;
};

// Reads simple `key = value` lines, not full TOML: section headers have no "=" and are passed
// over, and a repeated key keeps its last value. A file that is unreadable, over 64 KiB or without
// a token gives way to the next. Token and expiry always come from the same file.
std::optional<TokenFile> readToken(const std::vector<std::string>& files)
{
    for (const auto& file : files) {
        auto text = base::readRegularFile(file);
        if (!text || text->size() > kMaxConfigBytes)
            continue;
        TokenFile parsed;
        for (auto line : text::split(*text, '\n', text::EmptyPieces::drop)) {
            const auto equals = line.find('=');
            if (equals == std::string_view::npos)
                continue;
            const auto key = text::trimmedWhitespace(line.substr(0, equals));
            auto value = text::trimmedWhitespace(line.substr(equals + 1));
            if (key.empty() || value.empty())
                continue;
            // Takes off one pair of double quotes, so `"abc"` gives abc; escapes inside are not
            // decoded.
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                value = value.substr(1, value.size() - 2);
            if (key == "oauth_token")
                parsed.token = value;
            else if (key == "expiration_time") {
                auto moment = time::parseIso8601(value);
                // A date that does not parse counts as no expiry, so the token is used without a
                // renewal attempt.
                parsed.expiry = moment ? std::optional<time::TimePoint>(*moment) : std::nullopt;
            }
        }
        if (parsed.token)
            return parsed;
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> WebPublishService::cloudflareOAuthToken() const
{
    auto first = readToken(configFiles());
    if (!first)
        return std::nullopt;
    // With 50 seconds left, or already expired (a negative difference), this renews; with exactly
    // 60 it does not. The run's own result is ignored because only the file shows whether a new
    // token was written. If no token can be read afterwards, the old one is returned, so a caller
    // can still receive an expired token.
    if (first->expiry && *first->expiry - m_setup.now() < kRefreshMargin) {
        (void)runWrangler({ "whoami" });
        if (auto again = readToken(configFiles()); again && again->token)
            return again->token;
    }
    return first->token;
}

// Reads the table wrangler prints, one project per row. "│ my-site │ my-site.pages.dev,
// example.com │" gives the name "my-site" with two domains. Lines that do not start with a bar,
// such as borders and notices, are skipped.
std::vector<PagesProjectInfo> WebPublishService::parsePagesProjectList(std::string_view output)
{
    std::vector<PagesProjectInfo> projects;
    const auto text = withoutEscapes(output);
    for (auto raw : text::split(text, '\n')) {
        const std::string line(text::trimmedHorizontalSpace(raw));
        if (!line.starts_with("│") && !line.starts_with("|"))
            continue;
        // The box-drawing bar takes several bytes in UTF-8 and the split works on a single
        // character, so both styles are brought to "|" first.
        const auto bar = text::replacingEvery(line, "│", "|");
        std::vector<std::string> cells;
        for (auto piece : text::split(bar, '|', text::EmptyPieces::drop)) {
            auto cell = std::string(text::trimmedHorizontalSpace(piece));
            if (!cell.empty())
                cells.push_back(std::move(cell));
        }
        if (cells.empty())
            continue;
        const auto header = text::asciiLowercased(cells[0]);
        // The slug check also drops separator rows such as "|---|---|", whose first cell starts
        // with "-".
        if (header == "project name" || header == "name" || !isValidProjectSlug(cells[0]))
            continue;
        PagesProjectInfo project { cells[0], {} };
        if (cells.size() >= 2)
            for (auto domain : text::split(cells[1], ',', text::EmptyPieces::drop))
                if (auto trimmed = std::string(text::trimmedHorizontalSpace(domain)); !trimmed.empty())
                    project.domains.push_back(std::move(trimmed));
        projects.push_back(std::move(project));
    }
    return projects;
}

bool WebPublishService::isValidProjectSlug(std::string_view name)
{
    // The empty test comes first because `front` and `back` need at least one character. "my-site"
    // passes; "My-Site", "-site" and a name of 64 characters do not.
    return !name.empty() && name.size() <= 63 && name.find_first_not_of(kSlugAlphabet) == std::string_view::npos && name.front() != '-'
        && name.back() != '-';
}

std::string WebPublishService::tail(std::string_view text, std::size_t lines)
{
    const auto pieces = text::split(text, '\n');
    if (pieces.size() <= lines)
        return std::string(text);
    // The subtraction stays inside the range because the early return has handled texts with no
    // more than `lines` pieces. For "a\nb\nc" and 2 this gives "b\nc".
    return fmt::format("{}", fmt::join(pieces.end() - static_cast<std::ptrdiff_t>(lines), pieces.end(), "\n"));
}

std::optional<std::string> WebPublishService::extractDeploymentURL(std::string_view text, std::string_view pagesDomain)
{
    auto regex = text::Regex::compile("https://[a-zA-Z0-9.-]+\\." + text::replacingEvery(pagesDomain, ".", "\\.") + "[a-zA-Z0-9./-]*",
        text::RegexCase::sensitive);
    if (!regex)
        return std::nullopt;
    // The first line with a match wins, and only the matched part is returned, without the words
    // around it.
    for (auto line : text::split(text, '\n', text::EmptyPieces::drop))
        if (auto match = regex->firstMatch(line))
            return std::string(line.substr(match->begin, match->end - match->begin));
    return std::nullopt;
}

} // namespace kiv::webdesigner
