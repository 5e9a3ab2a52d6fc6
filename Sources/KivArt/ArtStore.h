#pragma once

#include "KivArt/ArtGallery.h"
#include "KivArt/GenerativeArtManager.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace kiv::art {

// The one render manager and the one gallery of a brain, each made on its
// first use: concurrent first calls wait for it and get the same object.
class ArtStore {
public:
    // The gallery's file as health and the art roads name it.
    static constexpr std::string_view kGalleryFileName = "art/library.db";

    // Why the gallery's file cannot serve, as the fields an answer carries
    // ({"error", "file", "cause", "fix", "state"}); none while it serves.
    using GalleryProblem = std::function<std::optional<nlohmann::json>()>;

    // `backupsDirectory` keeps the gallery's daily copies; empty keeps none.
    ArtStore(std::shared_ptr<ArtRenderPort> renderer, std::string galleryDirectory, std::string backupsDirectory = {});

    GenerativeArtManager& manager();
    // Initialised before it is handed out.
    ArtGallery& gallery();

    // The state the gallery's open read; none before it opened, or when it serves.
    std::optional<sqlite::StoreState> galleryState() const;
    // Where the art tools learn that the gallery cannot serve, before any
    // render or read: set once while the program is made.
    void readProblemsFrom(GalleryProblem problem) { m_problem = std::move(problem); }
    std::optional<nlohmann::json> galleryProblem() const { return m_problem ? m_problem() : std::nullopt; }

private:
    std::shared_ptr<ArtRenderPort> m_renderer;
    std::string m_galleryDirectory;
    std::string m_backupsDirectory;
    GalleryProblem m_problem;
    std::atomic<ArtGallery*> m_opened { nullptr };
    std::once_flag m_managerMade;
    std::once_flag m_galleryMade;
    std::unique_ptr<GenerativeArtManager> m_manager;
    std::unique_ptr<ArtGallery> m_gallery;
};

} // namespace kiv::art
