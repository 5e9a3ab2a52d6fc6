/*
 * Writes prefixed lines straight to standard error, with no stdio buffer in between.
 */
#include "HostLog.h"

#include <fmt/format.h>

#include <unistd.h>

namespace kiv::modhost {

HostLog::HostLog(std::string_view modId)
    : m_prefix(fmt::format("[modhost {}] ", modId))
{
}

void HostLog::line(std::string_view message) const
{
    auto text = fmt::format("{}{}\n", m_prefix, message);
    std::string_view rest = text;
    while (!rest.empty()) {
        // write may take only part of the text; the next round sends what is left.
        auto written = ::write(STDERR_FILENO, rest.data(), rest.size());
        if (written <= 0)
            return;
        rest.remove_prefix(static_cast<std::size_t>(written));
    }
}

} // namespace kiv::modhost
