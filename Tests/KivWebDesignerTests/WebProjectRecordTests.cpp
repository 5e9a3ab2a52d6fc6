// project.json as the store writes and reads it.

#include "KivWebDesigner/WebProject.h"

#include <gtest/gtest.h>

namespace kiv::webdesigner {
namespace {

// Builds a record whose other fields are valid. The meta text is inserted as it is, so a caller
// can pass wrong types, and the creation time can be replaced by a malformed one.
std::string record(std::string_view meta, std::string_view created = "2026-04-25T09:30:00Z")
{
    return std::string(R"({"id":"abcd1234","name":"Shop","createdAt":")") + std::string(created)
        + R"(","modifiedAt":"2026-04-25T09:31:00Z","rootFile":"index.html","meta":)" + std::string(meta) + "}";
}

TEST(WebProjectRecord, AnEmptyMetaLoadsEveryDefaultAndAPresentZeroScaleStays)
{
    auto project = parseProjectRecord(record("{}"));
    ASSERT_TRUE(project);
    EXPECT_EQ(project->meta, WebProjectMeta {});
    EXPECT_EQ(project->meta.halftoneScale, 1.0);
    EXPECT_EQ(project->rootFile, "index.html");
    // The default of 1.0 applies only when the key is absent, so an explicit 0 must survive. A
    // null title is treated like an absent one and gives the empty string.
    auto zero = parseProjectRecord(record(R"({"halftoneScale":0,"title":null})"));
    ASSERT_TRUE(zero);
    EXPECT_EQ(zero->meta.halftoneScale, 0.0);
    EXPECT_EQ(zero->meta.title, "");
}

TEST(WebProjectRecord, UnreadableRecords)
{
    // In order: no meta, no rootFile, fractional seconds, no date at all, text for a flag, text
    // for a number, fractional seconds in an optional date, an array, and plain text. One bad
    // field refuses the whole record, even an optional one.
    const std::vector<std::string> unreadable = {
        R"({"id":"abcd1234","name":"Shop","createdAt":"2026-04-25T09:30:00Z","modifiedAt":"2026-04-25T09:31:00Z","rootFile":"index.html"})",
        R"({"id":"abcd1234","name":"Shop","createdAt":"2026-04-25T09:30:00Z","modifiedAt":"2026-04-25T09:31:00Z","meta":{}})",
        record("{}", "2026-04-25T09:30:00.123Z"),
        record("{}", "yesterday"),
        record(R"({"isDraft":"yes"})"),
        record(R"({"halftoneScale":"1"})"),
        record(R"({"lastDeployAt":"2026-04-25T09:30:00.5Z"})"),
        "[]",
        "not json",
    };
    for (const auto& text : unreadable)
        EXPECT_FALSE(parseProjectRecord(text)) << text;
}

TEST(WebProjectRecord, WritesSortedKeysLeavesAbsentSettingsAndSecretsOutAndReadsBackEqual)
{
    auto project = WebProject::named("Shop");
    project.meta.pagesProjectName = "shop-site";
    // Reuses the creation time, which has to survive the written form anyway for the comparison at
    // the end to hold.
    project.meta.lastDeployAt = project.createdAt;
    project.meta.accessPassword = "hunter2";
    project.meta.accessSessionSecret = "s3cret";
    const auto json = projectRecordJSON(project);
    std::vector<std::string> keys;
    for (const auto& [key, value] : json.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string> { "createdAt", "id", "meta", "modifiedAt", "name", "rootFile" }));
    const auto text = json.dump(2);
    // A setting that was never given is left out entirely; the search for null below makes sure it
    // is not written as an empty value either.
    EXPECT_EQ(text.find("customDomain"), std::string::npos);
    EXPECT_EQ(text.find("hunter2"), std::string::npos);
    EXPECT_EQ(text.find("access"), std::string::npos);
    EXPECT_EQ(text.find("null"), std::string::npos);
    EXPECT_NE(text.find("\"pagesProjectName\": \"shop-site\""), std::string::npos);
    auto back = parseProjectRecord(text);
    ASSERT_TRUE(back);
    // The written text has no secrets, so the record read back has none. They are cleared here to
    // leave only the fields that should be equal.
    project.meta.accessPassword.reset();
    project.meta.accessSessionSecret.reset();
    EXPECT_EQ(*back, project);
    // A new id is eight lowercase hexadecimal digits.
    EXPECT_EQ(project.id.size(), 8U);
    EXPECT_EQ(project.id.find_first_not_of("0123456789abcdef"), std::string::npos);
}

TEST(WebProjectRecord, TemplateRawValuesAndFileNames)
{
    EXPECT_EQ(templateFromRawValue("Landing Page"), WebProjectTemplate::landingPage);
    // The raw value must match exactly, including case.
    EXPECT_FALSE(templateFromRawValue("landing page"));
    EXPECT_EQ(rawValue(WebProjectTemplate::showroom3d), "3D Showroom");
    WebProjectFile file { .path = "assets/Logo.PNG" };
    EXPECT_EQ(file.name(), "Logo.PNG");
    // The extension is lowercased while the name keeps its spelling, so Logo.PNG counts as png.
    EXPECT_EQ(file.ext(), "png");
    // A name without a dot has no extension, and the folder in front of it is not mistaken for
    // one.
    EXPECT_EQ(WebProjectFile { .path = "css/Makefile" }.ext(), "");
}

} // namespace
} // namespace kiv::webdesigner
