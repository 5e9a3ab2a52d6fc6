#pragma once

#include "KivWebDesigner/WebProject.h"

#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::webdesigner::views {

// A project's flat file listing as folders and files. Folders come first,
// each kind ordered by name as a person reads it, letter case aside.
struct TreeNode {
    std::string name;
    // Project-relative, single slashes, no slash at either end; the root's is empty.
    std::string fullPath;
    bool isDirectory = false;
    // A file's lower-case extension; empty for folders.
    std::string ext;
    std::vector<std::unique_ptr<TreeNode>> children;
};

// One visible row of the tree.
struct FlatRow {
    std::string fullPath;
    std::string name;
    bool isDirectory = false;
    std::string ext;
    int depth = 0;
    friend bool operator==(const FlatRow&, const FlatRow&) = default;
};

std::unique_ptr<TreeNode> buildTree(const std::vector<WebProjectFile>& files);
void sortChildren(TreeNode& node);
// The root's descendants depth first, a folder's children only while it is open.
std::vector<FlatRow> flattenedRows(const TreeNode& root, const std::set<std::string, std::less<>>& expanded);

std::string iconName(std::string_view ext);
// The starter text of a new file, chosen by the typed path's extension.
std::string stubContent(std::string_view path);

} // namespace kiv::webdesigner::views
