/*
 * Declares the five drawing tools to a model and runs the ones it calls. A caller fetches a tool's
 * schema through definition, then hands the tool name and JSON arguments to execute, which passes
 * them to the exec method for that tool and returns its text answer. The tool names tie the two
 * halves together: the same strings stand in toolNames, in the schemas and in the branches of
 * execute. The remaining methods wrap the canvas, log and sleep hooks, so code elsewhere in the
 * class can call them whether or not a hook was supplied.
 */
#include "KivArtDrawing/Viver.h"

#include "KivArtDrawing/ViverAnswers.h"
#include "KivFlux/ComfyClient.h"

namespace kiv::art {

namespace {

// One parameter's schema entry. The library turns a braced list into a JSON object only when each
// element is a pair that starts with a string, so keep the pairs when adding a key.
nlohmann::json property(std::string_view type, std::string_view description)
{
    return { { "type", type }, { "description", description } };
}

// A whole number the tool takes only between the bounds its description names.
nlohmann::json ranged(std::string_view description, std::int64_t fewest, std::int64_t most)
{
    auto declared = property("integer", description);
    // These bounds tell the model what to send and reject nothing by themselves. The animation
    // tools clamp frames again when they read the arguments.
    declared["minimum"] = fewest;
    declared["maximum"] = most;
    return declared;
}

// Wraps the properties in an object-type parameter schema. `required` has to be a JSON array: one
// or two bare strings in braces become one, but empty braces would give null, so tools without
// required parameters pass an explicit empty array.
nlohmann::json toolDefinition(std::string_view name, std::string_view description, nlohmann::json properties, nlohmann::json required)
{
    return { { "name", name }, { "description", description },
        { "parameters", { { "type", "object" }, { "properties", std::move(properties) }, { "required", std::move(required) } } } };
}

// Nothing is required, so a call with no arguments is valid. The default of 1 is stated only in
// the description; the schema has no default key.
nlohmann::json bloomDrawingDef()
{
    return toolDefinition("bloom_drawing",
        "Bloom continuous-line drawings of three ballet dancers (spin / arabesque / leap), each interpreted by three artist viver (Tessaly / "
        "Moravik / Orlento) in parallel. Use for the Corvanel commission and any \"bloom me N takes on a drawing\" request. Total images = 3 "
        "dancers \u00d7 3 viver \u00d7 variants. All saved to the image library and surfaced in the Creations banner for the user to curate.",
        { { "variants",
            ranged("Re-rolls per (dancer, soul) cell. Default 1 (= 9 images). Range 1-4. variants=2 \u2192 18 images.", 1, 4) } },
        nlohmann::json::array());
}

nlohmann::json bloomTriptychDef()
{
    return toolDefinition("bloom_triptych",
        "Bloom continuous-line *triptych* drawings: each image contains all three ballet dancers (spin / arabesque / leap) side-by-side on "
        "one wide sheet, drawn in the same soul's hand \u2014 so the three poses read as the same dancer in three moments. Use this for the "
        "Corvanel commission and any \"sheet of dancers\" request where visual coherence across poses matters. Total images = viver \u00d7 "
        "variants (default 3 viver \u00d7 1 variant = 3 sheets). All saved to the image library and surfaced in the Creations banner; the "
        "full batch also opens in the canvas as a grid for the user to curate.",
        { { "variants", ranged("Re-rolls per soul. Default 1 (= 3 sheets). Range 1-4.", 1, 4) } }, nlohmann::json::array());
}

// The sheet's id is the single parameter and is required, as there is no default sheet to fall
// back on.
nlohmann::json extractFiguresDef()
{
    return toolDefinition("extract_figures",
        "Phase 2 of the triptych flow: take an approved triptych sheet (one wide image with three dancers laid out side-by-side) and split it "
        "into three separate alpha-cut PNGs \u2014 one per dancer \u2014 ready for placement on the Corvanel tube structure. Uses local SAM2.1 "
        "segmentation; click points are inferred from the known triptych geometry (left/center/right thirds, vertical midline). Returns three "
        "new image library records (left/center/right) with parent_uuid set to the source sheet.",
        { { "triptych_uuid",
            property("string", "UUID of the triptych sheet to split. Get this from a previous bloom_triptych call's `sheets[].uuid`. Required.") } },
        { "triptych_uuid" });
}

// The limits on `frames` repeat the 2 and 100 of the `tween` constant in ViverAnimate.cpp, so
// change both together. `fps` is declared without limits; callOf holds it within 1 to 60.
nlohmann::json animateDrawingPairDef()
{
    return toolDefinition("animate_drawing_pair",
        "Tween two line-art drawings into a short MP4 of the in-between motion using local ToonCrafter (DynamiCrafter-derived). Best for "
        "\"make this drawing turn into that drawing\" \u2014 e.g. dancer in arabesque \u2192 dancer mid-leap. Both inputs must already be in "
        "the image library; pass their UUIDs from a previous bloom_drawing or extract_figures call. Output is saved as MP4 and opened in the "
        "canvas. Cold-start on first ever call downloads the SD2.1 CLIP encoder (~2 GB), so the first run can take 3-5 min \u2014 subsequent "
        "calls are ~90 s.",
        { { "frame_a_uuid", property("string", "UUID of the start frame (image library record). Required.") },
            { "frame_b_uuid", property("string", "UUID of the end frame (image library record). Required.") },
            { "prompt",
                property("string",
                    "Short scene caption to guide the tween (e.g. 'ballet dancer pirouetting'). Default: 'smooth animation'.") },
            { "frames",
                ranged("Total frames in the tween. Default 16, 2 to 100. ToonCrafter is trained at 16 \u2014 going higher risks drift.", 2, 100) },
            { "fps", property("integer", "Output frame rate. Default 8 (anime feel). Use 24 for cinematic.") } },
        { "frame_a_uuid", "frame_b_uuid" });
}

// The range 33 to 121 and the defaults 121 and 24 are repeated in the `wan` constant in
// ViverAnimate.cpp; the description and the behaviour agree only while both match.
nlohmann::json animateImageDef()
{
    return toolDefinition("animate_image",
        "Turn a single still image into a short ~5-second MP4 using local Wan 2.2 TI2V-5B-Turbo. Use for \"animate this photo\", \"bring this "
        "image to life\", or \"make a video from this\". Unlike animate_drawing_pair (two keyframes tween), this takes one seed frame plus a "
        "short motion prompt. The source image must already be in the image library \u2014 pass its UUID. Output saves as MP4 and opens in "
        "the canvas. First ever call cold-starts the 5B model (~10 GB on disk, several minutes); subsequent calls are ~2-3 min on M-series "
        "silicon.",
        { { "seed_uuid", property("string", "UUID of the seed image (image library record). Required.") },
            { "prompt",
                property("string",
                    "Short motion caption (e.g. 'ballet dancer pirouetting gracefully'). Default: 'smooth cinematic motion'.") },
            { "frames", ranged("Total frames. Default 121 (~5s @ 24fps). Range 33-121 \u2014 model trained at 121.", 33, 121) },
            { "fps", property("integer", "Output frame rate. Default 24.") } },
        { "seed_uuid" });
}

} // namespace

std::optional<nlohmann::json> Viver::definition(std::string_view name)
{
    // Built once, on the first call, and in the order of toolNames: the index of a name picks its
    // schema. Adding or moving a tool means changing both arrays alike, or a name would be
    // answered with another tool's definition.
    static const std::array<nlohmann::json, 5> definitions { bloomDrawingDef(), bloomTriptychDef(), extractFiguresDef(), animateDrawingPairDef(),
        animateImageDef() };
    for (std::size_t index = 0; index < toolNames.size(); ++index) {
        if (toolNames[index] == name)
            return definitions[index];
    }
    return std::nullopt;
}

// Uses the same writer as successful answers, so a message that cannot be encoded, such as one
// with invalid UTF-8, still gives a JSON failure text instead of an exception.
std::string Viver::errorJSON(std::string_view message)
{
    return viveranswers::text(nlohmann::json { { "ok", false }, { "error", message } });
}

// Hooks may be left empty. The wrappers below and the animation methods test a hook before calling
// it, since calling an empty std::function throws.
Viver::Viver(Dependencies dependencies)
    : m_deps(std::move(dependencies))
{
}

std::string Viver::execute(std::string_view toolName, const nlohmann::json& args, std::stop_token stop) const
{
    // Arguments that are null, a list or plain text count as an empty object, so the exec methods
    // look up keys in an object. A tool then uses its defaults or answers that a required id is
    // missing. The empty object is static so the reference stays valid without a copy.
    static const nlohmann::json noArguments = nlohmann::json::object();
    const auto& arguments = args.is_object() ? args : noArguments;
    if (toolName == "bloom_drawing")
        return execBloomDrawing(arguments, stop);
    if (toolName == "bloom_triptych")
        return execBloomTriptych(arguments, stop);
    if (toolName == "extract_figures")
        return execExtractFigures(arguments, stop);
    if (toolName == "animate_drawing_pair")
        return execAnimateDrawingPair(arguments, stop);
    if (toolName == "animate_image")
        return execAnimateImage(arguments, stop);
    // Matching is exact, so "Bloom_Drawing" also ends here and gets an error answer.
    return errorJSON(std::string("Unknown drawing tool: ").append(toolName));
}

void Viver::show(const std::string& title, const std::string& page, const std::optional<std::string>& attachment,
    const std::optional<std::string>& mediaType, const std::optional<imagelibrary::CreationItem>& listed) const
{
    if (m_deps.show)
        m_deps.show(title, page, attachment, mediaType, listed);
}

void Viver::log(std::string_view line) const
{
    if (m_deps.log)
        m_deps.log(line);
}


void Viver::pause(std::chrono::nanoseconds duration, std::stop_token stop) const
{
    // A supplied hook replaces the real wait entirely, so it must honour the stop token itself.
    if (m_deps.sleep)
        return m_deps.sleep(duration, std::move(stop));
    flux::sleepUnlessStopped(duration, std::move(stop));
}

} // namespace kiv::art
