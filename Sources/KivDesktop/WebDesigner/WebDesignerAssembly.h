#pragma once

#include "KivDesktop/Core/DesktopCore.h"
#include "KivWebDesigner/WebDesignerStore.h"

namespace kiv::desktop {

// The web designer's side of the program: the process's one project store,
// on the data layout's projects folder, the one the gateway's /web/ route
// serves from. Its site secrets go to the program's keychain and its change
// notices to the program's centre on the main queue.
class WebDesignerAssembly {
public:
    explicit WebDesignerAssembly(DesktopCore& core);
    WebDesignerAssembly(const WebDesignerAssembly&) = delete;
    WebDesignerAssembly& operator=(const WebDesignerAssembly&) = delete;

    webdesigner::WebDesignerStore& store() { return m_store; }

private:
    // Imported templates are not kept yet: every draft starts from a starter site.
    webdesigner::TemplateSource m_templates;
    webdesigner::WebDesignerStore m_store;
};

} // namespace kiv::desktop
