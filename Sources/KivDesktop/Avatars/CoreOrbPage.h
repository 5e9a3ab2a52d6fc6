#pragma once

#include <QString>

namespace kiv::desktop {

// Where the core orb's page is served from as kivtheme://avatars/<name>:
// the web module's own resources unless the program names a folder (a
// test's page, or one without a page). Main thread only.
class CoreOrbPage {
public:
    static constexpr const char* kBuiltInFolder = ":/kivtheme/avatars";
    static constexpr const char* kPageUrl = "kivtheme://avatars/core.html";

    static QString folder();
    // An empty folder puts the built-in one back.
    static void setFolder(const QString& folder);

    CoreOrbPage() = delete;
};

} // namespace kiv::desktop
