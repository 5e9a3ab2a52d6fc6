/*
 * Adapts the configuration object to Qt types for the Settings sections. Getters convert the
 * current value on each call and cache nothing, so the configuration stays the one source of
 * truth. Setters hand their write to `store`, which runs it, signals `changed` and turns the
 * result into the text the section shows. The Security lists are also edited entry by entry: a
 * name picks the list, the current entries are read, a helper works out the new ones, and the
 * whole list is written back.
 */
#include "KivSettings/ConfigSettings.h"

#include "KivConfig/AppConfig.h"
#include "KivSettingsCore/SectionLists.h"
#include "KivSettingsCore/SecurityLists.h"

#include <optional>

#include <string>
#include <vector>

namespace kiv::settings {

namespace {

QString qString(const std::string& value)
{
    return QString::fromStdString(value);
}

QStringList texts(const std::vector<std::string>& values)
{
    QStringList list;
    for (const auto& value : values)
        list << QString::fromStdString(value);
    return list;
}

std::vector<std::string> strings(const QStringList& values)
{
    std::vector<std::string> list;
    for (const auto& value : values)
        list.push_back(value.toStdString());
    return list;
}

// These names are the contract with QML. Case and spelling must match exactly, and "corsOrigins"
// differs from the property name `allowedCORSOrigins`.
std::optional<SecurityList> securityList(const QString& name)
{
    if (name == QLatin1String("sandboxPaths"))
        return SecurityList::sandboxPaths;
    if (name == QLatin1String("corsOrigins"))
        return SecurityList::corsOrigins;
    if (name == QLatin1String("allowedCommands"))
        return SecurityList::allowedCommands;
    return std::nullopt;
}

} // namespace

// Holds only a reference, so the configuration must outlive this object.
ConfigSettings::ConfigSettings(config::AppConfig& config, QObject* parent)
    : QObject(parent)
    , m_config(config)
{
}

template <typename Write>
QString ConfigSettings::store(Write write)
{
    // Runs the write at once, which is why the setters' lambdas may capture their arguments by
    // reference.
    Expected<void> stored = write();
    // Emitted before the result is examined, so it follows a failed write as well, and bound
    // controls then read back what the configuration holds.
    Q_EMIT changed();
    if (stored)
        return {};
    return QStringLiteral("Could not save: ") + QString::fromStdString(stored.error().message);
}

// One `changed` signal serves all these properties, so a single write makes QML read each bound
// one again, including values the setter did not name.
QString ConfigSettings::videoSavePath() const { return qString(m_config.videoSavePath()); }
QString ConfigSettings::cloudflareDNSToken() const { return qString(m_config.cloudflareDNSToken()); }
bool ConfigSettings::isPrimaryNode() const { return m_config.isPrimaryNode(); }
QString ConfigSettings::serverToken() const { return qString(m_config.serverToken()); }
QString ConfigSettings::desktopSyncToken() const { return qString(m_config.desktopSyncToken()); }
QString ConfigSettings::primaryNodeAddress() const { return qString(m_config.primaryNodeAddress()); }
bool ConfigSettings::localOnlyMode() const { return m_config.localOnlyMode(); }
QStringList ConfigSettings::sandboxPaths() const { return texts(m_config.sandboxPaths()); }
QStringList ConfigSettings::allowedCORSOrigins() const { return texts(m_config.allowedCORSOrigins()); }
QStringList ConfigSettings::allowedCommands() const { return texts(m_config.allowedCommands()); }
bool ConfigSettings::ssrfProtectionEnabled() const { return m_config.ssrfProtectionEnabled(); }
int ConfigSettings::serverPort() const { return m_config.serverPort(); }
bool ConfigSettings::memoryEnabled() const { return m_config.memoryEnabled(); }

QString ConfigSettings::setVideoSavePath(const QString& path)
{
    // Checked before `store`, so a refused folder writes nothing and emits no `changed`. The
    // message is built with its explicit size, as a string view need not end in a null.
    if (!isWritableFolder(path.toStdString()))
        return QString::fromUtf8(kFolderNotWritable.data(), static_cast<qsizetype>(kFolderNotWritable.size()));
    return store([&] { return m_config.setVideoSavePath(path.toStdString()); });
}

QString ConfigSettings::setCloudflareDNSToken(const QString& token)
{
    return store([&] { return m_config.setCloudflareDNSToken(token.toStdString()); });
}

QString ConfigSettings::setIsPrimaryNode(bool primary)
{
    // The server token may change along with the role; the shared `changed` signal makes its
    // binding read again too.
    return store([&] { return m_config.setIsPrimaryNode(primary); });
}

QString ConfigSettings::setDesktopSyncToken(const QString& token)
{
    return store([&] { return m_config.setDesktopSyncToken(token.toStdString()); });
}

QString ConfigSettings::setPrimaryNodeAddress(const QString& address)
{
    return store([&] { return m_config.setPrimaryNodeAddress(address.toStdString()); });
}

QString ConfigSettings::setMemoryEnabled(bool enabled)
{
    return store([&] { return m_config.setMemoryEnabled(enabled); });
}

QString ConfigSettings::setLocalOnlyMode(bool enabled)
{
    return store([&] { return m_config.setLocalOnlyMode(enabled); });
}

QString ConfigSettings::setSandboxPaths(const QStringList& paths)
{
    // Replaces the whole list as given, without the checks `addListEntry` makes through
    // `addEntry`.
    return store([&] { return m_config.setSandboxPaths(strings(paths)); });
}

QString ConfigSettings::setAllowedCORSOrigins(const QStringList& origins)
{
    return store([&] { return m_config.setAllowedCORSOrigins(strings(origins)); });
}

QString ConfigSettings::setAllowedCommands(const QStringList& commands)
{
    return store([&] { return m_config.setAllowedCommands(strings(commands)); });
}

QString ConfigSettings::setSsrfProtectionEnabled(bool enabled)
{
    return store([&] { return m_config.setSsrfProtectionEnabled(enabled); });
}

} // namespace kiv::settings

namespace kiv::settings {

std::vector<std::string> ConfigSettings::entriesOf(SecurityList list) const
{
    switch (list) {
    case SecurityList::sandboxPaths:
        return m_config.sandboxPaths();
    case SecurityList::corsOrigins:
        return m_config.allowedCORSOrigins();
    // Breaks to the return below the switch, so the function returns on every path. A new enum
    // value without its own case would be read as the allowed commands.
    case SecurityList::allowedCommands:
        break;
    }
    return m_config.allowedCommands();
}

QString ConfigSettings::storeList(SecurityList list, const std::vector<std::string>& entries)
{
    switch (list) {
    case SecurityList::sandboxPaths:
        return store([&] { return m_config.setSandboxPaths(entries); });
    case SecurityList::corsOrigins:
        return store([&] { return m_config.setAllowedCORSOrigins(entries); });
    // Must pair each list with the same configuration field as `entriesOf`; otherwise an edit
    // would read one list and overwrite another.
    case SecurityList::allowedCommands:
        break;
    }
    return store([&] { return m_config.setAllowedCommands(entries); });
}

QString ConfigSettings::addListEntry(const QString& list, const QString& typed)
{
    auto which = securityList(list);
    // An unknown name is answered with text for the section to show, and nothing is read or
    // written.
    if (!which)
        return QStringLiteral("No list named ") + list;
    auto current = entriesOf(*which);
    auto addition = addEntry(*which, current, typed.toStdString());
    // Tested before the refusal: an empty answer here means there was nothing to add, not that
    // something was stored.
    if (addition.nothingTyped)
        return {};
    if (!addition.refusal.empty())
        return QString::fromStdString(addition.refusal);
    // Unchanged entries mean the addition was already listed. With {"git"} stored and {"git"}
    // handed back, the answer is "" without a write or a `changed`.
    if (addition.entries == current)
        return {};
    return storeList(*which, addition.entries);
}

QString ConfigSettings::removeListEntry(const QString& list, const QString& entry)
{
    auto which = securityList(list);
    if (!which)
        return QStringLiteral("No list named ") + list;
    auto current = entriesOf(*which);
    // Stores the result without comparing it, so removing an entry that is not listed still writes
    // the list and emits `changed`.
    return storeList(*which, removeEntry(current, entry.toStdString()));
}

} // namespace kiv::settings
