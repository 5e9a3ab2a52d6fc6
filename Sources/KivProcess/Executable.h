#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::process {

// Whether `path` names a regular file (links followed) that this process may
// execute: the test a program location passes before it is started. Its
// mode says only that it may be run; whether it runs, programStarts tells.
bool isExecutableFile(const std::string& path);

// Whether the program at `path` starts here: a cheap run of it with
// `cheapRun` ends with status 0 within a few seconds. A damaged install, an
// empty file or a binary of another machine has the mode of one that runs,
// and fails this. The answer is remembered for the session by the file's
// identity, so a program replaced or mended is tried afresh.
bool programStarts(const std::string& path, const std::vector<std::string>& cheapRun = { "--version" });

// The first of `shells` that starts (a run of "-c true"), else nothing.
std::optional<std::string> firstShellThatStarts(std::span<const std::string_view> shells);

} // namespace kiv::process
