/*
 * Holds the table of sections on the Settings page and searches it. The table is built once and
 * never changed; sorting works on a copy, and filtering erases from that sorted copy, so search
 * results keep title order. Matching is a plain substring test in which both the query and the
 * searched text are lower-cased the same way. An entry's id ties things together: it forms the key
 * of the stored open state and looks up the row texts the caller passes in.
 */
#include "KivSettingsCore/SettingsEntries.h"

#include <QCollator>
#include <QString>

#include <algorithm>

namespace kiv::settings {

namespace {

// The id "dock" gives the key "kiv.settings.section.dock". Changing an id therefore also changes
// where its open state is stored, and which row texts belong to it.
SettingsEntry entry(std::string id, std::string title, std::string icon, bool open, std::vector<std::string> keywords, std::string view)
{
    // Built before the return, because the id is moved from there.
    auto key = std::string(kSectionKeyPrefix) + id;
    return { std::move(id), std::move(title), std::move(icon), std::move(key), open, std::move(keywords), std::move(view) };
}

// Goes through QString so that letters beyond ASCII are lowered too, which a byte-by-byte
// conversion of UTF-8 would miss.
QString lowered(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toLower();
}

// The query must already be lower-cased; only the texts are lowered here. An empty list never
// matches.
bool anyHolds(const std::vector<std::string>& texts, const QString& query)
{
    return std::any_of(texts.begin(), texts.end(), [&](const std::string& text) { return lowered(text).contains(query); });
}

// Title and keywords are tried before the row texts, and one hit anywhere is enough.
bool matches(const SettingsEntry& entry, const QString& query, const SectionRowTexts& rows)
{
    if (lowered(entry.title).contains(query) || anyHolds(entry.keywords, query))
        return true;
    // A section without row texts is normal, as the default argument passes none; it is then found
    // by title and keywords alone.
    auto texts = rows.find(entry.id);
    return texts != rows.end() && anyHolds(texts->second, query);
}

} // namespace

// The reference stays valid for the rest of the program, and the first call builds the table.
const std::vector<SettingsEntry>& allEntries()
{
    // Sections may share a keyword: "tcc" finds both Devices and Security, "video" both Media and
    // Screen Recording. Keywords must be written in lower case for the header's promise, and one
    // of two words such as "apple id" matches across its space.
    static const std::vector<SettingsEntry> entries {
        entry("about", "About", "info.circle.fill", false, { "version", "build", "license", "credits" }, "AboutSection.qml"),
        entry("agents", "Agents", "person.fill", false, { "vello", "kolgar", "drevn", "persona" }, "AgentsSection.qml"),
        entry("appearance", "Appearance", "paintbrush.fill", true, { "theme", "dark", "light", "color", "ice" }, "AppearanceSection.qml"),
        entry("desktopSync", "Desktop Sync", "arrow.triangle.2.circlepath", false, { "sync", "primary", "node", "token" }, "DesktopSyncSection.qml"),
        entry("devices", "Devices", "laptopcomputer.and.iphone", true, { "iphone", "mac", "peer", "tailscale", "tcc", "pair", "pairing", "ios", "port" }, "DevicesSection.qml"),
        entry("dock", "Dock", "dock.rectangle", false, { "dock", "pin", "order" }, "DockSection.qml"),
        entry("general", "General", "gearshape.fill", false, { "launch", "startup", "behavior", "port", "gateway", "storage" }, "GeneralSection.qml"),
        entry("immuneActivity", "Immune Activity", "shield.lefthalf.filled", false, { "immune", "drevn", "patrol", "health" }, "ImmuneActivitySection.qml"),
        entry("intelligence", "Intelligence", "brain", false, { "model", "reasoner", "zuz", "memory", "conversations", "history", "clear", "delete", "export" }, "IntelligenceSection.qml"),
        entry("shortcuts", "Keyboard Shortcuts", "keyboard", false, { "hotkey", "shortcut", "key" }, "KeyboardShortcutsSection.qml"),
        entry("liveStatus", "Live Status", "wave.3.right.circle.fill", true, { "status", "health", "live", "local", "local model", "ollama", "models" }, "LiveStatusSection.qml"),
        entry("zuraziru", "Zuraziru", "bolt.horizontal", false, { "zuraziru", "distill", "harness" }, "ZuraziruSection.qml"),
        entry("media", "Media", "video.fill", false, { "camera", "microphone", "audio", "video" }, "MediaSection.qml"),
        entry("mesh", "Mesh", "point.3.connected.trianglepath.dotted", false, { "mesh", "network", "peer", "world", "invite" }, "MeshSection.qml"),
        entry("messaging", "Messaging", "message.fill", false, { "imessage", "telegram", "discord", "slack", "whatsapp", "signal", "email", "sms" }, "MessagingSection.qml"),
        entry("profile", "Profile", "person.crop.circle.fill", true, { "account", "apple id", "name", "identity" }, "ProfileSection.qml"),
        entry("screenRecording", "Screen Recording", "record.circle", false, { "record", "recording", "screen", "capture", "video", "cursor", "movies" }, "ScreenRecordingSection.qml"),
        entry("security", "Security", "lock.fill", false, { "security", "permission", "keychain", "tcc", "privacy", "local", "local-only", "offline" }, "SecuritySection.qml"),
        entry("selfHealing", "Self-Healing", "sparkles", false, { "self heal", "autoresearch", "proactive" }, "SelfHealingSection.qml"),
        entry("skills", "Skills", "wand.and.stars", false, { "skill", "ability", "training" }, "SkillsSection.qml"),
        entry("usage", "Usage & Limits", "chart.bar.fill", false, { "usage", "limit", "token", "cost", "budget" }, "UsageSection.qml"),
        entry("voice", "Voice", "waveform", false, { "voice", "tts", "speech", "elevenlabs", "audio" }, "VoiceSection.qml"),
        entry("webHosting", "Web Hosting", "cloud.fill", false, { "website", "cloudflare", "deploy", "domain" }, "WebHostingSection.qml"),
    };
    return entries;
}

std::vector<SettingsEntry> sortedEntries()
{
    // Plain auto drops the const reference, so this is a copy and the shared table keeps its
    // written order.
    auto entries = allEntries();
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Titles the collator calls equal, such as two differing only in case, stay in table order
    // because the sort is stable.
    std::stable_sort(entries.begin(), entries.end(), [&](const SettingsEntry& left, const SettingsEntry& right) {
        return collator.compare(QString::fromStdString(left.title), QString::fromStdString(right.title)) < 0;
    });
    return entries;
}

std::vector<SettingsEntry> filteredEntries(std::string_view query, const SectionRowTexts& rows)
{
    // "  Voice " becomes "voice"; spaces inside the query stay and must be matched.
    auto prepared = QString::fromUtf8(query.data(), static_cast<qsizetype>(query.size())).trimmed().toLower();
    auto entries = sortedEntries();
    // A blank query skips the scan and returns the whole sorted list.
    if (prepared.isEmpty())
        return entries;
    // Erasing keeps the order of what remains. Without row texts, "dis" leaves Messaging (by
    // "discord") and Zuraziru (by "distill").
    std::erase_if(entries, [&](const SettingsEntry& entry) { return !matches(entry, prepared, rows); });
    return entries;
}

std::string noMatchMessage(std::string_view query)
{
    return "No settings match \u201C" + std::string(query) + "\u201D";
}

} // namespace kiv::settings
