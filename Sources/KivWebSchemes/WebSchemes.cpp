#include "KivWebSchemes/WebSchemes.h"

#include "KivCanvasQt/CanvasWebRules.h"

#include <QWebEngineSettings>
#include <QWebEngineUrlScheme>

#include <array>
#include <mutex>

namespace kiv::web {

namespace {

struct SchemeFacts {
    std::string_view name;
    QWebEngineUrlScheme::Syntax syntax;
    QWebEngineUrlScheme::Flags flags;
};

// Local: pages of other schemes cannot load the canvas's, and the profile's
// rules for local content (no remote or file URLs) govern it. The project
// scheme is not local: local content may not load local content when file
// access is off, so a page could not load its own style sheets; the views'
// request interceptors keep it from everything else.
const std::array kSchemes {
    SchemeFacts { canvas::views::kCanvasScheme, QWebEngineUrlScheme::Syntax::Path,
        QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalScheme },
    SchemeFacts { kEditorScheme, QWebEngineUrlScheme::Syntax::Host, QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled },
    SchemeFacts { kProjectScheme, QWebEngineUrlScheme::Syntax::Host, QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled },
    // Not local either, so the program's other pages may load its scripts.
    SchemeFacts { kArtScheme, QWebEngineUrlScheme::Syntax::Host, QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled },
    // Local, so the profile's rules for local content keep the orb's page
    // from remote addresses before its interceptor is asked.
    SchemeFacts { kThemeScheme, QWebEngineUrlScheme::Syntax::Host, QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalScheme },
    SchemeFacts { kStormScheme, QWebEngineUrlScheme::Syntax::Host, QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled },
};

} // namespace

void registerWebSchemes()
{
    static std::once_flag registered;
    std::call_once(registered, [] {
        for (const auto& facts : kSchemes) {
            QWebEngineUrlScheme scheme(QByteArray(facts.name.data(), static_cast<qsizetype>(facts.name.size())));
            scheme.setSyntax(facts.syntax);
            scheme.setFlags(facts.flags);
            QWebEngineUrlScheme::registerScheme(scheme);
        }
    });
}

void closeRenderedPages(QWebEngineSettings& settings)
{
    settings.setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings.setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings.setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings.setAttribute(QWebEngineSettings::PluginsEnabled, false);
    settings.setAttribute(QWebEngineSettings::ShowScrollBars, false);
    settings.setDefaultTextEncoding(QStringLiteral("utf-8"));
}

} // namespace kiv::web
