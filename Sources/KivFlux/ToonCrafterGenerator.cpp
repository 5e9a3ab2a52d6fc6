/*
 * Turns two keyframes into an MP4 of the motion between them with a ComfyUI graph. tween uploads
 * both frames, puts their stored names into the graph, queues it and polls for the one video it
 * saves. Every step depends on the one before, and the first failure ends the call with nothing.
 */
#include "KivFlux/ToonCrafterGenerator.h"

namespace kiv::flux {

ToonCrafterGenerator::ToonCrafterGenerator(ComfyConnection connection)
    : m_client(member(), std::move(connection))
{
}

ComfyMember ToonCrafterGenerator::member()
{
    // VHS_VideoCombine lists its files under "gifs" even when the format is MP4, so that key has
    // to be among the output keys.
    return ComfyMember {
        .prefix = "ToonCrafter",
        .probePath = "/object_info/ToonCrafterInterpolation",
        .probeMaxBytes = 5 * kMebibyte,
        .probeTest = [](int status, const std::string& body) { return listsNodeClass(status, body, "ToonCrafterInterpolation"); },
        .boundaryPrefix = "kiv-tooncraft-",
        .fileNamePrefix = "kiv_tc_",
        .outputKeys = { "gifs", "images" },
        .pollBound = 600,
        .output = { 200 * kMebibyte, 60, 120 },
        .refusalBody = RefusalBody::quoted,
    };
}

nlohmann::json ToonCrafterGenerator::buildWorkflow(const std::string& frameAName, const std::string& frameBName, const std::string& prompt,
    std::int64_t frames, std::int64_t fps, std::int64_t steps, double cfg)
{
    // Fits a frame into a 512 by 512 box without distorting it, with sides that are multiples of
    // 64. A 1920 by 1080 frame would fit at 512 by 288, and since 288 is not such a multiple, the
    // height is adjusted.
    auto resize = [](std::string_view source) {
        return nlohmann::json { { "image", link(source) }, { "width", 512 }, { "height", 512 }, { "upscale_method", "lanczos" },
            { "keep_proportion", true }, { "divisible_by", 64 }, { "crop", "disabled" } };
    };
    // The second frame takes its target size from the first one's resized output, node 5.
    // Keyframes of different shapes thus come out alike before node 28 joins them into one batch.
    auto second = resize("2");
    second["get_image_size"] = link("5");
    // The listing order carries no meaning; the links set the order of work. In node 28, image_1
    // is the start frame and image_2 the end frame, so swapping them reverses the motion. frames
    // goes to the interpolation and fps only to the video writer: 16 frames at 8 fps play for 2
    // seconds.
    return {
        { "1", workflowNode("LoadImage", { { "image", frameAName } }) },
        { "2", workflowNode("LoadImage", { { "image", frameBName } }) },
        { "5", workflowNode("ImageResizeKJ", resize("1")) },
        { "7", workflowNode("ImageResizeKJ", std::move(second)) },
        { "28", workflowNode("ImageBatchMulti", { { "inputcount", 2 }, { "image_1", link("5") }, { "image_2", link("7") } }) },
        { "52", workflowNode("DownloadAndLoadDynamiCrafterModel",
                    { { "model", "tooncrafter_512_interp-pruned-fp16.safetensors" }, { "dtype", "auto" }, { "fp8_unet", false } }) },
        { "59", workflowNode("DownloadAndLoadCLIPModel", { { "model", "stable-diffusion-2-1-clip-fp16.safetensors" } }) },
        { "61", workflowNode("DownloadAndLoadCLIPVisionModel", { { "model", "CLIP-ViT-H-fp16.safetensors" } }) },
        { "49", workflowNode("CLIPTextEncode", { { "text", prompt }, { "clip", link("59") } }) },
        { "50", workflowNode("CLIPTextEncode", { { "text", "" }, { "clip", link("59") } }) },
        { "57", workflowNode("ToonCrafterInterpolation",
                    { { "model", link("52") }, { "clip_vision", link("61") }, { "positive", link("49") }, { "negative", link("50") },
                        { "images", link("28") }, { "steps", steps }, { "cfg", cfg }, { "eta", 1.0 }, { "frames", frames },
                        { "seed", randomSeed() }, { "fs", 10 }, { "vae_dtype", "auto" } }) },
        { "58", workflowNode("ToonCrafterDecode", { { "model", link("52") }, { "latent", link("57") }, { "vae_dtype", "auto" } }) },
        { "29", workflowNode("VHS_VideoCombine",
                    { { "images", link("58") }, { "frame_rate", fps }, { "loop_count", 0 }, { "filename_prefix", "kiv_tooncraft" },
                        { "format", "video/h264-mp4" }, { "pingpong", false }, { "save_output", true } }) },
    };
}

std::optional<std::string> ToonCrafterGenerator::tween(const std::string& frameA, const std::string& frameB, const std::string& prompt,
    std::int64_t frames, std::int64_t fps, std::int64_t steps, double cfg, std::stop_token stop)
{
    // The two uploads carry different tags, "a_" and "b_", to tell the frames apart. If the first
    // fails, the second is not tried and nothing is queued.
    auto nameA = m_client.upload(frameA, "a_");
    if (!nameA) {
        m_client.report("ToonCrafter: keyframe upload failed");
        return std::nullopt;
    }
    auto nameB = m_client.upload(frameB, "b_");
    if (!nameB) {
        m_client.report("ToonCrafter: keyframe upload failed");
        return std::nullopt;
    }
    auto promptId = m_client.queue(buildWorkflow(*nameA, *nameB, prompt, frames, fps, steps, cfg));
    if (!promptId)
        return std::nullopt;
    return m_client.pollFirstFile(*promptId, stop);
}

} // namespace kiv::flux
