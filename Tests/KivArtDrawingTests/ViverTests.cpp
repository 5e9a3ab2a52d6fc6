/*
 * Checks the drawing tools at three levels: their definitions, the static builders for prompts and
 * for the HTML page, and `execute` with its JSON answers. The builders are called directly with
 * fixed inputs and their text is compared. `execute` runs on a Viver whose services are left out
 * or replaced by a local fake server. Its failures come back as JSON text with `ok` false and an
 * `error`, so the tests compare either the whole text or the parsed fields.
 */
#include "KivArtDrawing/Viver.h"

#include "KivBase/Base64.h"
#include "KivBase/Files.h"
#include "KivCanvas/CanvasStore.h"
#include "KivFlux/SAM2Extractor.h"
#include "KivFlux/ToonCrafterGenerator.h"
#include "KivFlux/WanGenerator.h"
#include "KivImageLibrary/ImageLibrary.h"
#include "KivTestSupport/FakeComfyUI.h"
#include "KivTestSupport/TempDir.h"
#include "KivTestSupport/TestPictures.h"

#include <gtest/gtest.h>

#include <mutex>

namespace kiv::art::test {

namespace {

Viver::BloomImage drawingAt(const std::string& path, std::string soul = "Tessaly", std::string backend = "flux")
{
    return { .dancerIndex = 0, .dancerLabel = "spin", .soulName = std::move(soul), .variant = 0, .imageUUID = "U", .filePath = path,
        .width = 1024, .height = 1024, .backend = std::move(backend) };
}

std::size_t occurrences(const std::string& text, std::string_view piece)
{
    std::size_t count = 0;
    // Restarting one character past the last hit also counts overlapping matches: "aa" in "aaa"
    // gives 2.
    for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        ++count;
    return count;
}

} // namespace

TEST(Viver, DefinitionsMatchTheirNamesExactlyAndUnknownToolsAreRefused)
{
    for (auto name : Viver::toolNames) {
        auto definition = Viver::definition(name);
        // The assertion ends the test here, before the lines below could dereference an empty
        // optional.
        ASSERT_TRUE(definition) << name;
        EXPECT_EQ((*definition)["name"], name);
        EXPECT_EQ((*definition)["parameters"]["type"], "object");
        // Each member has its type and description, and a count its bounds.
        for (const auto& [property, schema] : (*definition)["parameters"]["properties"].items()) {
            EXPECT_TRUE(schema.contains("type") && schema.contains("description")) << name << "." << property;
            // A key outside these four, such as `enum`, fails the test, so a definition that needs
            // a new schema key has to be matched by a change here.
            for (const auto& [key, value] : schema.items())
                EXPECT_TRUE(key == "type" || key == "description" || key == "minimum" || key == "maximum") << name << "." << property << ": " << key;
        }
    }
    // Near misses of real names: a capital letter, a trailing space, nothing at all and a bare
    // prefix. The lookup must not trim, fold case or match by prefix.
    for (auto name : { "Bloom_drawing", "bloom_drawing ", "", "animate_" })
        EXPECT_FALSE(Viver::definition(name)) << name;
    EXPECT_EQ(Viver::definition("extract_figures").value()["parameters"]["required"], nlohmann::json::array({ "triptych_uuid" }));

    Viver viver({});
    // Comparing the whole text works because nlohmann::json keeps object keys sorted, which puts
    // `error` before `ok`.
    EXPECT_EQ(viver.execute("", nlohmann::json::object()), R"({"error":"Unknown drawing tool: ","ok":false})");
    EXPECT_EQ(viver.execute("animate_", nlohmann::json::object()), R"({"error":"Unknown drawing tool: animate_","ok":false})");
    // The name holds quotes and a line feed. Pasted into the answer unescaped, they would make the
    // parse throw.
    auto quoted = nlohmann::json::parse(viver.execute("say \"hi\"\n", nlohmann::json::object()));
    EXPECT_EQ(quoted["error"], "Unknown drawing tool: say \"hi\"\n");
}

TEST(Viver, TheHandsWeaveTheSoulAndTheVariantIntoTheirPrompts)
{
    const auto& dancers = Viver::defaultDancers();
    const auto& tessaly = Viver::drawingRoster()[0];
    auto figure = Viver::figurePrompt(dancers[0], tessaly, 3);
    EXPECT_TRUE(figure.starts_with("Single continuous line drawing. One unbroken thin black ink stroke")) << figure;
    // Variants count from 0 in the code and from 1 in the prompt, so variant 3 reads "Variant 4."
    EXPECT_TRUE(figure.ends_with(dancers[0].pose + ". Soul: " + tessaly.aestheticHint + ". Variant 4.")) << figure;
    // 9 is the length of "Subject: ", so the sum is the offset where the subject's own text
    // begins. It must equal the length of the fixed lead-in.
    EXPECT_EQ(figure.find("Subject: ") + 9, std::string("Single continuous line drawing. One unbroken thin black ink stroke describing the whole figure. "
                                                         "No shading, no fill, no color, no background \u2014 just one elegant pen line on plain "
                                                         "white paper. Minimal hand-drawn sketchbook style, gestural, confident. Subject: ")
                                                  .size());

    const std::string layoutEnd = "no facial detail.\n";
    struct Case {
        std::size_t dancerCount;
        std::string poses;
    };
    // Places without a dancer are dropped, not left blank: two dancers give LEFT and CENTER but no
    // RIGHT. With none, an empty line stands between the layout text and the soul.
    for (const auto& [count, poses] : {
             Case { 3, "  LEFT: " + dancers[0].pose + "\n  CENTER: " + dancers[1].pose + "\n  RIGHT: " + dancers[2].pose },
             Case { 2, "  LEFT: " + dancers[0].pose + "\n  CENTER: " + dancers[1].pose },
             Case { 0, "" },
         }) {
        std::vector<Viver::DancerSubject> drawn(dancers.begin(), dancers.begin() + static_cast<std::ptrdiff_t>(count));
        auto sheet = Viver::sheetPrompt(tessaly, 0, drawn);
        EXPECT_TRUE(sheet.starts_with("Single continuous line drawing.")) << sheet;
        EXPECT_NE(sheet.find("gestural, confident. Triptych layout: "), std::string::npos) << sheet;
        EXPECT_TRUE(sheet.ends_with(layoutEnd + poses + "\nSoul: " + tessaly.aestheticHint + ". Variant 1.")) << sheet;
    }
    // A sheet has three places, so a fourth dancer must leave the prompt unchanged.
    auto four = dancers;
    four.push_back({ "bow", "ballet dancer bowing" });
    EXPECT_EQ(Viver::sheetPrompt(tessaly, 0, four), Viver::sheetPrompt(tessaly, 0, dancers));
}

TEST(Viver, TheGridPageEscapesItsCaptionsLeavesOutUnreadableFilesAndStaysUnderItsLimit)
{
    kiv::test::TempDir folder;
    const auto small = folder.file("small.png");
    ASSERT_TRUE(base::writeFileAtomically(small, kiv::test::testPNG(40, 20)));
    // The limit of 1,048,576 bytes leaves room for the small picture, so its bytes are embedded
    // unaltered. gone.png is never written, and its record has to drop out without spoiling the
    // page.
    auto page = Viver::bloomGridHTML({ drawingAt(small, "A&B <\"x\">", "flux & co"), drawingAt(folder.file("gone.png")) }, 1 << 20);
    EXPECT_EQ(occurrences(page, "<figure>"), 1u);
    EXPECT_NE(page.find("<div class=\"grid\"><figure>\n  <img src=\"data:image/png;base64," + base::base64Encode(kiv::test::testPNG(40, 20))
                  + "\" alt=\"spin \u00b7 A&amp;B &lt;&quot;x&quot;&gt;\">\n"),
        std::string::npos)
        << page;
    EXPECT_NE(page.find("<span class=\"sub\">v1 \u00b7 flux &amp; co</span></figcaption>\n</figure></div>\n</body></html>"), std::string::npos);

    // Past the limit each picture is embedded as a smaller copy, and every one still shows.
    const auto large = folder.file("large.png");
    ASSERT_TRUE(base::writeFileAtomically(large, kiv::test::testPNG(1600, 800)));
    std::vector<Viver::BloomImage> many(12, drawingAt(large));
    // Twelve pictures share 4,194,304 bytes, about 349,525 each. That share must also cover the
    // markup and the base64 text, which is a third longer than the bytes it encodes.
    const std::size_t limit = 4 * 1024 * 1024;
    auto shrunk = Viver::bloomGridHTML(many, limit);
    EXPECT_LE(shrunk.size(), limit);
    EXPECT_EQ(occurrences(shrunk, "<figure>"), 12u);
    // A few leading characters would match any PNG, since they share a signature. 4096 characters
    // cover the first 3072 bytes of the original picture.
    EXPECT_EQ(shrunk.find(base::base64Encode(kiv::test::testPNG(1600, 800)).substr(0, 4096)), std::string::npos);
}

TEST(Viver, ExtractFiguresNeedsALibraryAndTheAnimationsReadTheirArgumentsBeforeAnyServer)
{
    std::mutex mutex;
    std::vector<std::string> lines;
    kiv::test::FakeComfyUI comfy;
    // Declared after the mutex, the lines and the fake server because its callbacks refer to them;
    // it is therefore destroyed before they are.
    Viver viver({ .sam2 = [&] { return std::make_unique<flux::SAM2Extractor>(flux::ComfyConnection { .baseURL = comfy.baseUrl() }, "cpu"); },
        .log = [&](std::string_view line) {
            std::lock_guard lock(mutex);
            lines.emplace_back(line);
        } });
    EXPECT_EQ(viver.execute("extract_figures", { { "triptych_uuid", "A" } }),
        R"({"error":"The image library is not open yet, so the triptych cannot be found. Try again once Kiv has finished starting.","ok":false})");
    // The extractor factory is set, yet the missing library is what gets reported, and it is
    // logged exactly once.
    EXPECT_EQ(lines, std::vector<std::string> { "[Viver] extract_figures: image library not available" });
    EXPECT_EQ(viver.execute("animate_image", { { "prompt", "spin" } }),
        R"({"error":"animate_image requires `seed_uuid` (from a previous image library record).","ok":false})");
    // One character over the limit of 128, as the prompt further down is one over 2000.
    auto tooLong = nlohmann::json::parse(viver.execute("animate_image", { { "seed_uuid", std::string(129, 'A') } }));
    EXPECT_EQ(tooLong["ok"], false);
    EXPECT_NE(tooLong["error"].get<std::string>().find("`seed_uuid` is longer than 128 characters"), std::string::npos);
    auto longPrompt = nlohmann::json::parse(viver.execute("animate_drawing_pair", { { "frame_a_uuid", "A" }, { "frame_b_uuid", "B" }, { "prompt", std::string(2001, 'x') } }));
    EXPECT_NE(longPrompt["error"].get<std::string>().find("`prompt` is longer than 2000 characters"), std::string::npos);
    EXPECT_TRUE(comfy.requests().empty());
}

} // namespace kiv::art::test
