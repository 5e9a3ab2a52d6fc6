#include "KivBrain/Creative/CreativeProviderInstaller.h"

#include "KivBase/Uuid.h"
#include "KivProcess/Executable.h"
#include "KivHttp/HttpClient.h"
#include "KivProcess/ChildProcess.h"
#include "KivText/Text.h"

#include <fmt/format.h>
#include <openssl/evp.h>

#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>

namespace kiv::brain {

namespace {

namespace fs = std::filesystem;
using Kind = ProviderInstallPhase::Kind;

constexpr std::array<std::pair<Kind, std::string_view>, 7> kPhaseNames { { { Kind::idle, "idle" }, { Kind::downloading, "downloading" },
    { Kind::mounting, "mounting" }, { Kind::copying, "copying" }, { Kind::verifying, "verifying" }, { Kind::completed, "completed" },
    { Kind::failed, "failed" } } };
constexpr int kCannotStartStatus = 127;

ProviderInstallPhase phaseOf(Kind kind)
{
    return { kind, 0, {} };
}

std::string hex(const unsigned char* bytes, unsigned length)
{
    std::string text;
    for (unsigned index = 0; index < length; ++index)
        text += fmt::format("{:02x}", bytes[index]);
    return text;
}

// A running SHA-256 over the bytes as they are written.
class Sha256 {
public:
    Sha256()
        : m_context(EVP_MD_CTX_new(), EVP_MD_CTX_free)
    {
        EVP_DigestInit_ex(m_context.get(), EVP_sha256(), nullptr);
    }
    void update(std::string_view bytes) { EVP_DigestUpdate(m_context.get(), bytes.data(), bytes.size()); }
    std::string finalHex()
    {
        std::array<unsigned char, EVP_MAX_MD_SIZE> digest {};
        unsigned length = 0;
        EVP_DigestFinal_ex(m_context.get(), digest.data(), &length);
        return hex(digest.data(), length);
    }

private:
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> m_context;
};

// The small part of the XML property-list format that disk-image tools
// write: dict, array, key, string and scalar leaves.
struct PlistNode {
    std::string tag;
    std::string text;
    std::vector<PlistNode> children;
};

class PlistReader {
public:
    explicit PlistReader(std::string_view xml)
        : m_xml(xml)
    {
    }

    std::optional<PlistNode> document()
    {
        while (auto node = element()) {
            if (node->tag == "plist")
                return node->children.empty() ? std::nullopt : std::optional(node->children.front());
        }
        return std::nullopt;
    }

private:
    static constexpr int maxDepth = 64;

    std::optional<PlistNode> element(int depth = 0)
    {
        if (depth > maxDepth)
            return std::nullopt;
        for (;;) {
            auto open = m_xml.find('<', m_position);
            if (open == std::string_view::npos)
                return std::nullopt;
            auto close = m_xml.find('>', open);
            if (close == std::string_view::npos)
                return std::nullopt;
            auto inside = m_xml.substr(open + 1, close - open - 1);
            m_position = close + 1;
            if (inside.starts_with('?') || inside.starts_with('!'))
                continue;
            if (inside.starts_with('/'))
                return std::nullopt;
            bool selfClosing = inside.ends_with('/');
            if (selfClosing)
                inside.remove_suffix(1);
            PlistNode node { std::string(inside.substr(0, inside.find_first_of(" \t\r\n"))), {}, {} };
            if (selfClosing)
                return node;
            return body(std::move(node), depth);
        }
    }

    std::optional<PlistNode> body(PlistNode node, int depth)
    {
        const std::string closing = "</" + node.tag + ">";
        if (node.tag != "dict" && node.tag != "array" && node.tag != "plist") {
            auto end = m_xml.find(closing, m_position);
            if (end == std::string_view::npos)
                return std::nullopt;
            node.text = unescaped(m_xml.substr(m_position, end - m_position));
            m_position = end + closing.size();
            return node;
        }
        for (;;) {
            auto next = m_xml.find('<', m_position);
            if (next == std::string_view::npos)
                return std::nullopt;
            if (m_xml.substr(next).starts_with(closing)) {
                m_position = next + closing.size();
                return node;
            }
            auto child = element(depth + 1);
            if (!child)
                return std::nullopt;
            node.children.push_back(std::move(*child));
        }
    }

    static std::string unescaped(std::string_view text)
    {
        static constexpr std::array<std::pair<std::string_view, char>, 5> entities { { { "&lt;", '<' }, { "&gt;", '>' }, { "&amp;", '&' },
            { "&quot;", '"' }, { "&apos;", '\'' } } };
        std::string plain;
        for (std::size_t index = 0; index < text.size(); ++index) {
            bool replaced = false;
            for (auto [entity, character] : entities) {
                if (text.substr(index).starts_with(entity)) {
                    plain += character;
                    index += entity.size() - 1;
                    replaced = true;
                    break;
                }
            }
            if (!replaced)
                plain += text[index];
        }
        return plain;
    }

    std::string_view m_xml;
    std::size_t m_position { 0 };
};

const PlistNode* valueFor(const PlistNode& dict, std::string_view key)
{
    for (std::size_t index = 0; index + 1 < dict.children.size(); ++index) {
        if (dict.children[index].tag == "key" && dict.children[index].text == key)
            return &dict.children[index + 1];
    }
    return nullptr;
}

} // namespace

bool ProviderInstallPhase::isBusy() const
{
    return kind == Kind::downloading || kind == Kind::mounting || kind == Kind::copying || kind == Kind::verifying;
}

nlohmann::json toJson(const ProviderInstallPhase& phase)
{
    nlohmann::json values = nlohmann::json::object();
    if (phase.kind == Kind::downloading)
        values["percent"] = phase.percent;
    if (phase.kind == Kind::failed)
        values["reason"] = phase.reason;
    for (auto [kind, name] : kPhaseNames) {
        if (kind == phase.kind)
            return { { std::string(name), values } };
    }
    return nullptr;
}

Expected<ProviderInstallPhase> providerInstallPhaseFromJson(const nlohmann::json& json)
{
    if (!json.is_object() || json.size() != 1)
        return fail("Invalid number of keys found, expected one.");
    const std::string& name = json.begin().key();
    const auto& values = json.begin().value();
    for (auto [kind, known] : kPhaseNames) {
        if (name != known)
            continue;
        ProviderInstallPhase phase { kind, 0, {} };
        if (kind == Kind::downloading) {
            if (!values.is_object() || !values.contains("percent") || !values["percent"].is_number())
                return fail("downloading needs a number \"percent\"");
            phase.percent = values["percent"].get<double>();
        }
        if (kind == Kind::failed) {
            if (!values.is_object() || !values.contains("reason") || !values["reason"].is_string())
                return fail("failed needs a text \"reason\"");
            phase.reason = values["reason"].get<std::string>();
        }
        return phase;
    }
    return fail("Unknown install phase \"" + name + "\"");
}

std::map<std::string, std::string> CreativeProviderInstaller::catalogueSHA256()
{
    // No catalogue download has a verified digest yet, so none installs from
    // a disk image until one is pinned here.
    return {};
}

CreativeProviderInstaller::CreativeProviderInstaller(Options options)
    : m_options(std::move(options))
{
    if (!m_options.runTool)
        m_options.runTool = runProcess;
}

CreativeProviderInstaller::~CreativeProviderInstaller()
{
    waitForJobs();
}

void CreativeProviderInstaller::waitForJobs()
{
    std::vector<std::jthread> jobs;
    {
        std::lock_guard lock(m_mutex);
        jobs = std::move(m_jobs);
    }
    jobs.clear();
}

std::map<std::string, ProviderInstallPhase> CreativeProviderInstaller::phases() const
{
    std::lock_guard lock(m_mutex);
    return m_phases;
}

void CreativeProviderInstaller::setPhase(const std::string& providerID, ProviderInstallPhase phase)
{
    {
        std::lock_guard lock(m_mutex);
        m_phases[providerID] = phase;
    }
    if (m_options.onPhase)
        m_options.onPhase(providerID, phase);
}

void CreativeProviderInstaller::finish(const std::string& providerID, ProviderInstallPhase phase)
{
    setPhase(providerID, std::move(phase));
    std::lock_guard lock(m_mutex);
    m_running.erase(providerID);
}

void CreativeProviderInstaller::install(const CreativeProvider& provider)
{
    {
        std::lock_guard lock(m_mutex);
        // The running set closes the gap before a new job's first phase.
        if (m_running.contains(provider.id))
            return;
        m_running.insert(provider.id);
    }
    setPhase(provider.id, phaseOf(Kind::idle));
    const auto& method = provider.installMethod.value;
    if (const auto* dmg = std::get_if<CreativeInstallMethod::DmgDownload>(&method)) {
        std::lock_guard lock(m_mutex);
        m_jobs.emplace_back([this, provider, download = *dmg] { runDiskImageInstall(provider, download); });
        return;
    }
    if (const auto* cask = std::get_if<CreativeInstallMethod::HomebrewCask>(&method)) {
        std::lock_guard lock(m_mutex);
        m_jobs.emplace_back([this, provider, name = cask->name] { runBrewInstall(provider, name); });
        return;
    }
    if (const auto* store = std::get_if<CreativeInstallMethod::MacAppStore>(&method)) {
        if (!store->itunesURL.starts_with("https://") && !store->itunesURL.starts_with("itms-apps://"))
            return finish(provider.id, ProviderInstallPhase::failed("Bad App Store URL"));
        if (!m_options.openURL)
            return finish(provider.id, ProviderInstallPhase::failed("Nothing here opens App Store pages: open " + store->itunesURL + " yourself."));
        if (auto opened = m_options.openURL(store->itunesURL); !opened)
            return finish(provider.id, ProviderInstallPhase::failed(opened.error().message));
        return finish(provider.id, phaseOf(Kind::completed));
    }
    finish(provider.id, ProviderInstallPhase::failed(std::get<CreativeInstallMethod::ComingSoon>(method).reason));
}

std::optional<std::string> CreativeProviderInstaller::download(const CreativeProvider& provider, const std::string& url, const fs::path& file)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out)
        return "Couldn't open temp file for write";
    std::string buffer;
    buffer.reserve(writeBufferBytes);
    std::int64_t expected = 0;
    std::int64_t received = 0;
    int status = 0;
    Sha256 digest;
    bool writeFailed = false;
    auto flush = [&] {
        digest.update(buffer);
        out.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        buffer.clear();
        writeFailed = !out;
        return !writeFailed;
    };
    http::RequestOptions options;
    options.caFile = m_options.caFile;
    options.maxBodyBytes = maxDownloadBytes;
    options.absoluteTimeout = maxDownloadTime;
    auto head = http::HttpClient().streamReadingRefusals({ .method = "GET", .url = url }, options,
        [&](std::string_view chunk) {
            buffer.append(chunk);
            received += static_cast<std::int64_t>(chunk.size());
            if (buffer.size() < writeBufferBytes)
                return true;
            if (!flush())
                return false;
            if (expected > 0)
                setPhase(provider.id, ProviderInstallPhase::downloading(static_cast<double>(received) / static_cast<double>(expected)));
            return true;
        },
        [&](const http::ResponseHead& response) {
            status = response.status;
            if (auto length = response.headers.find("Content-Length"))
                expected = std::atoll(length->c_str());
            return status == requiredStatus;
        });
    if (!head)
        return "Download failed: " + head.error().message;
    status = head->status;
    if (status != requiredStatus)
        return fmt::format("Download failed: the server answered HTTP {}", status);
    if (writeFailed || !flush())
        return "Download failed: the temporary file could not be written";
    out.close();
    auto pinned = m_options.pinnedSHA256.find(provider.id);
    auto actual = digest.finalHex();
    if (pinned == m_options.pinnedSHA256.end())
        return "Download failed: no pinned SHA-256 for " + provider.displayName + ", so the download cannot be verified";
    if (text::asciiLowercased(pinned->second) != actual)
        return "Download failed: SHA-256 mismatch (expected " + pinned->second + ", got " + actual + ")";
    return std::nullopt;
}

void CreativeProviderInstaller::runDiskImageInstall(const CreativeProvider& provider, const CreativeInstallMethod::DmgDownload& method)
{
    const auto& url = method.url;
    if (!url.starts_with("https://") || url.size() <= std::string_view("https://").size())
        return finish(provider.id, ProviderInstallPhase::failed("Bad URL: " + url));
    auto diskImage = m_options.temporaryDirectory / (provider.id + "-install-" + Uuid::random().text() + ".dmg");
    setPhase(provider.id, ProviderInstallPhase::downloading(0));
    std::error_code ignored;
    if (auto failure = download(provider, url, diskImage)) {
        fs::remove(diskImage, ignored);
        return finish(provider.id, ProviderInstallPhase::failed(*failure));
    }
    setPhase(provider.id, phaseOf(Kind::mounting));
    auto attached = m_options.runTool(m_options.diskImageTool, { "attach", diskImage.string(), "-nobrowse", "-noverify", "-plist" });
    auto mountPoint = attached.status == 0 ? parseMountPoint(attached.standardOutput) : std::nullopt;
    if (!mountPoint) {
        fs::remove(diskImage, ignored);
        return finish(provider.id, ProviderInstallPhase::failed("Failed to mount DMG"));
    }
    setPhase(provider.id, phaseOf(Kind::copying));
    auto source = fs::path(*mountPoint) / (method.mountedAppName + ".app");
    auto destination = m_options.applicationsFolder / (provider.installedAppName + ".app");
    auto copyFailure = copyIntoPlace(source, destination);
    m_options.runTool(m_options.diskImageTool, { "detach", *mountPoint, "-quiet" });
    fs::remove(diskImage, ignored);
    if (copyFailure)
        return finish(provider.id, ProviderInstallPhase::failed(*copyFailure));
    setPhase(provider.id, phaseOf(Kind::verifying));
    if (!fs::exists(destination, ignored))
        return finish(provider.id, ProviderInstallPhase::failed("Install finished but app not found at " + destination.string()));
    finish(provider.id, phaseOf(Kind::completed));
}

std::optional<std::string> CreativeProviderInstaller::copyIntoPlace(const fs::path& source, const fs::path& destination)
{
    // Copied beside the old bundle first, so a failed copy leaves it in place.
    auto staged = destination.parent_path() / fmt::format(".{}.installing-{}", destination.filename().string(), Uuid::random().text());
    auto copied = m_options.runTool(m_options.copyTool, { "-R", source.string(), staged.string() });
    std::error_code error;
    if (copied.status != 0 || !fs::exists(staged, error)) {
        fs::remove_all(staged, error);
        return "Couldn't copy .app to " + m_options.applicationsFolder.string();
    }
    fs::remove_all(destination, error);
    fs::rename(staged, destination, error);
    if (error) {
        fs::remove_all(staged, error);
        return "Couldn't copy .app to " + m_options.applicationsFolder.string();
    }
    return std::nullopt;
}

void CreativeProviderInstaller::runBrewInstall(const CreativeProvider& provider, const std::string& caskName)
{
    setPhase(provider.id, ProviderInstallPhase::downloading(0));
    std::string program = m_options.envTool;
    std::vector<std::string> arguments { "brew", "install", "--cask", caskName };
    for (const auto& candidate : m_options.brewCandidates) {
        if (process::isExecutableFile(candidate)) {
            program = candidate;
            arguments.erase(arguments.begin());
            break;
        }
    }
    auto result = m_options.runTool(program, arguments);
    if (result.status == 0)
        return finish(provider.id, phaseOf(Kind::completed));
    finish(provider.id, ProviderInstallPhase::failed("brew install failed: " + text::characterPrefix(result.standardError, brewErrorCharacters)));
}

InstallToolResult CreativeProviderInstaller::runProcess(const std::string& executable, const std::vector<std::string>& arguments)
{
    process::SpawnOptions spawn;
    spawn.program = executable;
    spawn.arguments = arguments;
    spawn.input = process::InputMode::Inherit;
    auto ran = process::run(spawn);
    if (!ran)
        return { kCannotStartStatus, {}, ran.error().message };
    auto validText = [](const std::string& bytes) { return text::isValidUtf8(bytes) ? bytes : std::string(); };
    int status = ran->status.kind == process::ExitStatus::Kind::Exited ? ran->status.code : kCannotStartStatus;
    return { status, validText(ran->standardOutput), validText(ran->standardError) };
}

std::optional<std::string> CreativeProviderInstaller::parseMountPoint(std::string_view plist)
{
    auto root = PlistReader(plist).document();
    if (!root || root->tag != "dict")
        return std::nullopt;
    const auto* entities = valueFor(*root, "system-entities");
    if (!entities || entities->tag != "array")
        return std::nullopt;
    for (const auto& entity : entities->children) {
        if (entity.tag != "dict")
            continue;
        const auto* mountPoint = valueFor(entity, "mount-point");
        if (mountPoint && mountPoint->tag == "string" && !mountPoint->text.empty())
            return mountPoint->text;
    }
    return std::nullopt;
}

} // namespace kiv::brain
