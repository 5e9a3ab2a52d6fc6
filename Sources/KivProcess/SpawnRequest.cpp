/*
 * Turns spawn options into the null-terminated pointer arrays that exec-style calls expect. make()
 * checks the options first, then copies the arguments and builds the environment into strings the
 * request owns. argv() and envp() derive their pointers from those strings, so the request must
 * stay alive and unchanged while the pointers are in use.
 */
#include "KivProcess/SpawnRequest.h"

#include <string_view>
#include <unistd.h>

namespace kiv::process {

namespace {

bool hasNul(std::string_view text)
{
    return text.find('\0') != std::string_view::npos;
}

std::vector<char*> pointersTo(std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (auto& text : texts)
        pointers.push_back(text.data());
    // The null pointer marks the end of the array, as no length is passed with it; the extra place
    // reserved above is for it.
    pointers.push_back(nullptr);
    return pointers;
}

Expected<void> checkOptions(const SpawnOptions& options)
{
    auto refuse = [&](const std::string& why) { return fail("could not start " + options.program + ": " + why); };
    if (options.program.empty())
        return fail("could not start a program: no program was named");
    if (hasNul(options.program))
        return refuse("the program name contains a NUL byte");
    for (std::size_t index = 0; index < options.arguments.size(); ++index) {
        if (hasNul(options.arguments[index]))
            return refuse("argument " + std::to_string(index + 1) + " contains a NUL byte");
    }
    // An absent directory is fine, but one that is present must not be empty.
    if (options.workingDirectory && (options.workingDirectory->empty() || hasNul(*options.workingDirectory)))
        return refuse("the working directory is not a valid path");
    if (options.input == InputMode::Descriptor && options.inputDescriptor < 0)
        return refuse("no descriptor was given for standard input");
    return {};
}

} // namespace

Expected<SpawnRequest> SpawnRequest::make(const SpawnOptions& options)
{
    KIV_TRY(checkOptions(options));
    SpawnRequest request;
    request.m_arguments.reserve(options.arguments.size() + 1);
    // By convention the first argument is the program's own name, here exactly as the options give
    // it.
    request.m_arguments.push_back(options.program);
    request.m_arguments.insert(request.m_arguments.end(), options.arguments.begin(), options.arguments.end());
    KIV_TRY(request.buildEnvironment(options));
    return request;
}

Expected<void> SpawnRequest::buildEnvironment(const SpawnOptions& options)
{
    m_inheritEnvironment = options.environmentMode == EnvironmentMode::Inherit;
    // Nothing is copied in this mode, and variables set in the options are neither checked nor
    // used.
    if (m_inheritEnvironment)
        return {};
    for (const auto& [name, value] : options.environment) {
        // Name and value are joined with '=' below, so a name "A=B" with value "c" would become
        // "A=B=c" and set A instead.
        if (name.empty() || name.find('=') != std::string::npos || hasNul(name))
            return fail("could not start " + options.program + ": invalid environment variable name \"" + name + "\"");
        if (hasNul(value))
            return fail("could not start " + options.program + ": environment variable " + name + " contains a NUL byte");
    }
    if (options.environmentMode == EnvironmentMode::Extend) {
        for (char** entry = environ; entry && *entry; ++entry) {
            std::string_view text(*entry);
            auto name = text.substr(0, text.find('='));
            // Entries the options override are left out, so the child does not get the same name
            // twice: with PATH in the options, the inherited PATH is skipped and the new one is
            // added below.
            if (!options.environment.contains(std::string(name)))
                m_environment.emplace_back(text);
        }
    }
    for (const auto& [name, value] : options.environment)
        m_environment.push_back(name + "=" + value);
    return {};
}

// The pointers are taken at the last moment, after every move of the value.
char* const* SpawnRequest::argv()
{
    // Each call replaces the array, so a pointer returned by an earlier call is no longer valid.
    m_argv = pointersTo(m_arguments);
    return m_argv.data();
}

char* const* SpawnRequest::envp()
{
    if (m_inheritEnvironment)
        return environ;
    m_envp = pointersTo(m_environment);
    return m_envp.data();
}

} // namespace kiv::process
