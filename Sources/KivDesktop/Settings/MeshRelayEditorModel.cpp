#include "KivSettings/MeshRelayEditorModel.h"

#include "KivText/Text.h"

#include <QVariantMap>

#include <algorithm>

namespace kiv::settings {

MeshRelayEditorModel::MeshRelayEditorModel(const MeshRelayPreferences& preferences, QObject* parent)
    : QObject(parent)
    , m_preferences(preferences)
    , m_entries(preferences.load())
{
}

QVariantList MeshRelayEditorModel::entries() const
{
    QVariantList list;
    for (const auto& entry : m_entries)
        list.append(QVariantMap { { "id", QString::fromStdString(entry.id.text()) },
            { "label", QString::fromStdString(entry.label) },
            { "url", QString::fromStdString(entry.url) },
            { "enabledByDefault", entry.enabledByDefault } });
    return list;
}

void MeshRelayEditorModel::reload()
{
    m_entries = m_preferences.load();
    Q_EMIT entriesChanged();
}

MeshRelayEntry* MeshRelayEditorModel::find(const QString& id)
{
    auto found = std::ranges::find_if(m_entries, [&](const MeshRelayEntry& entry) { return QString::fromStdString(entry.id.text()) == id; });
    return found == m_entries.end() ? nullptr : &*found;
}

void MeshRelayEditorModel::save()
{
    m_preferences.save(m_entries);
    Q_EMIT entriesChanged();
}

void MeshRelayEditorModel::setEnabledByDefault(const QString& id, bool enabled)
{
    if (auto* entry = find(id)) {
        entry->enabledByDefault = enabled;
        save();
    }
}

void MeshRelayEditorModel::setLabel(const QString& id, const QString& label)
{
    if (auto* entry = find(id)) {
        entry->label = label.toStdString();
        // The field holds the text already; only the stored list changes.
        m_preferences.save(m_entries);
    }
}

void MeshRelayEditorModel::remove(const QString& id)
{
    std::erase_if(m_entries, [&](const MeshRelayEntry& entry) { return QString::fromStdString(entry.id.text()) == id; });
    save();
}

bool MeshRelayEditorModel::add(const QString& url, const QString& label)
{
    auto trimmedURL = text::trimmedWhitespace(url.toStdString());
    auto trimmedLabel = text::trimmedWhitespace(label.toStdString());
    if (!isValidRelayURL(trimmedURL)) {
        m_validationMessage = QStringLiteral("URL must use ws:// or wss:// and parse as a valid URL.");
        Q_EMIT validationMessageChanged();
        return false;
    }
    if (trimmedLabel.empty())
        trimmedLabel = relayHost(trimmedURL);
    if (trimmedLabel.empty())
        trimmedLabel = trimmedURL;
    m_entries.push_back({ Uuid::random(), trimmedLabel, trimmedURL, true });
    save();
    if (!m_validationMessage.isEmpty()) {
        m_validationMessage.clear();
        Q_EMIT validationMessageChanged();
    }
    return true;
}

} // namespace kiv::settings
