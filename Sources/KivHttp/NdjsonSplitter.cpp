#include "KivHttp/NdjsonSplitter.h"

namespace kiv::http {

namespace {

bool isBlank(std::string_view line)
{
    return line.find_first_not_of(" \t\r") == std::string_view::npos;
}

} // namespace

std::vector<std::string> NdjsonSplitter::feed(std::string_view bytes)
{
    std::vector<std::string> lines;
    while (!bytes.empty()) {
        auto end = bytes.find('\n');
        if (end == std::string_view::npos) {
            m_partialLine.append(bytes);
            break;
        }
        m_partialLine.append(bytes.substr(0, end));
        bytes.remove_prefix(end + 1);
        if (m_partialLine.ends_with('\r'))
            m_partialLine.pop_back();
        if (!isBlank(m_partialLine))
            lines.push_back(std::move(m_partialLine));
        m_partialLine.clear();
    }
    return lines;
}

std::optional<std::string> NdjsonSplitter::finish()
{
    std::string last = std::move(m_partialLine);
    m_partialLine.clear();
    if (last.ends_with('\r'))
        last.pop_back();
    if (isBlank(last))
        return std::nullopt;
    return last;
}

} // namespace kiv::http
