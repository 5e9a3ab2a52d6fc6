#pragma once

#include "KivBase/NlohmannJson.h"

#include <regex>
#include <set>
#include <string>

namespace kiv::test {

// A tool argument that names where a result goes: by its name, or a
// path-like name whose description says a result is written or saved there.
inline bool namesAnOutput(const std::string& name, const nlohmann::json& property)
{
    static const std::set<std::string> outputNames { "output_path", "output_dir", "dest_dir", "dest_path", "destination", "save_path" };
    if (outputNames.contains(name))
        return true;
    // A "folder" elsewhere is one of Notes or of the mail, not of the disk.
    static const std::regex pathLike("(^|_)(path|dir|file)$");
    static const std::regex writes(R"(\b(write|writes|written|save|saves|saved|output|destination)\b)", std::regex::icase);
    return std::regex_search(name, pathLike) && std::regex_search(property.value("description", ""), writes);
}

} // namespace kiv::test
