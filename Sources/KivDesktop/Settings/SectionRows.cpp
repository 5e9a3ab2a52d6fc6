#include "KivSettings/SectionRows.h"

#include "KivSettings/SettingsText.h"

#include <QFile>
#include <QRegularExpression>
#include <QVariantMap>

#include <array>

namespace kiv::settings {

namespace {

constexpr auto kViewFolder = ":/qt/qml/Kiv/Settings/";
// The keys of a SettingsText row that a person reads; the others are ids,
// links and colours.
constexpr std::array kShownKeys { "label", "title", "subtitle", "action", "name", "description", "explanation" };

const QRegularExpression& literalText()
{
    static const QRegularExpression expression(R"re(\b(?:text|label|title|placeholderText)\s*:\s*"((?:[^"\\]|\\.)+)")re");
    return expression;
}

const QRegularExpression& listedRows()
{
    static const QRegularExpression expression(R"(\bSettingsText\.(\w+)\b)");
    return expression;
}

void addListedRows(const SettingsText& text, const QString& list, std::vector<std::string>& into)
{
    const QVariant value = text.property(list.toUtf8().constData());
    if (value.typeId() != QMetaType::QVariantList)
        return;
    for (const auto& row : value.toList()) {
        const auto fields = row.toMap();
        for (const char* key : kShownKeys)
            if (auto field = fields.value(QLatin1String(key)); field.typeId() == QMetaType::QString)
                into.push_back(field.toString().toStdString());
    }
}

std::vector<std::string> rowTextsOf(const QString& source, const SettingsText& text)
{
    std::vector<std::string> texts;
    for (auto matches = literalText().globalMatch(source); matches.hasNext();)
        texts.push_back(matches.next().captured(1).replace(QLatin1String("\\\""), QLatin1String("\"")).toStdString());
    for (auto matches = listedRows().globalMatch(source); matches.hasNext();)
        addListedRows(text, matches.next().captured(1), texts);
    return texts;
}

} // namespace

SectionRowTexts sectionRowTexts()
{
    const SettingsText text;
    SectionRowTexts rows;
    for (const auto& entry : allEntries()) {
        QFile file(QLatin1String(kViewFolder) + QString::fromStdString(entry.view));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        rows[entry.id] = rowTextsOf(QString::fromUtf8(file.readAll()), text);
    }
    return rows;
}

} // namespace kiv::settings
