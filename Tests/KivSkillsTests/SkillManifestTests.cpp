/*
 * Checks the path of a skill manifest from JSON to a validated value, plus the bytes used for
 * signing and the error texts. Reading tests edit the raw sample document and decode it, while
 * validator tests edit an already decoded sample and judge its contents. The two stages refuse
 * different things: decoding stops at the first wrong shape with one message, whereas validation
 * collects issues with paths, of which only errors make the manifest invalid and warnings do not.
 */
#include "KivSkills/SkillError.h"
#include "KivSkills/SkillManifest.h"
#include "KivSkills/SkillManifestValidator.h"

#include "SkillTestSupport.h"

#include <gtest/gtest.h>

namespace kiv::skills {
namespace {

json::Value document()
{
    // Parses anew on each call, so edits made for one case can't leak into the next. The result is
    // dereferenced unchecked, so the shared sample has to stay well-formed JSON.
    return *json::parse(test::kManifestJSON);
}

TEST(SkillManifestTest, MissingProvenanceReadsSelfAuthoredAndIsWrittenBack)
{
    auto manifest = decodeManifest(document());
    ASSERT_TRUE(manifest);
    // The sample has no provenance key; the default is filled in while reading and then written
    // out in full, so the key is present after one round trip.
    EXPECT_EQ(manifest->provenance, SkillProvenance::selfAuthored());
    auto written = encodeManifest(*manifest);
    ASSERT_TRUE(written);
    EXPECT_EQ(json::dump((*written)["provenance"]), R"({"attribution":"","origin":"selfAuthored"})");
    // The sample tool has no examples either; they are written as an empty array, not left out.
    EXPECT_EQ((*written)["tools"][0]["examples"], json::Value::array());
}

TEST(SkillManifestTest, ReadingFailuresNameTheirCause)
{
    // With remove set, the value at pointer is erased and replacement is ignored. A null message
    // means that only the failure itself is checked.
    struct Case {
        const char* pointer;
        json::Value replacement;
        bool remove;
        const char* message;
    };
    // An erased key and a null value are told apart: "missing key" for the first, "missing value
    // at" for the second. Enum texts are case-sensitive, so "selfauthored" is not read as
    // selfAuthored.
    const Case cases[] = {
        { "/tags", nullptr, true, "missing key 'tags'" },
        { "/name", nullptr, false, "missing value at name" },
        { "/tools/0/name", 5, false, "type mismatch at tools.0.name: expected a string" },
        { "/provenance", { { "origin", "selfauthored" }, { "attribution", "" } }, false, nullptr },
        { "/tools/0/executor/kind", "shell", false, nullptr },
        { "/tools/0/inputSchema", nullptr, true, "missing key 'inputSchema'" },
    };
    for (const auto& c : cases) {
        auto doc = document();
        json::Value::json_pointer pointer(c.pointer);
        // A JSON value is erased through its container, so the pointer is split: for
        // /tools/0/inputSchema the parent is /tools/0 and the key inputSchema.
        if (c.remove)
            doc[pointer.parent_pointer()].erase(pointer.back());
        else
            doc[pointer] = c.replacement;
        auto manifest = decodeManifest(doc);
        ASSERT_FALSE(manifest) << c.pointer;
        if (c.message) {
            EXPECT_EQ(manifest.error().message, c.message);
        }
    }
}

TEST(SkillManifestTest, DefaultsOfOptionalToolFields)
{
    auto doc = document();
    doc["tools"][0].erase("executor");
    // A null input schema is allowed and stays a null value, while a null output schema becomes an
    // empty optional. Erasing the inputSchema key altogether is a failure, as
    // ReadingFailuresNameTheirCause shows.
    doc["tools"][0]["inputSchema"] = nullptr;
    doc["tools"][0]["outputSchema"] = nullptr;
    // The copy is taken after the edits above, so both tools share them and also the same name.
    // Decoding lets the repeated name pass; the validator is the one that reports it.
    doc["tools"].push_back(doc["tools"][0]);
    // "text" is no part of a prompt executor, and the comparison at the end shows that it is
    // ignored.
    doc["tools"][1]["executor"] = { { "kind", "prompt" }, { "template", "t" }, { "text", "dropped" } };
    auto manifest = decodeManifest(doc);
    ASSERT_TRUE(manifest);
    const auto& placeholder = manifest->tools[0];
    // A tool without an executor gets a static output with a fixed text, and isPlaceholder
    // recognises it.
    EXPECT_TRUE(placeholder.executor.isPlaceholder());
    EXPECT_EQ(placeholder.executor.kindLabel(), "placeholder");
    EXPECT_EQ(placeholder.executor.ifStaticOutput()->text, "Not yet implemented.");
    EXPECT_TRUE(placeholder.inputSchema.isNull());
    EXPECT_FALSE(placeholder.outputSchema);
    EXPECT_EQ(manifest->tools[1].executor, SkillToolExecutor::prompt("t"));
}

TEST(SkillManifestTest, CanonicalBytesDropSignatureAndSortKeysAtEveryDepth)
{
    auto manifest = test::sampleManifest();
    // The line break has to appear escaped in the canonical bytes, so a raw newline found later
    // could come only from layout.
    manifest.description = "line one\nline two";
    auto plain = manifest.canonicalBytesForSigning();
    ASSERT_TRUE(plain);
    auto signed_ = manifest;
    signed_.signature = "ab";
    signed_.signerPublicKey = "cd";
    signed_.signerNodeID = "node";
    // Signing fills these three fields, so they must not affect the bytes; otherwise a signature
    // would stop matching as soon as it was stored.
    EXPECT_EQ(*signed_.canonicalBytesForSigning(), *plain);
    EXPECT_EQ(plain->find('\n'), std::string::npos);
    EXPECT_EQ(plain->find("signature"), std::string::npos);
    EXPECT_LT(plain->find("\"author\""), plain->find("\"createdAt\""));
    // The sample schema lists type before properties, so this order can come only from sorting
    // inside nested objects.
    EXPECT_LT(plain->find("\"properties\""), plain->find("\"type\":\"object\"}"));
    // rfind from position 0 is a starts-with check; it also fixes that no spaces are written.
    EXPECT_EQ(plain->rfind("{\"author\":\"Ann\",\"createdAt\":", 0), 0u);

    // Fields outside the signature must change the bytes, so that an edited name or a widened
    // permission no longer matches a signature.
    auto renamed = manifest;
    renamed.name = "Other";
    EXPECT_NE(*renamed.canonicalBytesForSigning(), *plain);
    auto permitted = manifest;
    permitted.permissions.network = true;
    EXPECT_NE(*permitted.canonicalBytesForSigning(), *plain);
}

TEST(SkillManifestTest, ProvenanceTexts)
{
    // An attribution of blanks counts as none, both in the credit line and for completeness.
    SkillProvenance learned { SkillProvenance::Origin::learnedFromUser, "   ", std::nullopt, std::nullopt };
    EXPECT_EQ(learned.creditLine("Weather"), "Weather \u2014 learned from an unnamed source");
    EXPECT_FALSE(learned.isComplete());
    EXPECT_EQ(SkillProvenance::selfAuthored().creditLine("Weather"), "");
    // Self-authored work is complete with an empty attribution, as there is nobody to credit.
    EXPECT_TRUE(SkillProvenance::selfAuthored().isComplete());
    EXPECT_TRUE(SkillPermissions::none().requiresUserConfirmation);
    EXPECT_FALSE(SkillPermissions::none().requestsAnyCapability());
}

// Starts from a valid sample, so an issue found comes from the change alone. The parameter is a
// plain function pointer, so the lambdas passed in can't capture anything.
SkillManifestValidator::Result validateWith(void (*change)(SkillManifest&))
{
    auto manifest = test::sampleManifest();
    change(manifest);
    return SkillManifestValidator::validate(manifest);
}

TEST(SkillManifestValidatorTest, IdsAndVersions)
{
    struct Case {
        const char* text;
        bool valid;
    };
    // An id needs at least two lowercase parts with a dot between them; an empty part, as in
    // "ai..kiv" or "ai.kiv.", is refused.
    for (auto [id, valid] : { Case { "a.b", true }, Case { "ai.kiv.weather", true }, Case { "ai-kiv-weather", false },
             Case { "Ai.kiv.weather", false }, Case { "ai..kiv", false }, Case { "ai.kiv.", false }, Case { "ai", false } }) {
        auto manifest = test::sampleManifest();
        manifest.id = id;
        auto result = SkillManifestValidator::validate(manifest);
        EXPECT_EQ(result.isValid(), valid) << id;
        if (!valid) {
            EXPECT_EQ(result.issues.front().path, "id");
        }
    }
    auto manifest = test::sampleManifest();
    manifest.id = "ai-kiv-weather";
    EXPECT_EQ(SkillManifestValidator::validate(manifest).issues.front().message,
        "id 'ai-kiv-weather' must be reverse-DNS (lowercase, contains a dot, e.g. 'ai.kiv.weather')");

    // The rule differs from Semantic Versioning: leading zeros and a fourth number pass, while a
    // "+build" suffix does not.
    for (auto [version, valid] : { Case { "1.2.3", true }, Case { "01.2.3", true }, Case { "1.2.3-beta.1", true }, Case { "1.2.3.4", true },
             Case { "1.2", false }, Case { "1.2.3+build", false }, Case { "v1.2.3", false } }) {
        auto changed = test::sampleManifest();
        changed.version = version;
        EXPECT_EQ(SkillManifestValidator::validate(changed).isValid(), valid) << version;
    }
}

TEST(SkillManifestValidatorTest, ToolRules)
{
    auto duplicates = validateWith([](SkillManifest& m) {
        m.tools[0].name = "run";
        m.tools.push_back(m.tools[0]);
        m.tools.push_back(m.tools[0]);
    });
    // Three tools called "run" give two errors: the first one counts as the owner of the name, and
    // each later one is reported at its own index.
    ASSERT_EQ(duplicates.errors().size(), 2u);
    EXPECT_EQ(duplicates.errors()[0].path, "tools[1].name");
    EXPECT_EQ(duplicates.errors()[1].path, "tools[2].name");
    EXPECT_EQ(duplicates.errors()[1].message, "duplicate tool name 'run' within skill");

    // A name has two or more characters, starts with a lowercase letter and may hold underscores
    // but no hyphens.
    for (auto [name, valid] : { std::pair { "ab", true }, std::pair { "get_weather", true }, std::pair { "a", false },
             std::pair { "Get_weather", false }, std::pair { "1abc", false }, std::pair { "a-b", false } }) {
        auto manifest = test::sampleManifest();
        manifest.tools[0].name = name;
        EXPECT_EQ(SkillManifestValidator::validate(manifest).isValid(), valid) << name;
    }

    auto empty = validateWith([](SkillManifest& m) { m.tools.clear(); });
    ASSERT_EQ(empty.issues.size(), 1u);
    EXPECT_EQ(empty.issues[0].path, "tools");

    auto arraySchema = validateWith([](SkillManifest& m) { m.tools[0].inputSchema = JSONValue::object({ { "type", JSONValue::string("array") } }); });
    EXPECT_TRUE(arraySchema.isValid());
    // Only a warning, so the manifest stays valid; at(0) throws if the list is empty, where [0]
    // would be undefined.
    EXPECT_EQ(arraySchema.warnings().at(0).path, "tools[0].inputSchema.type");

    auto placeholder = validateWith([](SkillManifest& m) { m.tools[0].executor = SkillToolExecutor::notYetImplemented(); });
    EXPECT_TRUE(placeholder.isValid());
    ASSERT_EQ(placeholder.warnings().size(), 1u);
    EXPECT_EQ(placeholder.warnings()[0].path, "tools[0].executor");
}

TEST(SkillManifestValidatorTest, VersionPermissionsAndProvenance)
{
    auto old = validateWith([](SkillManifest& m) { m.manifestVersion = 0; });
    EXPECT_EQ(old.issues.at(0).message, "must be >= 1, got 0");
    auto future = validateWith([](SkillManifest& m) { m.manifestVersion = 2; });
    EXPECT_EQ(future.issues.at(0).message, "version 2 newer than supported (1)");

    // Asking for a capability without confirmation is allowed but warned about.
    auto unconfirmed = validateWith([](SkillManifest& m) {
        m.permissions.network = true;
        m.permissions.requiresUserConfirmation = false;
    });
    EXPECT_TRUE(unconfirmed.isValid());
    EXPECT_EQ(unconfirmed.warnings().at(0).path, "permissions.requiresUserConfirmation");

    auto unattributed = validateWith([](SkillManifest& m) {
        m.provenance.origin = SkillProvenance::Origin::learnedFromUser;
        m.provenance.attribution = "  ";
    });
    EXPECT_EQ(unattributed.errors().at(0).message,
        "provenance.origin 'learnedFromUser' requires attribution \u2014 name the human(s) whose work informed this skill");

    // A scheme is enough, even without "//", while a relative path or a space is refused.
    EXPECT_TRUE(SkillManifestValidator::urlLooksValid("mailto:a@b.c"));
    EXPECT_TRUE(SkillManifestValidator::urlLooksValid("https://example.com/x"));
    EXPECT_FALSE(SkillManifestValidator::urlLooksValid("docs/page"));
    EXPECT_FALSE(SkillManifestValidator::urlLooksValid("https://a b"));
}

TEST(SkillErrorTest, Descriptions)
{
    EXPECT_EQ(SkillError::validationFailed({ "a: x", "b: y" }).description(), "Manifest validation failed: a: x; b: y");
    // The version found comes first, the supported maximum second.
    EXPECT_EQ(SkillError::unsupportedManifestVersion(3, 1).description(), "Unsupported manifest version 3; max supported is 1");
    EXPECT_EQ(SkillError::duplicateID("X").description(), "Skill with id 'X' is already installed");
}

} // namespace
} // namespace kiv::skills
