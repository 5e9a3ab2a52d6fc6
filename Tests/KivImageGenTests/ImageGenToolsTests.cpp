// The picture tools' own rules: arguments, the answer's texts, the canvas
// page, and which reference files a model may hand in.

#include "KivImageGen/ImageGenTools.h"

#include "KivBase/Files.h"
#include "KivFlux/FluxGenerator.h"
#include "KivFlux/KontextGenerator.h"
#include "KivImageGen/PollinationsBackend.h"
#include "KivImageLibrary/ImageLibrary.h"
#include "KivTestSupport/FakeComfyUI.h"
#include "KivTestSupport/TempDir.h"
#include "KivTestSupport/TestPictures.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace kiv::imagegen {
namespace {

using nlohmann::json;

TEST(ImageGenTools, ArgumentsThatReachNoEngineAndTheUnknownName)
{
    int asked = 0;
    ImageGenTools tools({ .engine = [&] {
        ++asked;
        return std::shared_ptr<ImageGenEngine>();
    } });
    EXPECT_EQ(tools.execute("generate_image", { { "prompt", "  \n" } }), R"({"ok":false,"error":"missing prompt"})");
    EXPECT_EQ(tools.execute("generate_image_b64", { { "prompt", 4 } }), R"({"ok":false,"error":"missing prompt"})");
    EXPECT_EQ(asked, 0);
    const std::string invalid = R"({"ok":false,"error":"reference_image_base64 invalid or missing"})";
    EXPECT_EQ(tools.execute("generate_image_b64", { { "prompt", "edit" } }), invalid);
    EXPECT_EQ(tools.execute("generate_image_b64", { { "prompt", "edit" }, { "reference_image_base64", "data:image/png;base64,iVBO\nRw0K" } }), invalid);
    EXPECT_EQ(asked, 0);
    // A whole data URL decodes; with no engine every backend has failed.
    EXPECT_EQ(tools.execute("generate_image_b64", { { "prompt", "edit" }, { "reference_image_base64", "data:image/png;base64,iVBORw0K" } }),
        R"json({"ok":false,"error":"all backends failed (ComfyUI offline + Pollinations unreachable). To make pictures, start a ComfyUI server on this computer (Kiv looks for it on port 8188), or connect to the network so the hosted Pollinations service can be reached."})json");
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(tools.execute("x", {}), "Unknown image gen tool: x");
    EXPECT_EQ((*ImageGenTools::definition("generate_image_b64"))["parameters"]["required"], json::array({ "prompt", "reference_image_base64" }));
    EXPECT_FALSE(ImageGenTools::definition("generate_images"));
}

TEST(ImageGenTools, TheCanvasPageAndTheEngineNames)
{
    const auto page = imagecanvas::html("a\"b <c>", "png", 1024, 1024, "flux", "flux1-schnell");
    EXPECT_NE(page.find("Generated with <span class=\"engine\">FLUX.1 Schnell (local)</span>"), std::string::npos);
    EXPECT_NE(page.find("1024 × 1024"), std::string::npos);
    EXPECT_NE(page.find("<title>a&quot;b &lt;c&gt;</title>"), std::string::npos);
    EXPECT_NE(page.find("src=\"data:image/png;base64,cG5n\""), std::string::npos);
    const std::tuple<std::string_view, std::string_view, std::string_view> names[] = {
        { "FLUX", "", "FLUX.1 Schnell (local)" },
        { "kontext", "x", "FLUX.1 Kontext (local img2img)" },
        { "pollinations", "flux", "Pollinations (cloud, free)" },
        { "chat", "m", "chat · m" },
        { "chat", "", "chat" },
    };
    for (const auto& [backend, model, label] : names)
        EXPECT_EQ(imagecanvas::friendlyName(backend, model), label) << backend;
}

TEST(ImageGenTools, OnlyAPictureIsTakenAsAReference)
{
    kiv::test::TempDir home;
    const auto png = home.file("fox.png");
    const auto key = home.file("id_ed25519");
    ASSERT_TRUE(base::writeFileAtomically(png, std::string("\x89PNG\r\n\x1a\n", 8) + "rest"));
    ASSERT_TRUE(base::writeFileAtomically(home.file("photo.jpg"), std::string("\xFF\xD8\xFF\xE0", 4) + "jpeg"));
    ASSERT_TRUE(base::writeFileAtomically(home.file("art.webp"), std::string("RIFF\x10\0\0\0WEBPVP8 ", 16)));
    ASSERT_TRUE(base::writeFileAtomically(key, "-----BEGIN OPENSSH PRIVATE KEY-----"));
    std::filesystem::create_symlink(png, home.file("linked.png"));
    std::filesystem::create_symlink(key, home.file("key.png"));
    EXPECT_TRUE(ImageGenTools::readReferencePicture(png));
    EXPECT_TRUE(ImageGenTools::readReferencePicture(home.file("photo.jpg")));
    EXPECT_TRUE(ImageGenTools::readReferencePicture(home.file("art.webp")));
    EXPECT_TRUE(ImageGenTools::readReferencePicture(home.file("linked.png")));
    EXPECT_FALSE(ImageGenTools::readReferencePicture(key));
    EXPECT_FALSE(ImageGenTools::readReferencePicture(home.file("key.png")));
    EXPECT_FALSE(ImageGenTools::readReferencePicture(home.path()));
    EXPECT_FALSE(ImageGenTools::readReferencePicture(home.file("missing.png")));
}

TEST(ImageGenTools, ANamedFileThatIsNoPictureMakesANewPictureAndNothingIsUploaded)
{
    kiv::test::FakeComfyUI comfy;
    kiv::test::TestHttpServer hosted;
    kiv::test::TempDir home;
    comfy.setPicture(kiv::test::testPNG(32, 32));
    auto library = std::make_shared<imagelibrary::ImageLibrary>(home.file("ImageLibrary"));
    library->initialize();
    flux::ComfyConnection connection { .baseURL = comfy.baseUrl(), .healthCacheDuration = 0, .logError = {}, .sleeper = [](std::chrono::nanoseconds, std::stop_token) {} };
    auto engine = std::make_shared<ImageGenEngine>(ImageGenEngine::Parts {
        .library = library,
        .flux = std::make_shared<flux::FluxGenerator>(connection),
        .kontext = std::make_shared<flux::KontextGenerator>(connection),
        .pollinations = std::make_shared<PollinationsBackend>(hosted.baseUrl()),
        .localOnlyMode = [] { return true; },
    });
    int shown = 0;
    ImageGenTools tools({ .engine = [&] { return engine; },
        .deliver = [&](const std::string&, const std::string&, const std::optional<std::string>&, const std::optional<std::string>&) { ++shown; } });
    ASSERT_TRUE(base::writeFileAtomically(home.file("notes.txt"), "not a picture"));

    auto answer = json::parse(tools.execute("generate_image", { { "prompt", "a red fox" }, { "reference_image_path", "file://" + home.file("notes.txt") } }));
    EXPECT_EQ(answer["backend"], "flux");
    EXPECT_EQ(comfy.count("POST", "/upload/image"), 0u);
    EXPECT_EQ(shown, 1);

    // ComfyUI down and the hosted fallback closed to a local-only user: nothing is shown.
    comfy.answerSystemStats({ 503, {}, "" });
    EXPECT_EQ(tools.execute("generate_image", { { "prompt", "a red fox" } }),
        R"json({"ok":false,"error":"no picture was made: no ComfyUI server answers on this computer; the hosted Pollinations is not asked while kiv.localOnlyMode is on. To make pictures, start a ComfyUI server on this computer (Kiv looks for it on port 8188), or connect to the network so the hosted Pollinations service can be reached."})json");
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(hosted.requests().empty());
}

} // namespace
} // namespace kiv::imagegen
