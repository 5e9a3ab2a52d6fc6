/*
 * Cuts a triptych into three masked figures with one ComfyUI graph that segments the same picture
 * three times, once per panel. extractFigures uploads the triptych, builds the graph around the
 * stored name and a point in each panel, queues it, and polls until all three save nodes have
 * output. The order left, center, right runs from the points through the node ids to the returned
 * vector, so a change to one of these must be made in all.
 */
#include "KivFlux/SAM2Extractor.h"

#include "KivBase/Json.h"

namespace kiv::flux {

namespace {

// The SaveImage ids of buildExtractionWorkflow, in left, center, right order; the downloads follow
// this order.
constexpr std::array<const char*, 3> kSaveNodes { "9", "10", "11" };

bool listsSegmentation(int status, const std::string& body)
{
    return listsNodeClass(status, body, "Sam2Segmentation");
}

std::string pointText(std::int64_t x, std::int64_t y)
{
    return json::dump(nlohmann::json::array({ { { "x", x }, { "y", y } } }));
}

} // namespace

SAM2Extractor::SAM2Extractor(ComfyConnection connection, std::string device)
    : m_client(member(), std::move(connection))
    , m_device(std::move(device))
{
}

ComfyMember SAM2Extractor::member()
{
    return ComfyMember {
        .prefix = "SAM2",
        .probePath = "/object_info/Sam2Segmentation",
        .probeMaxBytes = 5 * kMebibyte,
        .probeTest = listsSegmentation,
        .boundaryPrefix = "kiv-sam2-",
        .fileNamePrefix = "kiv_triptych_",
        .output = { 50 * kMebibyte, 30, 60 },
        .refusalBody = RefusalBody::quoted,
    };
}

// Each point is the middle of its third at half height: a 1536 by 512 triptych gives x 256, 768
// and 1280 at y 256. Multiplying by 5 before dividing loses less to rounding: for width 100 it
// gives 83, where 5 * (100 / 6) would give 80. Width and height must be the picture's own pixels,
// as nothing here reads them from the file.
std::array<std::string, 3> SAM2Extractor::panelPoints(std::int64_t width, std::int64_t height)
{
    auto y = height / 2;
    return { pointText(width / 6, y), pointText(width / 2, y), pointText(5 * width / 6, y) };
}

nlohmann::json SAM2Extractor::buildExtractionWorkflow(const std::string& uploadedFilename, std::int64_t width, std::int64_t height) const
{
    auto points = panelPoints(width, height);
    // The three calls share one loaded model and one image and differ in their point. Only the
    // third, node 5, asks for the model not to be kept loaded.
    auto segmentation = [&](const std::string& point, bool keepLoaded) {
        return workflowNode("Sam2Segmentation",
            { { "sam2_model", link("2") }, { "image", link("1") }, { "keep_model_loaded", keepLoaded }, { "coordinates_positive", point } });
    };
    auto join = [](std::string_view mask) { return workflowNode("JoinImageWithAlpha", { { "image", link("1") }, { "alpha", link(mask) } }); };
    auto save = [](std::string_view prefix, std::string_view source) {
        return workflowNode("SaveImage", { { "filename_prefix", prefix }, { "images", link(source) } });
    };
    return {
        { "1", workflowNode("LoadImage", { { "image", uploadedFilename } }) },
        { "2", workflowNode("DownloadAndLoadSAM2Model", { { "model", "sam2.1_hiera_base_plus.safetensors" }, { "segmentor", "single_image" },
                                                            { "device", m_device }, { "precision", "fp16" } }) },
        { "3", segmentation(points[0], true) },
        { "4", segmentation(points[1], true) },
        { "5", segmentation(points[2], false) },
        { "6", join("3") },
        { "7", join("4") },
        { "8", join("5") },
        { "9", save("kiv_extract_left", "6") },
        { "10", save("kiv_extract_center", "7") },
        { "11", save("kiv_extract_right", "8") },
    };
}

std::optional<std::vector<std::string>> SAM2Extractor::extractFigures(const std::string& triptychData, std::int64_t width, std::int64_t height,
    std::stop_token stop)
{
    auto stored = uploadImage(triptychData);
    if (!stored) {
        m_client.report("SAM2: triptych upload failed");
        return std::nullopt;
    }
    auto promptId = m_client.queue(buildExtractionWorkflow(*stored, width, height));
    if (!promptId)
        return std::nullopt;
    return pollForThreeImages(*promptId, stop);
}

std::optional<std::vector<std::string>> SAM2Extractor::pollForThreeImages(const std::string& promptId, std::stop_token stop)
{
    std::optional<std::vector<std::string>> figures;
    m_client.poll(promptId, stop, [&](const nlohmann::json& outputs, int) {
        // All three nodes must be present before any download starts; otherwise the cycle stays
        // pending. This also guarantees that outputs.at(id) below finds its key.
        for (const auto* id : kSaveNodes) {
            const auto* node = json::find(outputs, id);
            if (!node || !node->is_object())
                return PollCycle::pending;
        }
        std::vector<std::string> files;
        for (const auto* id : kSaveNodes) {
            auto file = m_client.downloadFirstFile(outputs.at(id));
            // A failed download gives up the whole job, and the files already fetched are dropped
            // with the local vector.
            if (!file) {
                m_client.report("SAM2: history surfaced but image download failed");
                return PollCycle::abandoned;
            }
            files.push_back(std::move(*file));
        }
        // Set only once all three files are in, so the caller never gets a partial set; if polling
        // ends any other way, figures stays empty.
        figures = std::move(files);
        return PollCycle::finished;
    });
    return figures;
}

} // namespace kiv::flux
