#pragma once

// The app type a module's own app derives from. Modules include it by this
// path, which their sources keep across builds of the program.
#include "KivDesktop/Shell/DesktopApp.h"
