#pragma once

// The two stores every settings section reads and writes, for the headers
// that only hold references to them: the user defaults and the program's
// configuration file.
namespace kiv::config {
class AppConfig;
}
namespace kiv::defaults {
class UserDefaults;
}
