#pragma once

#include "KivNotifications/ForgeNoticeNames.h"
#include "KivBase/Error.h"
#include "KivBase/MainQueue.h"
#include "KivBase/Time.h"

#include "KivBase/NlohmannJson.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::notify {
class NotificationCenter;
}

namespace kiv::canvas {

class CanvasStore;
class DiskWrites;

// The tools through which a model draws on the one shared canvas and reads it
// back: write, stage, clear, read, modify, show a video and stream an SVG.
// Every problem is an answer text that changes nothing; each tool's store
// work is one task on the store's main queue, and a video's file work runs
// on the calling thread before it.
class CanvasTools {
public:
    // The most characters of content that canvas_read hands back.
    static constexpr std::size_t canvasReadMaxBytes = 8000;
    // The largest content or SVG fragment a tool accepts.
    static constexpr std::size_t maxArgumentBytes = 4 * 1024 * 1024;
    static constexpr std::size_t maxTitleCharacters = 200;
    static constexpr std::uintmax_t maxVideoBytes = std::uintmax_t { 8 } * 1024 * 1024 * 1024;
    static constexpr double oversizeRatio = 0.3;
    static constexpr std::string_view forgeFileWrote = notify::forge::kFileWrote;

    struct Options {
        std::shared_ptr<CanvasStore> store;
        std::shared_ptr<MainQueue> mainQueue;
        // Where the forge notice goes, the program's own centre; absent, none is posted.
        notify::NotificationCenter* center { nullptr };
        // The folder videos are copied into; the user's videos folder plus
        // "Kiv" when absent.
        std::function<std::string()> videoFolder;
        std::function<time::TimePoint()> now;
    };

    explicit CanvasTools(Options options);

    static const std::vector<std::string>& toolNames();
    // {name, description, parameters}; nothing for a name not in the list.
    static std::optional<nlohmann::json> definition(std::string_view name);

    // A call refused for its arguments or the canvas's state fails with
    // the sentence the model reads.
    Expected<std::string> execute(const std::string& toolName, const nlohmann::json::object_t& args) const;

private:
    Expected<std::string> execWrite(const nlohmann::json::object_t& args) const;
    Expected<std::string> execWriteStage(const nlohmann::json::object_t& args) const;
    Expected<std::string> execClear() const;
    Expected<std::string> execRead() const;
    Expected<std::string> execModify(const nlohmann::json::object_t& args) const;
    Expected<std::string> execShowVideo(const nlohmann::json::object_t& args) const;
    Expected<std::string> execStreamStart(const nlohmann::json::object_t& args) const;
    Expected<std::string> execStreamFeed(const nlohmann::json::object_t& args) const;
    Expected<std::string> execStreamFinish(const nlohmann::json::object_t& args) const;
    Expected<std::string> execStreamCancel() const;
    void feedForgeStorm(const std::string& path, const std::string& content) const;
    // Runs `change` as one task on the store's queue; the writes it made.
    DiskWrites changeOnDisk(const std::function<void()>& change) const;

    Options m_options;
};

// The user's videos folder (as xdg-user-dir VIDEOS names it, else ~/Videos)
// plus "Kiv".
std::string defaultVideoFolder();

// A cheap upper bound of the edit distance in characters: the positions that
// differ plus the difference in length.
std::size_t levenshteinUpperBound(std::string_view a, std::string_view b);

} // namespace kiv::canvas
