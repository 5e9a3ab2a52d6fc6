#pragma once

#include <string>
#include <string_view>

namespace kiv::settings {

// This system's places, for the texts that name a folder.
struct PlatformPlaces {
    std::string home;
    // The program's data folder.
    std::string dataDirectory;
    // The user's videos folder (the user-dirs file's XDG_VIDEOS_DIR).
    std::string videosDirectory;
};

// The Settings texts written for the Mac, with this system's places put in
// for the Mac's (home shown as "~"); the wording is kept. The Mac's system
// settings pages have no counterpart here, so controls that open one are
// hidden.
class PlatformText {
public:
    explicit PlatformText(PlatformPlaces places);

    std::string text(std::string_view macText) const;
    // `path` with a leading home folder written as "~".
    std::string abbreviated(std::string_view path) const;
    // Where generated videos and recordings go by default.
    std::string videosFolder() const;

private:
    PlatformPlaces m_places;
};

} // namespace kiv::settings
