#pragma once

#include "KivWebSchemes/WebSchemes.h"

#include <QString>
#include <QUrl>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlSchemeHandler>

#include <string_view>

namespace kiv::webdesigner::views {

// "kiveditor://editor/<path>": the code editor's page and its editor
// library, both built into the program, so the page never runs code from
// the network.
inline constexpr std::string_view kEditorScheme = web::kEditorScheme;

QUrl editorPageURL();

// Serves the page from the program's resources and "lib/..." from the
// library folder, which a test may point elsewhere.
class EditorSchemeHandler : public QWebEngineUrlSchemeHandler {
    Q_OBJECT

public:
    static constexpr auto kDefaultLibraryRoot = ":/kiveditor/lib";

    explicit EditorSchemeHandler(QObject* parent = nullptr);
    void setLibraryRoot(const QString& root) { m_libraryRoot = root; }
    void requestStarted(QWebEngineUrlRequestJob* job) override;

private:
    QString m_libraryRoot { QString::fromLatin1(kDefaultLibraryRoot) };
};

// The editor page reaches its own scheme, data: and blob: addresses only.
class EditorRequestInterceptor : public QWebEngineUrlRequestInterceptor {
    Q_OBJECT

public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo& info) override;
    static bool allows(const QUrl& url);
};

} // namespace kiv::webdesigner::views
