#pragma once

#include <string>
#include <string_view>

namespace kiv::modhost {

// "[modhost <id>] <message>" lines on standard error, each in one write so
// lines from several threads never mix.
class HostLog {
public:
    explicit HostLog(std::string_view modId);
    void line(std::string_view message) const;

private:
    std::string m_prefix;
};

} // namespace kiv::modhost
