#pragma once

#include "KivVovuvirodi/Vovuvirodi.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kiv::vovuvirodi {

inline constexpr const char* kPageFileName = "canvas-source.html";

// The first of `folders` that holds the page, as the page's path.
std::optional<std::filesystem::path> findPage(const std::vector<std::string>& folders);
// The page shown when none is installed: the missing-page text on black.
QString fallbackPageHTML();

// What one Vovuvirodi view shows: the page (or the fallback), and the folder
// its web view confines it to (see VovuvirodiProfile).
class VovuvirodiPage final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The desktop's Vovuvirodi app makes it.")
    Q_PROPERTY(QUrl pageURL READ pageURL CONSTANT)
    Q_PROPERTY(QString fallbackHTML READ fallbackHTML CONSTANT)
    // The page's folder; empty when no page was found.
    Q_PROPERTY(QString pageFolder READ pageFolder CONSTANT)

public:
    explicit VovuvirodiPage(const std::vector<std::string>& folders, QObject* parent = nullptr);

    // Empty when no page was found.
    QUrl pageURL() const { return m_pageURL; }
    QString fallbackHTML() const { return fallbackPageHTML(); }
    QString pageFolder() const { return m_pageFolder; }

private:
    QUrl m_pageURL;
    QString m_pageFolder;
};

} // namespace kiv::vovuvirodi
