/*
 * Makes one picture from a text prompt by running a node graph on a ComfyUI server. generate
 * builds the graph, queues it, and polls with the prompt id that queueing gave back, so each step
 * needs the one before it and a failure in either call ends in nothing. The client is set up once,
 * in the constructor, from the static member description.
 */
#include "KivFlux/FluxGenerator.h"

namespace kiv::flux {

FluxGenerator::FluxGenerator(ComfyConnection connection)
    : m_client(member(), std::move(connection))
{
}

ComfyMember FluxGenerator::member()
{
    return ComfyMember {
        .prefix = "ComfyUI",
        .probePath = "/system_stats",
        .probeMaxBytes = kMebibyte,
        .probeTest = answeredOK,
        .output = { 50 * kMebibyte, 10, 30 },
    };
}

nlohmann::json FluxGenerator::buildFluxSchnellWorkflow(const std::string& prompt, std::int64_t width, std::int64_t height, std::int64_t steps)
{
    // Each entry is a pair that starts with a string, so nlohmann builds an object keyed by node
    // id. Links refer to those ids, so renumbering a node means changing its links too. KSampler
    // requires a negative input, which is why node 5 is wired in although at cfg 1.0 it does not
    // steer the result.
    return {
        { "1", workflowNode("UNETLoader", { { "unet_name", "flux1-schnell.safetensors" }, { "weight_dtype", "default" } }) },
        { "2", workflowNode("DualCLIPLoader", { { "clip_name1", "t5xxl_fp8_e4m3fn.safetensors" }, { "clip_name2", "clip_l.safetensors" }, { "type", "flux" } }) },
        { "3", workflowNode("VAELoader", { { "vae_name", "ae.safetensors" } }) },
        { "4", workflowNode("CLIPTextEncode", { { "text", prompt }, { "clip", link("2") } }) },
        { "5", workflowNode("CLIPTextEncode", { { "text", "" }, { "clip", link("2") } }) },
        { "6", workflowNode("EmptyLatentImage", { { "width", width }, { "height", height }, { "batch_size", 1 } }) },
        { "7", workflowNode("KSampler", { { "seed", randomSeed() }, { "steps", steps }, { "cfg", 1.0 }, { "sampler_name", "euler" },
                                    { "scheduler", "simple" }, { "denoise", 1.0 }, { "model", link("1") }, { "positive", link("4") },
                                    { "negative", link("5") }, { "latent_image", link("6") } }) },
        { "8", workflowNode("VAEDecode", { { "samples", link("7") }, { "vae", link("3") } }) },
        { "9", workflowNode("SaveImage", { { "filename_prefix", "gateway" }, { "images", link("8") } }) },
    };
}

std::optional<GeneratedPicture> FluxGenerator::generate(const std::string& prompt, std::int64_t width, std::int64_t height, std::int64_t steps,
    std::stop_token stop)
{
    auto promptId = m_client.queue(buildFluxSchnellWorkflow(prompt, width, height, steps));
    if (!promptId)
        return std::nullopt;
    auto file = m_client.pollFirstFile(*promptId, stop);
    if (!file)
        return std::nullopt;
    return GeneratedPicture { std::move(*file), width, height };
}

} // namespace kiv::flux
