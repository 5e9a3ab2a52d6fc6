#pragma once

#include "KivImageGen/CreationItem.h"
#include "KivVideoGen/RunwayEngine.h"

#include "KivBase/NlohmannJson.h"

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::videogen {

// The video tool for the models, "runway_generate_video": a placeholder on
// the canvas while the cloud service works, the finished MP4 saved in the
// video folder, shown on the canvas and listed once, and one line of JSON.
// The key never reaches a page, a result or a log line.
class RunwayTools {
public:
    static constexpr std::array<std::string_view, 1> toolNames { "runway_generate_video" };

    // A canvas write, done and returned from on the canvas's own thread;
    // `listed`, when given, joins the creations list in that same step,
    // before the canvas records the write.
    using CanvasWrite = std::function<void(const std::string& title, const std::string& content,
        const std::optional<std::string>& attachmentPath, const std::optional<std::string>& mediaType,
        const std::optional<imagegen::CreationItem>& listed)>;

    struct Dependencies {
        std::shared_ptr<RunwayEngine> engine {};
        // The user's key, asked for at each call.
        std::function<std::optional<std::string>()> keyResolver {};
        std::string outputDir {};
        CanvasWrite write {};
    };

    // The output folder is made with the first finished video.
    explicit RunwayTools(Dependencies dependencies);

    static std::optional<nlohmann::json> definition(std::string_view name);
    std::string execute(std::string_view name, const nlohmann::json& args) const;

    // A title as the canvas shows it: "/" and ":" become "-", double quotes go.
    static std::string displayTitle(std::string_view title);

private:
    std::string generate(const nlohmann::json& args) const;
    std::string fail(const std::string& title, const std::string& prompt, const std::string& message) const;
    void show(const std::string& title, const std::string& content, const std::optional<std::string>& attachment = std::nullopt,
        const std::optional<std::string>& mediaType = std::nullopt, const std::optional<imagegen::CreationItem>& listed = std::nullopt) const;

    const Dependencies m_deps;
};

} // namespace kiv::videogen
