#include "KivSettingsCore/SettingsEntries.h"

#include <QCollator>
#include <QString>

#include <algorithm>

namespace kiv::settings {

namespace {

SettingsEntry entry(std::string id, std::string title, std::string icon, bool open, std::vector<std::string> keywords)
{
    auto key = std::string(kSectionKeyPrefix) + id;
    return { std::move(id), std::move(title), std::move(icon), std::move(key), open, std::move(keywords) };
}

QString lowered(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toLower();
}

bool matches(const SettingsEntry& entry, const QString& query)
{
    if (lowered(entry.title).contains(query))
        return true;
    return std::any_of(entry.keywords.begin(), entry.keywords.end(), [&](const std::string& keyword) { return lowered(keyword).contains(query); });
}

} // namespace

const std::vector<SettingsEntry>& allEntries()
{
    static const std::vector<SettingsEntry> entries {
        entry("about", "About", "info.circle.fill", false, { "version", "build", "license", "credits" }),
        entry("agents", "Agents", "person.fill", false, { "vello", "kolgar", "drevn", "persona" }),
        entry("appearance", "Appearance", "paintbrush.fill", true, { "theme", "dark", "light", "color", "ice" }),
        entry("desktopSync", "Desktop Sync", "arrow.triangle.2.circlepath", false, { "sync", "primary", "node", "token" }),
        entry("devices", "Devices", "laptopcomputer.and.iphone", true, { "iphone", "mac", "peer", "tailscale", "tcc", "pair", "pairing", "ios", "port" }),
        entry("dock", "Dock", "dock.rectangle", false, { "dock", "pin", "order" }),
        entry("general", "General", "gearshape.fill", false, { "launch", "startup", "behavior", "port", "gateway", "storage" }),
        entry("immuneActivity", "Immune Activity", "shield.lefthalf.filled", false, { "immune", "drevn", "patrol", "health" }),
        entry("intelligence", "Intelligence", "brain", false, { "model", "reasoner", "zuz", "memory", "conversations", "history", "clear", "delete", "export" }),
        entry("shortcuts", "Keyboard Shortcuts", "keyboard", false, { "hotkey", "shortcut", "key" }),
        entry("liveStatus", "Live Status", "wave.3.right.circle.fill", true, { "status", "health", "live", "local", "local model", "ollama", "models" }),
        entry("zuraziru", "Zuraziru", "bolt.horizontal", false, { "zuraziru", "distill", "harness" }),
        entry("media", "Media", "video.fill", false, { "camera", "microphone", "audio", "video" }),
        entry("mesh", "Mesh", "point.3.connected.trianglepath.dotted", false, { "mesh", "network", "peer", "world", "invite" }),
        entry("messaging", "Messaging", "message.fill", false, { "imessage", "telegram", "discord", "slack", "whatsapp", "signal", "email", "sms" }),
        entry("profile", "Profile", "person.crop.circle.fill", true, { "account", "apple id", "name", "identity" }),
        entry("screenRecording", "Screen Recording", "record.circle", false, { "record", "recording", "screen", "capture", "video", "cursor", "movies" }),
        entry("security", "Security", "lock.fill", false, { "security", "permission", "keychain", "tcc", "privacy", "local", "local-only", "offline", "sandbox paths", "cors origins",
                                                                   "allowed commands", "ssrf protection", "local-only mode", "cloud creative tools" }),
        entry("selfHealing", "Self-Healing", "sparkles", false, { "self heal", "autoresearch", "proactive" }),
        entry("skills", "Skills", "wand.and.stars", false, { "skill", "ability", "training" }),
        entry("usage", "Usage & Limits", "chart.bar.fill", false, { "usage", "limit", "token", "cost", "budget" }),
        entry("voice", "Voice", "waveform", false, { "voice", "tts", "speech", "elevenlabs", "audio" }),
        entry("webHosting", "Web Hosting", "cloud.fill", false, { "website", "cloudflare", "deploy", "domain" }),
    };
    return entries;
}

std::vector<SettingsEntry> sortedEntries()
{
    auto entries = allEntries();
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(entries.begin(), entries.end(), [&](const SettingsEntry& left, const SettingsEntry& right) {
        return collator.compare(QString::fromStdString(left.title), QString::fromStdString(right.title)) < 0;
    });
    return entries;
}

std::vector<SettingsEntry> filteredEntries(std::string_view query)
{
    auto prepared = QString::fromUtf8(query.data(), static_cast<qsizetype>(query.size())).trimmed().toLower();
    auto entries = sortedEntries();
    if (prepared.isEmpty())
        return entries;
    std::erase_if(entries, [&](const SettingsEntry& entry) { return !matches(entry, prepared); });
    return entries;
}

std::string noMatchMessage(std::string_view query)
{
    return "No settings match \u201C" + std::string(query) + "\u201D";
}

} // namespace kiv::settings
