#pragma once

#include "KivBase/Error.h"
#include "KivProcess/ProcessTypes.h"

#include <string>
#include <vector>

namespace kiv::process {

// The checked argument and environment vectors of one spawn, in the C form
// posix_spawn takes. Text that C strings would silently cut (a NUL byte) or an
// environment name that would change another variable is refused.
class SpawnRequest {
public:
    static Expected<SpawnRequest> make(const SpawnOptions& options);

    char* const* argv();
    // The application's own environment when the options inherit it.
    char* const* envp();

private:
    SpawnRequest() = default;
    Expected<void> buildEnvironment(const SpawnOptions& options);

    std::vector<std::string> m_arguments;
    std::vector<char*> m_argv;
    bool m_inheritEnvironment { true };
    std::vector<std::string> m_environment;
    std::vector<char*> m_envp;
};

} // namespace kiv::process
