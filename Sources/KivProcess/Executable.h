#pragma once

#include <string>

namespace kiv::process {

// Whether `path` names a regular file (links followed) that this process may
// execute: the test a program location passes before it is started.
bool isExecutableFile(const std::string& path);

} // namespace kiv::process
