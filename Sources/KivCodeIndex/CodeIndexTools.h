#pragma once

#include "KivBase/Error.h"

#include "KivCodeIndex/CodeIndexer.h"
#include "KivCodeIndex/CodeIndexStore.h"

#include "KivBase/NlohmannJson.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::codeindex {

// The code index as tools a model calls: refresh a project folder, list its
// files, search its declarations and file names. Every outcome is text.
class CodeIndexTools {
public:
    static constexpr int kDefaultTreeLimit = 500;
    static constexpr int kMaxTreeLimit = 5000;
    static constexpr int kDefaultSearchLimit = 100;
    static constexpr int kMaxSearchLimit = 1000;
    // Under the home folder, when the model names no root.
    static constexpr std::string_view kDefaultRoot = "Documents/Kiv/kiv";

    struct Options {
        // The user's home: what "~" means, the default root's base and the
        // first folder a refresh may walk.
        std::string homeDirectory;
        // The other folders a refresh may walk, read at each call.
        std::function<std::vector<std::string>()> sandboxPaths;
        CodeIndexer::Options indexer { CodeIndexer::Options::standard() };
    };

    CodeIndexTools(std::shared_ptr<CodeIndexStore> store, Options options);

    static const std::vector<std::string>& toolNames();
    // {name, description, parameters}, or nothing for another name.
    static std::optional<nlohmann::json> definition(std::string_view name);

    Expected<std::string> execute(std::string_view toolName, const nlohmann::json::object_t& args) const;

private:
    Expected<std::string> refresh(const nlohmann::json::object_t& args) const;
    Expected<std::string> tree(const nlohmann::json::object_t& args) const;
    Expected<std::string> search(const nlohmann::json::object_t& args) const;
    // The folder a refresh walks: the model's root with "~" expanded and links
    // resolved, when it lies in the home folder or a sandbox path.
    std::optional<std::string> permittedRoot(const std::string& requested) const;

    std::shared_ptr<CodeIndexStore> m_store;
    Options m_options;
};

} // namespace kiv::codeindex
