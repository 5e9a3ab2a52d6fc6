#pragma once

#include "KivArt/ArtStore.h"

#include "KivBase/NlohmannJson.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kiv::art {

// The art tools a model calls: "art_render" renders code and shows it on the
// canvas, "art_iterate" renders new code for a kept piece, "art_gallery"
// lists the newest pieces and "art_export" looks one up. Every answer is a
// compact JSON object with sorted keys, errors included; the routes of the
// gateway answer the same.
class ArtTools {
public:
    // Shows a piece's page on the canvas under its title; none: nowhere.
    using CanvasWrite = std::function<void(const std::string& title, const std::string& page)>;

    // The bounds of what a caller may hand in.
    static constexpr int kSmallestSide = 16;
    static constexpr int kLargestSide = 4096;
    static constexpr std::size_t kMaxCodeBytes = 1 << 20;
    static constexpr std::size_t kMaxTitleCharacters = 200;
    static constexpr std::size_t kMaxTags = 32;
    static constexpr std::size_t kMaxTagCharacters = 64;

    ArtTools(ArtStore& store, CanvasWrite canvas);

    static const std::vector<std::string>& toolNames();
    // {name, description, parameters}, none for another name.
    static std::optional<nlohmann::json> definition(const std::string& name);

    std::string execute(const std::string& name, const nlohmann::json::object_t& args);

    // The title made from code: its lines joined by spaces, 57 characters
    // and "…" past 60, "Untitled sketch" when empty.
    static std::string truncatedTitle(std::string_view code);

private:
    std::string render(const nlohmann::json::object_t& args);
    std::string iterate(const nlohmann::json::object_t& args);
    std::string listGallery(const nlohmann::json::object_t& args);
    std::string exportPiece(const nlohmann::json::object_t& args);
    std::string renderAndDeliver(const std::string& code, ArtBackend backend, std::int64_t width, std::int64_t height, const std::string& title,
        std::vector<std::string> tags, const std::string& parent);

    ArtStore& m_store;
    CanvasWrite m_canvas;
};

} // namespace kiv::art
