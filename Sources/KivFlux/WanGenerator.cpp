/*
 * Sets a still picture in motion as an MP4 through a ComfyUI graph. animate uploads the seed
 * picture, builds the graph around its stored name, queues it and polls for the video, stopping
 * with nothing at the first step that fails. The probe test reads the server's description of the
 * Wan model loader and is independent of animate.
 */
#include "KivFlux/WanGenerator.h"

#include "KivBase/Json.h"

#include <algorithm>

namespace kiv::flux {

WanGenerator::WanGenerator(ComfyConnection connection)
    : m_client(member(), std::move(connection))
{
}

ComfyMember WanGenerator::member()
{
    // The video writer reports its MP4 under "gifs", so that key must stay in the output keys. The
    // first output figure equals 500 MiB, 500 times 1,048,576 bytes.
    return ComfyMember {
        .prefix = "Wan",
        .probePath = "/object_info/WanVideoModelLoader",
        .probeMaxBytes = 5 * kMebibyte,
        .probeTest = offersTI2V5B,
        .boundaryPrefix = "kiv-wan-",
        .fileNamePrefix = "kiv_wan_seed_",
        .outputKeys = { "gifs", "images" },
        .pollBound = 900,
        .output = { 524'288'000, 120, 180 },
        .refusalBody = RefusalBody::quoted,
    };
}

bool WanGenerator::offersTI2V5B(int status, const std::string& body)
{
    if (status != 200)
        return false;
    auto answer = json::parse(body);
    if (!answer || !answer->is_object())
        return false;
    // Walks down by pointer without copying, so answer must stay alive until the names have been
    // tested.
    const nlohmann::json* node = &*answer;
    for (const auto* key : { "WanVideoModelLoader", "input", "required" }) {
        node = json::find(*node, key);
        if (!node || !node->is_object())
            return false;
    }
    const auto* models = json::find(*node, "model");
    if (!models || !models->is_array() || models->empty() || !models->front().is_array())
        return false;
    const auto& names = models->front();
    // This check must come before the search below, whose get_ref throws on an entry that is not a
    // string. One such entry rejects the whole list. An empty list passes here but then matches
    // nothing, so the result is still false.
    if (!std::all_of(names.begin(), names.end(), [](const nlohmann::json& name) { return name.is_string(); }))
        return false;
    // Two spellings of the model name count, and case matters. The file that buildWorkflow loads
    // matches the first one, "TI2V-5B"; if that file is changed, its name should still match here.
    return std::any_of(names.begin(), names.end(), [](const nlohmann::json& name) {
        const auto& text = name.get_ref<const std::string&>();
        return text.find("TI2V-5B") != std::string::npos || text.find("ti2v_5B") != std::string::npos;
    });
}

nlohmann::json WanGenerator::buildWorkflow(const std::string& seedFilename, const std::string& prompt, std::int64_t frames, std::int64_t fps,
    std::int64_t steps, double cfg)
{
    // Adds the same tiling inputs to the encoder (node 70) and the decoder (node 28), so the two
    // cannot drift apart. It works on its own copy of inputs. The tile sizes are sent although
    // tiling is switched off.
    auto tiling = [](nlohmann::json inputs) {
        inputs.update({ { "enable_vae_tiling", false }, { "tile_x", 272 }, { "tile_y", 272 }, { "tile_stride_x", 144 }, { "tile_stride_y", 128 } });
        return inputs;
    };
    // The size 832 by 480 stands in both node 71 and node 78 and must agree, because the encoded
    // seed is handed to node 78 as extra latents; both sides are multiples of 32. The seed is
    // padded with black instead of cropped or stretched: a square one scales to 480 by 480 and
    // gets 176 columns on either side. frames sets how much is sampled, fps only how fast it
    // plays, so more fps alone gives a shorter clip.
    return {
        { "22", workflowNode("WanVideoModelLoader",
                    { { "model", "Wan2_2-TI2V-5B-Turbo_fp16.safetensors" }, { "base_precision", "fp16_fast" }, { "quantization", "disabled" },
                        { "load_device", "offload_device" }, { "attention_mode", "sdpa" } }) },
        { "38", workflowNode("WanVideoVAELoader", { { "model_name", "Wan2_2_VAE_bf16.safetensors" }, { "precision", "bf16" } }) },
        { "11", workflowNode("LoadWanVideoT5TextEncoder",
                    { { "model_name", "umt5-xxl-enc-fp8_e4m3fn.safetensors" }, { "precision", "bf16" }, { "load_device", "offload_device" },
                        { "quantization", "disabled" } }) },
        { "58", workflowNode("LoadImage", { { "image", seedFilename } }) },
        { "71", workflowNode("ImageResizeKJv2",
                    { { "image", link("58") }, { "width", 832 }, { "height", 480 }, { "upscale_method", "lanczos" }, { "keep_proportion", "pad" },
                        { "pad_color", "0, 0, 0" }, { "crop_position", "center" }, { "divisible_by", 32 }, { "device", "cpu" } }) },
        { "70", workflowNode("WanVideoEncode", tiling({ { "vae", link("38") }, { "image", link("71") } })) },
        { "78", workflowNode("WanVideoEmptyEmbeds", { { "width", 832 }, { "height", 480 }, { "num_frames", frames }, { "extra_latents", link("70") } }) },
        { "16", workflowNode("WanVideoTextEncode",
                    { { "positive_prompt", prompt }, { "negative_prompt", negativePrompt }, { "t5", link("11") }, { "force_offload", true } }) },
        { "27", workflowNode("WanVideoSampler",
                    { { "model", link("22") }, { "image_embeds", link("78") }, { "text_embeds", link("16") }, { "steps", steps }, { "cfg", cfg },
                        { "shift", 8.0 }, { "seed", randomSeed() }, { "force_offload", true }, { "scheduler", "flowmatch_pusa" },
                        { "riflex_freq_index", 0 } }) },
        { "28", workflowNode("WanVideoDecode", tiling({ { "vae", link("38") }, { "samples", link("27") } })) },
        { "92", workflowNode("VHS_VideoCombine",
                    { { "images", link("28") }, { "frame_rate", fps }, { "loop_count", 0 }, { "filename_prefix", "kiv_wan" },
                        { "format", "video/h264-mp4" }, { "pingpong", false }, { "save_output", true } }) },
    };
}

std::optional<std::string> WanGenerator::animate(const std::string& seedImage, const std::string& prompt, std::int64_t frames, std::int64_t fps,
    std::int64_t steps, double cfg, std::stop_token stop)
{
    // The graph's LoadImage node finds the seed by the name the server stored it under, so the
    // upload has to finish before the graph is built.
    auto seedName = m_client.upload(seedImage);
    if (!seedName) {
        m_client.report("Wan: seed image upload failed");
        return std::nullopt;
    }
    auto promptId = m_client.queue(buildWorkflow(*seedName, prompt, frames, fps, steps, cfg));
    if (!promptId)
        return std::nullopt;
    return m_client.pollFirstFile(*promptId, stop);
}

} // namespace kiv::flux
