/*
 * Answers the models' picture tools: it checks the JSON arguments, loads the reference picture,
 * runs the engine and reports the result as JSON. execute picks the path by tool name, and both
 * paths validate their own input before meeting in runAndDeliver. There the engine makes the
 * picture, imagecanvas::html wraps it in a page, and the delivery callback shows that page before
 * the answer is returned. The helpers that read arguments treat a value of the wrong type like a
 * missing one.
 */
#include "KivImageGen/ImageGenTools.h"

#include "KivBase/Base64.h"
#include "KivBase/Files.h"
#include "KivBase/PictureSignature.h"
#include "KivText/Text.h"

#include <filesystem>
#include <map>

namespace kiv::imagegen {

namespace {

using nlohmann::json;

// These are complete answers, returned as they stand, so an edit must leave them valid JSON.
constexpr std::string_view kMissingPrompt = R"({"ok":false,"error":"missing prompt"})";
constexpr std::string_view kBadReference = R"({"ok":false,"error":"reference_image_base64 invalid or missing"})";
// Joined to the cause in failedPicture. kAllFailed carries the same advice written out, so a
// change here belongs there too.
constexpr std::string_view kPictureFix = "To make pictures, start a ComfyUI server on this computer (Kiv looks for it on port 8188), or connect to "
                                         "the network so the hosted Pollinations service can be reached.";
constexpr std::string_view kAllFailed = R"json({"ok":false,"error":"all backends failed (ComfyUI offline + Pollinations unreachable). To make pictures, start a ComfyUI server on this computer (Kiv looks for it on port 8188), or connect to the network so the hosted Pollinations service can be reached."})json";

// Describes one tool parameter. The JSON library turns a braced list of name and value pairs into
// an object.
json parameter(std::string_view type, std::string_view description)
{
    return { { "type", type }, { "description", description } };
}

// The table is built once, on the first call, and a function-local static makes that
// initialisation thread-safe. std::less<> lets definition() search with a string_view without
// building a string. Each key has to equal the "name" inside its entry, the entry in toolNames and
// the name compared in execute.
const std::map<std::string, json, std::less<>>& definitions()
{
    static const std::map<std::string, json, std::less<>> table = [] {
        std::map<std::string, json, std::less<>> tools;
        tools["generate_image"] = { { "name", "generate_image" },
            { "description",
                "Generate or edit an image and display it on the user's Canvas. Routes to FLUX.1 Kontext (local) for instruction-based edits "
                "when a reference image is supplied, FLUX.1 Schnell (local) for new text-to-image, and Pollinations as keyless hosted "
                "fallback. Use this whenever the user asks for visual art, an image edit, a thumbnail, an illustration, or a reference. The "
                "result is auto-saved to the gallery and rendered in front of the agent on the canvas." },
            { "parameters",
                { { "type", "object" },
                    { "properties",
                        { { "prompt",
                              parameter("string",
                                  "What to draw or how to edit. For Kontext edits, write an instruction (\"add a crown to the swan\") rather than "
                                  "redescribing the whole scene.") },
                            { "reference_image_path",
                                parameter("string",
                                    "Optional file path or file:// URL to a reference image. When supplied, routes to FLUX.1 Kontext for "
                                    "instruction-based edit instead of text-to-image.") },
                            { "parent_uuid",
                                parameter("string",
                                    "Optional UUID of an earlier generated image (returned in a prior generate_image result). Used to record "
                                    "edit lineage in the gallery.") },
                            { "width", parameter("integer", "Output width in pixels (text→image only; Kontext snaps to its own aspect). Default 1024.") },
                            { "height", parameter("integer", "Output height in pixels (text→image only). Default 1024.") },
                            { "title", parameter("string", "Optional canvas title. Defaults to a truncated prompt.") } } },
                    { "required", { "prompt" } } } } };
        // Offers no width or height, which matches generateFromBase64 passing a fixed 1024 by
        // 1024. The reference is required here, while generate_image takes it as an option.
        tools["generate_image_b64"] = { { "name", "generate_image_b64" },
            { "description",
                "Same as generate_image but takes the reference image inline as base64-encoded PNG/JPEG bytes. Use this when you have the "
                "reference bytes already in this turn (e.g. from a fresh attachment) and don't want to write a temp file first." },
            { "parameters",
                { { "type", "object" },
                    { "properties",
                        { { "prompt", parameter("string", "Edit instruction.") },
                            { "reference_image_base64", parameter("string", "Base64-encoded PNG or JPEG bytes for the reference.") },
                            { "parent_uuid", parameter("string", "Optional parent image UUID for lineage.") },
                            { "title", parameter("string", "Optional canvas title.") } } },
                    { "required", { "prompt", "reference_image_base64" } } } } };
        return tools;
    }();
    return table;
}

// A prompt that is missing, not a string or only whitespace gives nullopt, which both tools answer
// with kMissingPrompt. A prompt that passes goes on trimmed, so the engine, the library and the
// default title see the same text.
std::optional<std::string> promptOf(const json& args)
{
    auto found = args.find("prompt");
    if (found == args.end() || !found->is_string())
        return std::nullopt;
    auto prompt = text::trimmedWhitespace(found->get_ref<const std::string&>());
    if (prompt.empty())
        return std::nullopt;
    return prompt;
}

// The failed call's answer: what each backend tried answered, then the fix.
std::string failedPicture(const std::string& cause)
{
    // The ordered type keeps "ok" ahead of "error" in the text.
    nlohmann::ordered_json answer;
    answer["ok"] = false;
    answer["error"] = "no picture was made: " + cause + ". " + std::string(kPictureFix);
    // An indent of -1 keeps the answer on one line. The replace handler swaps invalid UTF-8 in the
    // cause for a replacement character, where the default handler would throw.
    return answer.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// A title that is a string is used as given, even an empty one. Otherwise the prompt is shortened
// to one line by the engine's rule, the one its announcements use.
std::string titleOf(const json& args, const std::string& prompt)
{
    auto found = args.find("title");
    return found != args.end() && found->is_string() ? found->get<std::string>() : ImageGenEngine::truncatedTitle(prompt);
}

// The uuid is passed on as given, without looking it up. Its presence makes the engine record an
// edit as a "variation" instead of an "edit".
std::optional<std::string> parentOf(const json& args)
{
    auto found = args.find("parent_uuid");
    if (found == args.end() || !found->is_string())
        return std::nullopt;
    return found->get<std::string>();
}

// Takes JSON integers only: 512 is used, while 512.5, "512" and a missing key all give 1024.
std::int64_t sizeOf(const json& args, const char* key)
{
    auto found = args.find(key);
    return found != args.end() && found->is_number_integer() ? found->get<std::int64_t>() : 1024;
}

} // namespace

namespace imagecanvas {

// The comparison ignores ASCII case, but an unknown backend is shown in its own spelling. For
// example, "Other" with the model "m1" gives "Other · m1", and with no model just "Other".
std::string friendlyName(std::string_view backend, std::string_view model)
{
    const auto lowered = text::asciiLowercased(backend);
    if (lowered == "kontext")
        return "FLUX.1 Kontext (local img2img)";
    if (lowered == "flux")
        return "FLUX.1 Schnell (local)";
    if (lowered == "pollinations")
        return "Pollinations (cloud, free)";
    if (!model.empty())
        return std::string(backend) + " · " + std::string(model);
    return std::string(backend);
}

// Builds a page that stands alone: the picture is embedded as base64 in a data URL, so it displays
// even when the library kept no file. The charset line matters because the title and the × sign
// are written as UTF-8.
std::string html(std::string_view title, std::string_view imageData, std::int64_t width, std::int64_t height, std::string_view backend,
    std::string_view model)
{
    // Escaped once and used twice, in the title element and in the alt text, so markup in a prompt
    // or title shows as plain text.
    const auto shownTitle = text::escapedHTML(title);
    std::string page = "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>";
    page += shownTitle;
    page += "</title>\n<style>\n"
            "html, body { margin: 0; padding: 0; background: #0a0a0a; color: #bbb; font-family: -apple-system, BlinkMacSystemFont, "
            "\"Segoe UI\", sans-serif; height: 100%; display: flex; flex-direction: column; align-items: center; justify-content: center; }\n"
            "img { max-width: 96%; max-height: 84%; object-fit: contain; border-radius: 8px; box-shadow: 0 12px 40px rgba(0,0,0,0.6); }\n"
            ".meta { margin-top: 14px; font-size: 11px; opacity: 0.85; letter-spacing: 0.4px; text-align: center; line-height: 1.5; }\n"
            ".engine { color: #e8e8e8; font-weight: 500; }\n"
            ".dim { opacity: 0.55; }\n"
            "</style>\n</head>\n<body>\n<img src=\"data:image/png;base64,";
    page += base::base64Encode(imageData);
    page += "\" alt=\"" + shownTitle + "\" width=\"" + std::to_string(width) + "\" height=\"" + std::to_string(height) + "\">\n";
    // The name can contain a backend or model string passed in by the caller, so it is escaped
    // like the title.
    page += "<div class=\"meta\">\n<div>Generated with <span class=\"engine\">" + text::escapedHTML(friendlyName(backend, model)) + "</span></div>\n";
    page += "<div class=\"dim\">" + std::to_string(width) + " × " + std::to_string(height) + "</div>\n</div>\n</body>\n</html>\n";
    return page;
}

} // namespace imagecanvas

ImageGenTools::ImageGenTools(Dependencies dependencies)
    : m_deps(std::move(dependencies))
{
}

// Hands back a copy, so a caller can change the definition without touching the shared table. An
// unknown name gives nullopt.
std::optional<nlohmann::json> ImageGenTools::definition(std::string_view name)
{
    const auto& table = definitions();
    auto found = table.find(name);
    if (found == table.end())
        return std::nullopt;
    return found->second;
}

std::string ImageGenTools::execute(std::string_view name, const nlohmann::json& args) const
{
    // Arguments that are not an object count as empty, so the tool answers that the prompt is
    // missing. The conditional yields a temporary, which this reference keeps alive until the
    // function ends.
    const json& arguments = args.is_object() ? args : json::object();
    // A picture the library cannot keep is not made: no server is asked for it.
    if (auto unserved = m_deps.unservedLibrary ? m_deps.unservedLibrary() : std::nullopt) {
        (*unserved)["ok"] = false;
        // The callback's fields become the answer itself, with "ok" set to false beside them. This
        // comes before the name is compared, so an unknown tool gets the same answer while the
        // library cannot keep pictures.
        return unserved->dump(-1, ' ', false, json::error_handler_t::replace);
    }
    if (name == "generate_image")
        return generate(arguments);
    if (name == "generate_image_b64")
        return generateFromBase64(arguments);
    // Plain text, unlike the JSON answers of the two known tools.
    return "Unknown image gen tool: " + std::string(name);
}

std::optional<std::string> ImageGenTools::readReferencePicture(const std::string& path)
{
    std::error_code error;
    // Resolves links and relative parts first, and reports an error for a path that does not
    // exist. The checks and the read below then work on the resolved path.
    const auto resolved = std::filesystem::canonical(path, error);
    // The error overloads do not throw. When file_size fails it returns the largest uintmax_t,
    // which exceeds the limit and so is refused as well. A file of exactly 52428800 bytes passes,
    // and one byte more does not.
    if (error || !std::filesystem::is_regular_file(resolved, error) || std::filesystem::file_size(resolved, error) > kMaxReferenceBytes)
        return std::nullopt;
    // The limit is passed again because the file can change between the size check and the read.
    auto bytes = base::readRegularFileNoFollow(resolved.string(), kMaxReferenceBytes);
    if (!bytes || !base::startsAsPicture(*bytes))
        return std::nullopt;
    return bytes;
}

// A reference that cannot be used does not fail the call: it is logged, and the request goes on
// without one. The engine then sees a plain text-to-image request. generateFromBase64 differs,
// answering kBadReference instead.
std::string ImageGenTools::generate(const nlohmann::json& args) const
{
    auto prompt = promptOf(args);
    if (!prompt)
        return std::string(kMissingPrompt);
    std::optional<std::string> reference;
    if (auto path = args.find("reference_image_path"); path != args.end() && path->is_string()) {
        auto given = text::trimmedWhitespace(path->get_ref<const std::string&>());
        if (given.starts_with("file://"))
            given = given.substr(7);
        if (!given.empty()) {
            // A model may name any file: only a picture is sent on.
            reference = readReferencePicture(given);
            if (!reference && m_deps.log)
                m_deps.log("Image gen: reference " + given + " is not a readable PNG, JPEG or WebP picture — making a new picture instead");
        }
    }
    return runAndDeliver(*prompt, std::move(reference), sizeOf(args, "width"), sizeOf(args, "height"), titleOf(args, *prompt), parentOf(args));
}

// The reference is what this tool exists for, so a missing, empty or undecodable one ends the call
// before the engine is asked for anything.
std::string ImageGenTools::generateFromBase64(const nlohmann::json& args) const
{
    auto prompt = promptOf(args);
    if (!prompt)
        return std::string(kMissingPrompt);
    auto encoded = args.find("reference_image_base64");
    if (encoded == args.end() || !encoded->is_string())
        return std::string(kBadReference);
    // A view into the argument's own string, which avoids copying a large picture. It stays valid
    // because args outlives it.
    std::string_view text = encoded->get_ref<const std::string&>();
    // Accepts a whole data URL by dropping everything up to the first comma:
    // "data:image/png;base64,AAAA" becomes "AAAA". Without a comma the text stays whole and goes
    // to the character check below.
    if (text.starts_with("data:"))
        if (auto comma = text.find(','); comma != std::string_view::npos)
            text.remove_prefix(comma + 1);
    if (text.empty() || !std::ranges::all_of(text, base::isBase64Character))
        return std::string(kBadReference);
    auto decoded = base::base64Decode(text);
    if (!decoded)
        return std::string(kBadReference);
    return runAndDeliver(*prompt, std::move(*decoded), 1024, 1024, titleOf(args, *prompt), parentOf(args));
}

// Runs the part both tools share. A failed request returns its cause and puts nothing on the
// canvas. A made picture is delivered and answered as ok even when the library could not keep it.
std::string ImageGenTools::runAndDeliver(const std::string& prompt, std::optional<std::string> reference, std::int64_t width,
    std::int64_t height, const std::string& title, std::optional<std::string> parentUUID) const
{
    auto engine = m_deps.engine ? m_deps.engine() : nullptr;
    // Covers both a missing callback and one that returns no engine. There is no cause to quote
    // then, so the fixed answer is used.
    if (!engine)
        return std::string(kAllFailed);
    // The backend is left automatic, so the presence of a reference decides between an edit and a
    // new picture.
    auto result = engine->generate({ .prompt = prompt,
        .referenceImageData = std::move(reference),
        .width = width,
        .height = height,
        .steps = 20,
        .backend = ImageGenBackend::automatic,
        .parentUUID = std::move(parentUUID) });
    if (!result)
        return failedPicture(result.error());
    // Names the backend that made the picture, which after a fallback is "pollinations" and not
    // the local one first chosen.
    const auto backend = std::string(rawValue(result->backend));
    const auto page = imagecanvas::html(title, result->data, result->width, result->height, backend, result->model);
    const auto& saved = result->savedRecord;
    // The path and the media type are given together or not at all, depending on whether a record
    // was saved. The page carries the picture in both cases.
    if (m_deps.deliver)
        m_deps.deliver(title, page, saved ? std::optional(saved->filePath) : std::nullopt,
            saved ? std::optional<std::string>("image/png") : std::nullopt);
    nlohmann::ordered_json answer;
    answer["ok"] = true;
    // Without a record, "unsaved" and "<inline>" stand in for the uuid and path, so the answer has
    // the same fields either way.
    answer["uuid"] = saved ? saved->uuid : "unsaved";
    answer["backend"] = backend;
    answer["model"] = result->model;
    answer["width"] = result->width;
    answer["height"] = result->height;
    answer["file_path"] = saved ? saved->filePath : "<inline>";
    answer["title"] = title;
    // The title can come straight from the model's arguments, so invalid UTF-8 is replaced here
    // too. Throwing at this point would lose the answer for a picture already delivered.
    return answer.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

} // namespace kiv::imagegen
