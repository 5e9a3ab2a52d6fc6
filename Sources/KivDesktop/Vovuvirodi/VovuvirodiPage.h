#pragma once

#include "KivVovuvirodi/Vovuvirodi.h"

#include <QObject>
#include <QQuickWebEngineProfile>
#include <QUrl>
#include <QWebEngineUrlRequestInterceptor>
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

// Lets the page load files beneath its own folder and the data it makes
// itself; nothing from the network, nothing elsewhere on disk.
class PageFolderInterceptor final : public QWebEngineUrlRequestInterceptor {
    Q_OBJECT

public:
    PageFolderInterceptor(std::optional<std::filesystem::path> folder, QObject* parent);
    void interceptRequest(QWebEngineUrlRequestInfo& info) override;
    bool allows(const QUrl& url) const;

private:
    std::optional<std::filesystem::path> m_folder;
};

// What one Vovuvirodi view shows: the page (or the fallback) on an
// off-the-record profile of its own that confines it to its folder.
class VovuvirodiPage final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The desktop's Vovuvirodi app makes it.")
    Q_PROPERTY(QUrl pageURL READ pageURL CONSTANT)
    Q_PROPERTY(QString fallbackHTML READ fallbackHTML CONSTANT)
    Q_PROPERTY(QQuickWebEngineProfile* profile READ profile CONSTANT)

public:
    explicit VovuvirodiPage(const std::vector<std::string>& folders, QObject* parent = nullptr);

    // Empty when no page was found.
    QUrl pageURL() const { return m_pageURL; }
    QString fallbackHTML() const { return fallbackPageHTML(); }
    QQuickWebEngineProfile* profile() const { return m_profile; }

private:
    QUrl m_pageURL;
    QQuickWebEngineProfile* m_profile;
};

} // namespace kiv::vovuvirodi
