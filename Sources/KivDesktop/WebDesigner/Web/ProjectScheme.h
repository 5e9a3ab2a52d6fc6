#pragma once

#include "KivWebSchemes/WebSchemes.h"

#include <QUrl>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlSchemeHandler>

#include <cstddef>
#include <string>
#include <string_view>

namespace kiv::webdesigner::views {

// "kivproject://p-<project id>/<path>": a project's files as a web page sees
// them, read from that project's folder only, under the store's path rule.
// The host carries a prefix because an id of eight digits alone would be
// read as an IPv4 address and rewritten by the engine.
inline constexpr std::string_view kProjectScheme = web::kProjectScheme;
inline constexpr std::string_view kProjectHostPrefix = "p-";

// The address of a project's page; the path goes through the store's rule first.
QUrl projectPageURL(std::string_view projectID, std::string_view relativePath);

// The project a project-scheme address names; empty for any other address.
std::string projectIDOfURL(const QUrl& url);

// Serves GET requests of the project scheme from the projects folder,
// with the gateway's content types; anything it cannot read is not found.
class ProjectSchemeHandler : public QWebEngineUrlSchemeHandler {
    Q_OBJECT

public:
    // Media can be large; a page's own files stay far below this.
    static constexpr std::size_t kMaxServedBytes = 64 * 1024 * 1024;

    ProjectSchemeHandler(std::string projectsDir, QObject* parent = nullptr);
    void requestStarted(QWebEngineUrlRequestJob* job) override;

private:
    std::string m_projectsDir;
};

// Lets a page reach its own project's files, data: and blob: addresses and
// nothing else: no other project, no file:, no http(s) to the gateway, the
// network or the internet.
class ProjectRequestInterceptor : public QWebEngineUrlRequestInterceptor {
    Q_OBJECT

public:
    ProjectRequestInterceptor(std::string projectID, QObject* parent = nullptr);
    void interceptRequest(QWebEngineUrlRequestInfo& info) override;

    static bool allows(const QUrl& url, std::string_view projectID);

private:
    std::string m_projectID;
};

} // namespace kiv::webdesigner::views
