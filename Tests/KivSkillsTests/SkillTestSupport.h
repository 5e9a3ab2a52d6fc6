/*
 * Gives the skill tests one shared manifest, as text and as a decoded value, and a helper that
 * writes files into folders that may not exist yet.
 */
#pragma once

#include "KivBase/Files.h"
#include "KivSkills/SkillManifest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace kiv::skills::test {

// Leaves out provenance, examples and the signature fields, because tests check the defaults for
// them.
inline const char* kManifestJSON = R"({
  "manifestVersion": 1,
  "id": "ai.kiv.weather",
  "name": "Weather",
  "description": "Forecasts.",
  "version": "1.0.0",
  "author": "Ann",
  "icon": "cloud",
  "tags": ["weather"],
  "permissions": {"network": false, "filesystem": false, "subprocess": false, "requiresUserConfirmation": true},
  "tools": [{
    "name": "get_forecast",
    "displayName": "Get forecast",
    "description": "Forecast for a city.",
    "inputSchema": {"type": "object", "properties": {"city": {"type": "string"}}},
    "executor": {"kind": "prompt", "template": "Forecast for {{city}}"}
  }],
  "createdAt": "2025-01-02T03:04:05Z",
  "updatedAt": "2025-01-02T03:04:05Z"
})";

inline SkillManifest sampleManifest()
{
    auto manifest = decodeManifest(*json::parse(kManifestJSON));
    // ASSERT_TRUE can't be used here, since it returns without a value.
    EXPECT_TRUE(manifest) << (manifest ? "" : manifest.error().message);
    return *manifest;
}

// Returns void because ASSERT_TRUE needs it; a failure ends this helper, not the calling test.
inline void writeText(const std::filesystem::path& path, const std::string& text)
{
    std::filesystem::create_directories(path.parent_path());
    ASSERT_TRUE(base::writeFileAtomically(path.string(), text));
}

} // namespace kiv::skills::test
