/*
 * Runs the Kontext generator against a fake ComfyUI server inside the test and checks both ends of
 * the exchange: what the caller gets back and what the server received. A test scripts the
 * server's answers first, then connects a generator to its base URL, calls it, and reads the
 * recorded uploads, queued graphs and request counts. An edit uploads the reference, queues a
 * graph that names the stored file, and fetches the resulting picture; a failed upload must end it
 * before anything is queued. The LineLog handed to the connection collects the messages, whose
 * text and order are part of what is checked.
 */
#include "ComfyTestKit.h"

#include "KivFlux/KontextGenerator.h"
#include "KivTestSupport/TestPictures.h"

#include <gtest/gtest.h>

#include <regex>

namespace kiv::flux::test {

namespace {

using kiv::test::FakeComfyUI;

// The argument is the whole value of unet_name, not just a file name. A usable value is an array
// whose first element is the array of names, such as [["a.safetensors"]], so the cases can also
// pass wrongly shaped values.
std::string unetAnswer(const nlohmann::json& unetName)
{
    return nlohmann::json { { "UNETLoader", { { "input", { { "required", { { "unet_name", unetName } } } } } } } }.dump();
}

// Puts the most significant byte first, as PNG stores its integers: 300 is 0x0000012C and becomes
// 00 00 01 2C. The brace list makes a string of exactly four chars, zero bytes included.
std::string bigEndian(std::uint32_t value)
{
    return { static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8), static_cast<char>(value) };
}

} // namespace

TEST(KontextGenerator, IsAvailableOnlyWhenTheUNETListNamesALowerCaseKontextFile)
{
    using List = std::vector<std::string>;
    struct Case {
        int status;
        std::string body;
        bool available;
    };
    // Only the first row may pass. The others each break one condition: letter case, an empty
    // list, names not nested in an inner array, a number among the names, a missing unet_name, a
    // body that is not JSON, and a good body under status 404. The row with the 3 shows that one
    // non-string entry spoils the list even when a matching name precedes it.
    const std::vector<Case> cases {
        { 200, unetAnswer(nlohmann::json::array({ List { "flux1-schnell.safetensors", "flux1-kontext-dev.safetensors" } })), true },
        { 200, unetAnswer(nlohmann::json::array({ List { "FLUX1-KONTEXT-DEV.safetensors" } })), false },
        { 200, unetAnswer(nlohmann::json::array({ List {} })), false },
        { 200, unetAnswer(nlohmann::json::array({ "flux1-kontext-dev.safetensors" })), false },
        { 200, unetAnswer(nlohmann::json::array({ nlohmann::json::array({ "flux1-kontext-dev.safetensors", 3 }) })), false },
        { 200, nlohmann::json { { "UNETLoader", { { "input", { { "required", nlohmann::json::object() } } } } } }.dump(), false },
        { 200, "not json", false },
        { 404, unetAnswer(nlohmann::json::array({ List { "flux1-kontext-dev.safetensors" } })), false },
    };
    for (const auto& testCase : cases) {
        FakeComfyUI server;
        server.answerObjectInfo("UNETLoader", { testCase.status, {}, testCase.body });
        LineLog log;
        KontextGenerator generator(connectionTo(server.baseUrl(), log));
        EXPECT_EQ(generator.checkAvailable(), testCase.available) << testCase.body;
        // Being unavailable is an ordinary answer, so even the 404 and the unreadable body must
        // leave the log empty.
        EXPECT_TRUE(log.lines().empty());
    }
}

TEST(KontextGenerator, ReadsTheSizeFromAPNGHeaderOnly)
{
    const std::string signature { "\x89PNG\r\n\x1a\n", 8 };
    // Eight signature bytes and eight filler bytes put the width at offset 16 and the height at
    // offset 20. The filler stands where a real file has the chunk length and type, so the parser
    // must not insist on those.
    const std::string header = signature + "abcdefgh" + bigEndian(1) + bigEndian(2);
    EXPECT_EQ(KontextGenerator::parsePNGDimensions(header), (std::pair<std::int64_t, std::int64_t> { 1, 2 }));
    // The width must be put together unsigned: read as a signed 32-bit number it would be -1. A
    // height of 0 is handed on, not refused.
    EXPECT_EQ(KontextGenerator::parsePNGDimensions(signature + "abcdefgh" + bigEndian(0xFFFFFFFF) + bigEndian(0)),
        (std::pair<std::int64_t, std::int64_t> { 4'294'967'295, 0 }));
    // The height ends at byte 24, so 23 bytes must give no size instead of a read past the end.
    EXPECT_FALSE(KontextGenerator::parsePNGDimensions(header.substr(0, 23)));
    EXPECT_FALSE(KontextGenerator::parsePNGDimensions(kiv::test::testJPEGHead()));
    EXPECT_EQ(KontextGenerator::parsePNGDimensions(kiv::test::testPNG(300, 200)), (std::pair<std::int64_t, std::int64_t> { 300, 200 }));
}

TEST(KontextGenerator, UploadsTheReferenceByteForByteAndEditsTheStoredName)
{
    FakeComfyUI server;
    // The stored name differs from the one sent, which lets the graph check below prove that the
    // name in the server's reply is used.
    server.storeUploadsAs("kiv_ref_stored (1).png");
    LineLog log;
    KontextGenerator generator(connectionTo(server.baseUrl(), log));
    // The tail holds a NUL, a line break and two dashes, the bytes that text handling or multipart
    // framing could trip over. The length 9 is needed because the literal would otherwise end at
    // its leading NUL.
    const auto reference = kiv::test::testJPEGHead() + std::string("\0\r\n--tail", 9);

    auto edited = generator.generate("make the sky orange", reference, 20, 2.5);

    ASSERT_TRUE(edited);
    EXPECT_EQ(edited->data, server.picture());
    EXPECT_EQ(edited->width, 64);
    EXPECT_EQ(edited->height, 32);
    auto uploads = server.uploads();
    ASSERT_EQ(uploads.size(), 1u);
    const auto& upload = uploads[0];
    EXPECT_TRUE(std::regex_match(upload.boundary, std::regex("kiv-kontext-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")))
        << upload.boundary;
    EXPECT_TRUE(std::regex_match(upload.fileName, std::regex("kiv_ref_[0-9]{10,}_[0-9a-f]{8}\\.png"))) << upload.fileName;
    const auto& b = upload.boundary;
    // Compares the whole body, so the order of the parts and each CRLF count. The part is labelled
    // image/png although the reference here is a JPEG.
    EXPECT_EQ(upload.body,
        "--" + b + "\r\nContent-Disposition: form-data; name=\"image\"; filename=\"" + upload.fileName
            + "\"\r\nContent-Type: image/png\r\n\r\n" + reference + "\r\n--" + b
            + "\r\nContent-Disposition: form-data; name=\"overwrite\"\r\n\r\ntrue\r\n--" + b + "--\r\n");

    auto graph = server.queuedGraphs().at(0);
    EXPECT_EQ(graph.size(), 13u);
    EXPECT_EQ(graph["190"]["inputs"]["image"], "kiv_ref_stored (1).png");
    EXPECT_EQ(graph["6"]["inputs"]["text"], "make the sky orange");
    EXPECT_EQ(graph["35"]["inputs"]["guidance"], 2.5);
    EXPECT_EQ(graph["31"]["inputs"]["steps"], 20);
    // An input given as an array is a link: output 0 of node 124.
    EXPECT_EQ(graph["31"]["inputs"]["latent_image"], nlohmann::json::array({ "124", 0 }));
    EXPECT_EQ(graph["136"]["inputs"]["filename_prefix"], "kiv_kontext");
    EXPECT_TRUE(log.lines().empty());
}

TEST(KontextGenerator, TwoUploadsInOneSecondSendDifferentNames)
{
    FakeComfyUI server;
    LineLog log;
    KontextGenerator generator(connectionTo(server.baseUrl(), log));
    // Both calls may fall within the same second, so a clock reading alone could not keep the
    // names apart.
    ASSERT_TRUE(generator.uploadReferenceImage("first"));
    ASSERT_TRUE(generator.uploadReferenceImage("second"));
    auto uploads = server.uploads();
    ASSERT_EQ(uploads.size(), 2u);
    EXPECT_NE(uploads[0].fileName, uploads[1].fileName);
    EXPECT_NE(uploads[0].boundary, uploads[1].boundary);
}

TEST(KontextGenerator, AnOutputThatIsNotAPNGComesBackAsSquare)
{
    FakeComfyUI server;
    server.setPicture(kiv::test::testJPEGHead());
    LineLog log;
    KontextGenerator generator(connectionTo(server.baseUrl(), log));
    auto edited = generator.generate("make it blue", kiv::test::testPNG(4, 4), 20, 2.5);
    ASSERT_TRUE(edited);
    // Without a PNG header there is no size to read, so 1024 by 1024 is reported and the edit
    // still succeeds.
    EXPECT_EQ(edited->width, 1024);
    EXPECT_EQ(edited->height, 1024);
}

TEST(KontextGenerator, AFailedUploadReportsItsCauseThenTheEditAndQueuesNothing)
{
    struct Case {
        bool serverUp;
        std::string firstLinePrefix;
    };
    // The second row reports HTTP 200 as a failure because the reply, though successful, carries
    // no stored name for the graph to use.
    for (const auto& testCase : { Case { false, "Kontext upload error: SafeFetch: " }, Case { true, "Kontext upload failed: HTTP 200" } }) {
        FakeComfyUI server;
        server.answerUpload({ 200, {}, "{\"subfolder\":\"\"}" });
        LineLog log;
        KontextGenerator generator(connectionTo(testCase.serverUp ? server.baseUrl() : downServer, log));

        EXPECT_FALSE(generator.generate("make it blue", kiv::test::testPNG(4, 4), 20, 2.5));
        auto lines = log.lines();
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_TRUE(lines[0].starts_with(testCase.firstLinePrefix)) << lines[0];
        EXPECT_EQ(lines[1], "Kontext: reference image upload failed");
        EXPECT_EQ(server.count("POST", "/prompt"), 0u);
    }
}

} // namespace kiv::flux::test
