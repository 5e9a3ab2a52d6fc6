// Compiled into each module that links KivWebSchemesOnLoad.

#include "KivWebSchemes/WebSchemes.h"

#include <QtGlobal>

namespace {

// As the module loads, whoever opens it, and so before anything in it can
// start the web engine, which takes no scheme once it runs.
void registerWebSchemesOnLoad()
{
    kiv::web::registerWebSchemes();
}
Q_CONSTRUCTOR_FUNCTION(registerWebSchemesOnLoad)

} // namespace
