#pragma once

#include "KivBase/Environment.h"

#include <optional>
#include <string>

namespace kiv::base {

// Every file and folder the program keeps, resolved once where a program is
// composed (from KIV_DATA_DIR and the XDG folders, or from the folders a
// caller gives) and handed to each store, so nothing below reads the
// environment for a path again.
struct DataLayout {
    // What a caller may set instead of the environment's folders. A given
    // data folder also holds the "Kiv" folders, so two programs with their
    // own data folders share no file.
    struct Overrides {
        std::optional<std::string> dataDirectory {};
        std::optional<std::string> configDirectory {};
        std::optional<std::string> continuityDirectory {};
        std::optional<std::string> webProjectsDirectory {};
    };

    // Stores, secrets and diagnostics: $KIV_DATA_DIR, else <XDG data home>/ai.qavo.Kiv.
    std::string data;
    // The settings domains: <XDG config home>/ai.qavo.Kiv.
    std::string config;
    // What lives only while the program runs (installer downloads): <data>/run.
    std::string state;
    // The "Kiv" folder of per-user files kept apart from the stores: the
    // vector memory's settings, the continuity files, web projects and the
    // older vector store the one-shot import reads.
    std::string support;
    // The per-user "Kiv" folder under <XDG data home> the earlier product
    // kept: its memory store and the installed skills.
    std::string kivHome;
    std::string continuity;
    std::string webProjects;
    // The app registry's "kiv" folder (the installed apps and the dock
    // order): under <XDG data home> beside the data folder, or inside a data
    // folder KIV_DATA_DIR or a caller names.
    std::string appRegistry;
    // $KIV_INSTALLED_APPS_FILE, which moves the installed file (and the dock
    // order beside it) anywhere.
    std::optional<std::string> installedAppsFileOverride;
    // Where the registry's files were kept before KIV_DATA_DIR moved them
    // into the data folder: <XDG data home>/kiv.
    std::optional<std::string> earlierAppRegistry;
    // The user's private folder for this login session: $XDG_RUNTIME_DIR
    // when it names an absolute path.
    std::optional<std::string> runtime;

    static DataLayout resolve();
    static DataLayout resolve(const Overrides& overrides);

    std::string settingsFile() const { return config + "/" + kBundleIdentifier + ".json"; }
    std::string agentsDirectory() const { return data + "/agents"; }
    std::string installedAppsFile() const { return installedAppsFileOverride.value_or(appRegistry + "/installed_apps.json"); }
    std::string usageDatabase() const { return data + "/usage/usage.db"; }
    std::string foremanDatabase() const { return data + "/foreman.db"; }
    std::string zuzDatabase() const { return data + "/zuz.db"; }
    std::string entityGraphDatabase() const { return data + "/memory/entity_graph.db"; }
    std::string mentionsDatabase() const { return data + "/memory/mentions.db"; }
    std::string publishedModulesDirectory() const { return data + "/published-modules"; }
    std::string installerDirectory() const { return state + "/installer"; }
    // One folder per coding task, kept after the task ends.
    std::string zuraziruArtifactsDirectory() const { return support + "/zuraziru-artifacts"; }
    // The module drafts the forging view builds, one folder per draft.
    std::string moduleDraftsDirectory() const { return support + "/module-drafts"; }
    std::string legacyVectorsDatabase() const { return support + "/memory/vectors.db"; }
    std::string distillCursorFile() const { return data + "/memory/distill-cursor.txt"; }
    std::string legacyMemoryDirectory() const { return kivHome + "/memory"; }
    std::string skillsDirectory() const { return kivHome + "/skills"; }
    // Files handed to a chat as bytes, and the attachments a coding agent is
    // pointed at: in the session's folder when there is one, so they go at
    // logout, else in the data folder.
    std::string attachmentsDirectory() const { return sessionFolder() + "/attachments"; }
    std::string codingAgentAttachmentsDirectory() const { return sessionFolder() + "/cc-attachments"; }

private:
    std::string sessionFolder() const { return runtime ? *runtime + "/" + kBundleIdentifier : data; }
};

} // namespace kiv::base
