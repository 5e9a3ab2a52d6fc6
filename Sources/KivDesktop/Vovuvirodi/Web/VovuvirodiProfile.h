#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QWebEngineUrlRequestInterceptor>
#include <QtQml/qqmlregistration.h>

#include <filesystem>
#include <optional>

class QQuickWebEngineProfile;

namespace kiv::vovuvirodi {

// Lets the page load files beneath its own folder and the data it makes
// itself; nothing from the network, nothing elsewhere on disk, and nothing
// at all without a folder.
class PageFolderInterceptor final : public QWebEngineUrlRequestInterceptor {
    Q_OBJECT

public:
    PageFolderInterceptor(std::optional<std::filesystem::path> folder, QObject* parent);
    void setFolder(std::optional<std::filesystem::path> folder) { m_folder = std::move(folder); }
    void interceptRequest(QWebEngineUrlRequestInfo& info) override;
    bool allows(const QUrl& url) const;

private:
    std::optional<std::filesystem::path> m_folder;
};

// The web profile of one Vovuvirodi view: off the record, its page confined
// to `folder` (the model's pageFolder) by the rule above.
class VovuvirodiProfile : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE(<QQuickWebEngineProfile>)
    Q_PROPERTY(QString folder READ folder WRITE setFolder NOTIFY folderChanged)
    Q_PROPERTY(QQuickWebEngineProfile* profile READ profile CONSTANT)

public:
    explicit VovuvirodiProfile(QObject* parent = nullptr);

    QString folder() const { return m_folder; }
    void setFolder(const QString& folder);
    QQuickWebEngineProfile* profile() const { return m_profile; }

Q_SIGNALS:
    void folderChanged();

private:
    QString m_folder;
    QQuickWebEngineProfile* m_profile;
    PageFolderInterceptor* m_interceptor;
};

} // namespace kiv::vovuvirodi
