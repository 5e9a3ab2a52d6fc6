#pragma once

#include <optional>
#include <string>
#include <string_view>

// The ten elements the preview's root page carries in its head: the inlined
// cards manifest with the fetch shim that answers from it, the bridges that
// report removals, reorders and text edits to the web designer window, the
// two viewer-frame helpers and the showroom's thumbnail dock. The block is
// always derived and rebuilt whole.
namespace kiv::webdesigner {

// The dock settings as stored; absent or not finite counts as not set.
struct DockSettings {
    std::optional<bool> magnify {};
    std::optional<double> baseSize {};
    std::optional<double> maxSize {};
    std::optional<double> spacing {};
    std::optional<double> width {};
};

struct DockValues {
    bool magnify { true };
    int base { 33 };
    int max { 132 };
    int spacing { 8 };
    int width { 0 };
    // max / base with three decimals.
    std::string maxScale { "4.000" };
};

DockValues dockValues(const DockSettings& settings);

std::string injectedBlock(std::string_view manifestText, std::string_view manifestRelativePath, const DockValues& dock);
// Every element of the block removed, each with one newline after it.
std::string removeAllInjectedBlocks(std::string_view html);
// Earlier copies removed, then the block right after "<head>" (any case),
// else after the "<html …>" tag, else at the top.
std::string withInjectedBlock(std::string_view html, std::string_view block);

} // namespace kiv::webdesigner
