/*
 * Edits a reference picture by a text instruction through a ComfyUI graph and reports the result's
 * real size. generate uploads the reference first, because the graph loads it by the name the
 * upload returned, then queues the graph, polls for the file and reads the size from its PNG
 * header. The probe test is separate: it walks the server's description of the UNET loader and
 * does not run as part of generate.
 */
#include "KivFlux/KontextGenerator.h"

#include "KivBase/Json.h"

#include <array>

namespace kiv::flux {

namespace {

constexpr std::array<unsigned char, 8> kPNGSignature { 137, 80, 78, 71, 13, 10, 26, 10 };
// Where the height ends in a PNG: 8 signature bytes, 4 of chunk length, 4 of chunk type, then 4
// each for width and height.
constexpr std::size_t kPNGHeaderEnd = 24;

// Reads four bytes, highest first: 0, 0, 4, 0 gives 1024. The unsigned 32-bit accumulator keeps a
// set top bit from turning the result negative once it widens to 64 bits. The caller must make
// sure that at + 4 does not pass the end of data.
std::int64_t bigEndian32(std::string_view data, std::size_t at)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value = (value << 8) | static_cast<unsigned char>(data[at + i]);
    return value;
}

} // namespace

KontextGenerator::KontextGenerator(ComfyConnection connection)
    : m_client(member(), std::move(connection))
{
}

ComfyMember KontextGenerator::member()
{
    return ComfyMember {
        .prefix = "Kontext",
        .probePath = "/object_info/UNETLoader",
        .probeMaxBytes = 5 * kMebibyte,
        .probeTest = offersKontextModel,
        .boundaryPrefix = "kiv-kontext-",
        .fileNamePrefix = "kiv_ref_",
        .output = { 50 * kMebibyte, 30, 60 },
        .refusalBody = RefusalBody::quoted,
    };
}

bool KontextGenerator::offersKontextModel(int status, const std::string& body)
{
    if (status != 200)
        return false;
    auto answer = json::parse(body);
    if (!answer || !answer->is_object())
        return false;
    // Points into answer, so answer has to outlive the walk. Every level must be an object before
    // the next key is looked up in it.
    const nlohmann::json* level = &*answer;
    for (std::string_view key : { "UNETLoader", "input", "required" }) {
        level = json::find(*level, key);
        if (!level || !level->is_object())
            return false;
    }
    // ComfyUI describes a choice input as an array whose first item is the list of allowed values,
    // hence the check on front().
    const auto* unetName = json::find(*level, "unet_name");
    if (!unetName || !unetName->is_array() || unetName->empty() || !unetName->front().is_array())
        return false;
    // The loop does not stop at a match, because a non-string entry anywhere rejects the whole
    // list: a kontext name followed by a number still gives false. An empty list also gives false.
    bool found = false;
    for (const auto& name : unetName->front()) {
        if (!name.is_string())
            return false;
        found = found || name.get_ref<const std::string&>().find("kontext") != std::string::npos;
    }
    return found;
}

nlohmann::json KontextGenerator::buildKontextWorkflow(const std::string& prompt, const std::string& referenceFilename, std::int64_t steps,
    double guidance)
{
    // The scaled, encoded reference (node 124) is used twice: node 177 attaches it to the prompt
    // as what to edit, and the sampler takes it as its start latent, which at denoise 1.0 matters
    // for its size. The picture therefore follows the scaled reference's size, not the upload's.
    // The negative side zeroes the plain prompt of node 6, so it carries no reference.
    return {
        { "37", workflowNode("UNETLoader", { { "unet_name", "flux1-kontext-dev.safetensors" }, { "weight_dtype", "default" } }) },
        { "38", workflowNode("DualCLIPLoader", { { "clip_name1", "clip_l.safetensors" }, { "clip_name2", "t5xxl_fp8_e4m3fn.safetensors" },
                                                   { "type", "flux" }, { "device", "default" } }) },
        { "39", workflowNode("VAELoader", { { "vae_name", "ae.safetensors" } }) },
        { "190", workflowNode("LoadImage", { { "image", referenceFilename } }) },
        { "42", workflowNode("FluxKontextImageScale", { { "image", link("190") } }) },
        { "124", workflowNode("VAEEncode", { { "pixels", link("42") }, { "vae", link("39") } }) },
        { "6", workflowNode("CLIPTextEncode", { { "text", prompt }, { "clip", link("38") } }) },
        { "177", workflowNode("ReferenceLatent", { { "conditioning", link("6") }, { "latent", link("124") } }) },
        { "35", workflowNode("FluxGuidance", { { "conditioning", link("177") }, { "guidance", guidance } }) },
        { "135", workflowNode("ConditioningZeroOut", { { "conditioning", link("6") } }) },
        { "31", workflowNode("KSampler", { { "seed", randomSeed() }, { "steps", steps }, { "cfg", 1.0 }, { "sampler_name", "euler" },
                                            { "scheduler", "simple" }, { "denoise", 1.0 }, { "model", link("37") }, { "positive", link("35") },
                                            { "negative", link("135") }, { "latent_image", link("124") } }) },
        { "8", workflowNode("VAEDecode", { { "samples", link("31") }, { "vae", link("39") } }) },
        { "136", workflowNode("SaveImage", { { "filename_prefix", "kiv_kontext" }, { "images", link("8") } }) },
    };
}

std::optional<GeneratedPicture> KontextGenerator::generate(const std::string& prompt, const std::string& referenceImageData, std::int64_t steps,
    double guidance, std::stop_token stop)
{
    auto stored = uploadReferenceImage(referenceImageData);
    if (!stored) {
        m_client.report("Kontext: reference image upload failed");
        return std::nullopt;
    }
    auto promptId = m_client.queue(buildKontextWorkflow(prompt, *stored, steps, guidance));
    if (!promptId)
        return std::nullopt;
    auto file = m_client.pollFirstFile(*promptId, stop);
    if (!file)
        return std::nullopt;
    // The header has to be read before the next line moves the bytes out of file.
    auto size = parsePNGDimensions(*file).value_or(std::pair { kUnknownSide, kUnknownSide });
    return GeneratedPicture { std::move(*file), size.first, size.second };
}

std::optional<std::pair<std::int64_t, std::int64_t>> KontextGenerator::parsePNGDimensions(std::string_view data)
{
    if (data.size() < kPNGHeaderEnd)
        return std::nullopt;
    for (std::size_t i = 0; i < kPNGSignature.size(); ++i) {
        if (static_cast<unsigned char>(data[i]) != kPNGSignature[i])
            return std::nullopt;
    }
    return std::pair { bigEndian32(data, 16), bigEndian32(data, 20) };
}

} // namespace kiv::flux
