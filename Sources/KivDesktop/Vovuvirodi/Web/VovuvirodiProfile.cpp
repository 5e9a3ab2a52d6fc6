#include "KivVovuvirodiWeb/VovuvirodiProfile.h"

#include "KivBase/KIVLog.h"

#include <QQuickWebEngineProfile>
#include <QWebEngineUrlRequestInfo>

#include <system_error>

namespace kiv::vovuvirodi {

PageFolderInterceptor::PageFolderInterceptor(std::optional<std::filesystem::path> folder, QObject* parent)
    : QWebEngineUrlRequestInterceptor(parent)
    , m_folder(std::move(folder))
{
}

bool PageFolderInterceptor::allows(const QUrl& url) const
{
    auto scheme = url.scheme();
    if (scheme == QLatin1String("data") || scheme == QLatin1String("blob"))
        return true;
    if (scheme != QLatin1String("file") || !m_folder)
        return false;
    std::error_code error;
    auto target = std::filesystem::weakly_canonical(url.toLocalFile().toStdString(), error);
    if (error)
        return false;
    auto relative = target.lexically_relative(*m_folder);
    return !relative.empty() && *relative.begin() != "..";
}

void PageFolderInterceptor::interceptRequest(QWebEngineUrlRequestInfo& info)
{
    if (allows(info.requestUrl()))
        return;
    info.block(true);
    base::KIVLog::warn("blocked the page's request to " + info.requestUrl().toDisplayString(QUrl::RemoveQuery).toStdString(), "Vovuvirodi");
}

VovuvirodiProfile::VovuvirodiProfile(QObject* parent)
    : QObject(parent)
    , m_profile(new QQuickWebEngineProfile(this))
    , m_interceptor(new PageFolderInterceptor(std::nullopt, m_profile))
{
    m_profile->setOffTheRecord(true);
    m_profile->setUrlRequestInterceptor(m_interceptor);
}

void VovuvirodiProfile::setFolder(const QString& folder)
{
    if (folder == m_folder)
        return;
    m_folder = folder;
    m_interceptor->setFolder(folder.isEmpty() ? std::nullopt : std::optional(std::filesystem::path(folder.toStdString())));
    Q_EMIT folderChanged();
}

} // namespace kiv::vovuvirodi

#include "moc_VovuvirodiProfile.cpp"
