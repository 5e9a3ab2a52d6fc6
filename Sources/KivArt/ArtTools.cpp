/*
 * Turns a model's tool calls into renders, gallery entries and JSON answers. execute first asks
 * the store whether the gallery can serve, then dispatches by name. The render and iterate paths
 * settle their own defaults and meet in renderAndDeliver, which checks bounds, renders, saves and
 * shows the piece in that order; the listing and export paths read the gallery. A missing or
 * wrongly typed argument counts as absent, and each path decides whether that means a default or
 * an error. A tool's name appears in toolNames, makeDefinitions and execute, which have to agree.
 */
#include "KivArt/ArtTools.h"

#include "KivArt/ArtCanvasWrapper.h"
#include "KivBase/Files.h"
#include "KivText/Split.h"
#include "KivText/Text.h"

#include <fmt/format.h>

#include <algorithm>

namespace kiv::art {

namespace {

using nlohmann::json;
using Arguments = json::object_t;

// The descriptions and bounds in makeDefinitions spell these values out as literals, so a change
// here needs the same change there.
constexpr int kDefaultSide = 1024;
constexpr int kDefaultGalleryLimit = 20;
constexpr int kGalleryCap = 100;

std::string answer(const json& object)
{
    // dump() throws on a string that is not valid UTF-8, which titles, ids or code from a caller
    // could contain. The fallback is a ready-made literal, so it cannot fail the same way.
    try {
        return object.dump();
    } catch (const json::exception&) {
        return R"({"ok":false,"error":"json encoding failed"})";
    }
}

std::string errorAnswer(std::string_view message)
{
    return answer(json { { "error", message }, { "ok", false } });
}

std::optional<std::string> stringArgument(const Arguments& args, const char* key)
{
    auto found = args.find(key);
    if (found == args.end() || !found->second.is_string())
        return std::nullopt;
    return found->second.get<std::string>();
}

// A trimmed string, none when absent, of another type or blank.
std::optional<std::string> trimmedArgument(const Arguments& args, const char* key)
{
    auto given = stringArgument(args, key);
    if (!given)
        return std::nullopt;
    auto trimmed = text::trimmedWhitespace(*given);
    return trimmed.empty() ? std::nullopt : std::optional(trimmed);
}

// Takes JSON integers only: 512.0 or "512" counts as absent, so the caller's default applies
// instead of a rounded or parsed value.
std::optional<std::int64_t> integerArgument(const Arguments& args, const char* key)
{
    auto found = args.find(key);
    if (found == args.end() || !found->second.is_number_integer())
        return std::nullopt;
    // Values above INT64_MAX are pinned to it before the cast, which would otherwise wrap them to
    // negative numbers. A huge width is then refused as too large, and a huge limit clamps to the
    // cap.
    if (found->second.is_number_unsigned())
        return static_cast<std::int64_t>(std::min<std::uint64_t>(found->second.get<std::uint64_t>(), std::uint64_t(INT64_MAX)));
    return found->second.get<std::int64_t>();
}

std::vector<std::string> tagsArgument(const Arguments& args)
{
    auto found = args.find("tags");
    if (found == args.end() || !found->second.is_array())
        return {};
    std::vector<std::string> tags;
    for (const auto& tag : found->second) {
        // One element that is not a string discards the whole list, including the tags already
        // collected: ["sea", 3] gives no tags.
        if (!tag.is_string())
            return {};
        tags.push_back(tag.get<std::string>());
    }
    return tags;
}

// The shape shared by listing and export. An absent title or thumbnail becomes an empty string, so
// both fields are present as strings in every entry.
json pieceObject(const ArtPiece& piece)
{
    return { { "uuid", piece.id }, { "backend", nameOf(piece.backend) }, { "title", piece.title.value_or("") }, { "width", piece.width },
        { "height", piece.height }, { "file_path", piece.filePath }, { "thumbnail_path", piece.thumbnailPath.value_or("") },
        { "created_at", piece.createdAt }, { "tags", piece.tags } };
}

// What a caller hands in that the pipeline keeps or renders is bounded.
std::optional<std::string> outOfBounds(const std::string& code, std::int64_t width, std::int64_t height, const std::string& title,
    const std::vector<std::string>& tags)
{
    // Code is measured in bytes, while titles and tags below are measured in characters, so
    // accented or non-Latin text gets the same allowance there. Each limit is itself still
    // accepted, and the first one broken decides the message.
    if (code.size() > ArtTools::kMaxCodeBytes)
        return "code too large";
    // Sizes out of range are refused, not clamped: 15 and 4097 fail, 16 and 4096 pass.
    if (width < ArtTools::kSmallestSide || width > ArtTools::kLargestSide || height < ArtTools::kSmallestSide || height > ArtTools::kLargestSide)
        return fmt::format("width and height must be {}…{} px", ArtTools::kSmallestSide, ArtTools::kLargestSide);
    if (text::characterCount(title) > ArtTools::kMaxTitleCharacters)
        return fmt::format("title too long: at most {} characters", ArtTools::kMaxTitleCharacters);
    if (tags.size() > ArtTools::kMaxTags)
        return fmt::format("too many tags: at most {}", ArtTools::kMaxTags);
    for (const auto& tag : tags)
        if (text::characterCount(tag) > ArtTools::kMaxTagCharacters)
            return fmt::format("tag too long: at most {} characters", ArtTools::kMaxTagCharacters);
    return std::nullopt;
}

// `required` is typed as a vector of strings so that an empty list, as art_gallery passes, becomes
// a JSON array; an empty brace list taken as json would be null.
json parameters(json properties, std::vector<std::string> required)
{
    return { { "type", "object" }, { "properties", std::move(properties) }, { "required", std::move(required) } };
}

json property(const char* type, const char* description)
{
    return { { "type", type }, { "description", description } };
}

json bounded(json property, int minimum, int maximum)
{
    property["minimum"] = minimum;
    property["maximum"] = maximum;
    return property;
}

std::map<std::string, json> makeDefinitions()
{
    std::map<std::string, json> definitions;
    // A listed name in another case is the listed one; any other is refused.
    auto backend = property("string",
        "Backend hint: \"auto\", \"p5js\", \"svg\", \"glsl\" or \"blender\". Default \"auto\" — heuristics in "
        "GenerativeArtManager.detectBackend pick from the code shape.");
    backend["enum"] = { "auto", "p5js", "svg", "glsl", "blender" };
    auto tags = property("array", "Optional tags to attach to the piece in the gallery (\"art\" is added automatically).");
    // The double braces make this an object with one key; single braces would make an array of two
    // strings.
    tags["items"] = { { "type", "string" } };
    definitions["art_render"] = { { "name", "art_render" },
        { "description",
            "Render code as art and display it on the user's Canvas. Accepts p5.js sketches, SVG markup, GLSL fragment shaders, or Blender "
            "Python scripts (GLSL and Blender backends are not yet implemented and will return an error). When `backend` is omitted or "
            "\"auto\", the backend is auto-detected from the code's shape. The result is saved to the art gallery so it can be iterated on or "
            "exported later." },
        { "parameters",
            parameters({ { "code", property("string",
                               "The source — a p5.js sketch (function setup/draw), an SVG document, a GLSL fragment shader, or a Blender Python script.") },
                           { "backend", backend }, { "width", property("integer", "Output width in pixels. Default 1024.") },
                           { "height", property("integer", "Output height in pixels. Default 1024.") },
                           { "title", property("string", "Optional gallery + canvas title.") }, { "tags", tags } },
                { "code" }) } };
    definitions["art_iterate"] = { { "name", "art_iterate" },
        { "description",
            "Iterate on an existing art piece: re-render with new code while preserving the parent's backend and recording the lineage. Use "
            "when the user asks to tweak, extend, or remix a previously rendered sketch." },
        { "parameters",
            parameters({ { "parent_uuid", property("string",
                                              "UUID of the saved parent piece (returned in a prior art_render result, or visible via art_gallery).") },
                           { "code", property("string", "New source for this iteration.") },
                           { "title", property("string", "Optional title. Defaults to \"<parent title> v2\".") },
                           { "width", property("integer", "Optional override; defaults to the parent's dimensions.") },
                           { "height", property("integer", "Optional override; defaults to the parent's dimensions.") } },
                { "parent_uuid", "code" }) } };
    definitions["art_gallery"] = { { "name", "art_gallery" },
        { "description",
            "List recent art pieces from the gallery, newest first. Returns ID, backend, title, dimensions, and on-disk paths so subsequent "
            "art_iterate / art_export calls can target a specific piece." },
        { "parameters", parameters({ { "limit", bounded(property("integer", "Max pieces to return. Default 20, hard cap 100."), 1, 100) } }, {}) } };
    definitions["art_export"] = { { "name", "art_export" },
        { "description",
            "Look up a saved art piece by UUID and return its file path, thumbnail path, and original code. The PNG is already on disk — this "
            "is the cheap lookup that lets you quote the source back to the user or hand the path to another tool." },
        { "parameters", parameters({ { "uuid", property("string", "UUID of the piece (from art_render or art_gallery).") } }, { "uuid" }) } };
    return definitions;
}

} // namespace

// Keeps a reference to the store, which must outlive this object. The canvas callback may be
// empty.
ArtTools::ArtTools(ArtStore& store, CanvasWrite canvas)
    : m_store(store)
    , m_canvas(std::move(canvas))
{
}

const std::vector<std::string>& ArtTools::toolNames()
{
    static const std::vector<std::string> names { "art_render", "art_iterate", "art_gallery", "art_export" };
    return names;
}

std::optional<nlohmann::json> ArtTools::definition(const std::string& name)
{
    // Built once on the first call and shared from then on; callers receive a copy, so changing it
    // leaves the table intact.
    static const auto definitions = makeDefinitions();
    auto found = definitions.find(name);
    return found == definitions.end() ? std::nullopt : std::optional(found->second);
}

std::string ArtTools::truncatedTitle(std::string_view code)
{
    std::vector<std::string_view> pieces;
    // Empty pieces are dropped so that blank lines do not leave runs of spaces: "a\n\nb" becomes
    // "a b". The views point into `code`, which stays alive until they are joined.
    for (auto piece : text::piecesBetweenEveryBreak(code))
        if (!piece.empty())
            pieces.push_back(piece);
    auto joined = text::trimmedWhitespace(fmt::format("{}", fmt::join(pieces, " ")));
    if (joined.empty())
        return "Untitled sketch";
    // 60 characters stay whole; 61 are cut to 57 plus the ellipsis. Cutting by characters rather
    // than bytes keeps multi-byte text intact.
    if (text::characterCount(joined) > 60)
        return text::characterPrefix(joined, 57) + std::string(text::kEllipsis);
    return joined;
}

std::string ArtTools::execute(const std::string& name, const Arguments& args)
{
    // Every art tool keeps or reads the gallery: over a file that cannot
    // serve, nothing is drawn and no empty gallery is answered.
    if (auto problem = m_store.galleryProblem()) {
        (*problem)["ok"] = false;
        // The problem's own fields are passed on, with "ok" added so that the answer reads like
        // any other failure.
        return answer(*problem);
    }
    if (name == "art_render")
        return render(args);
    if (name == "art_iterate")
        return iterate(args);
    if (name == "art_gallery")
        return listGallery(args);
    if (name == "art_export")
        return exportPiece(args);
    return "Unknown art tool: " + name;
}

std::string ArtTools::render(const Arguments& args)
{
    auto code = trimmedArgument(args, "code");
    if (!code)
        return errorAnswer("missing code");
    auto backend = ArtBackend::automatic;
    // " SVG " is read as "svg". A name that backendNamed does not know leaves the choice
    // automatic.
    if (auto hint = stringArgument(args, "backend"))
        backend = backendNamed(text::lowercased(text::trimmedHorizontalSpace(*hint))).value_or(ArtBackend::automatic);
    // Only an absent title, or one that is not a string, is derived from the code; an empty string
    // from the caller is kept as given.
    auto title = stringArgument(args, "title").value_or(truncatedTitle(*code));
    return renderAndDeliver(*code, backend, integerArgument(args, "width").value_or(kDefaultSide), integerArgument(args, "height").value_or(kDefaultSide),
        title, tagsArgument(args), {});
}

// Only the parent's backend, size and title carry over; its tags do not. The parent is looked up
// before any rendering, so an unknown id costs no render.
std::string ArtTools::iterate(const Arguments& args)
{
    auto parentID = trimmedArgument(args, "parent_uuid");
    if (!parentID)
        return errorAnswer("missing parent_uuid");
    auto code = trimmedArgument(args, "code");
    if (!code)
        return errorAnswer("missing code");
    auto parent = m_store.gallery().get(*parentID);
    if (!parent)
        return errorAnswer("parent piece not found: " + *parentID);
    // A parent titled "Waves" gives "Waves v2". An untitled parent has its title derived from its
    // own code, not from the new code.
    auto title = stringArgument(args, "title").value_or(parent->title.value_or(truncatedTitle(parent->code)) + " v2");
    return renderAndDeliver(*code, parent->backend, integerArgument(args, "width").value_or(parent->width),
        integerArgument(args, "height").value_or(parent->height), title, { "iteration" }, *parentID);
}

std::string ArtTools::listGallery(const Arguments& args)
{
    // Out-of-range limits are clamped rather than refused: 0 gives 1 and 500 gives 100. Clamping
    // also makes the narrowing to int below lossless.
    auto limit = std::clamp<std::int64_t>(integerArgument(args, "limit").value_or(kDefaultGalleryLimit), 1, kGalleryCap);
    json pieces = json::array();
    for (const auto& piece : m_store.gallery().list(static_cast<int>(limit)))
        pieces.push_back(pieceObject(piece));
    // Taken before the answer is built, because the array is moved into it.
    auto count = pieces.size();
    return answer(json { { "count", count }, { "ok", true }, { "pieces", std::move(pieces) } });
}

std::string ArtTools::exportPiece(const Arguments& args)
{
    auto id = trimmedArgument(args, "uuid");
    if (!id)
        return errorAnswer("missing uuid");
    auto piece = m_store.gallery().get(*id);
    if (!piece)
        return errorAnswer("piece not found: " + *id);
    // Starts from the same fields as a listing entry and adds the source, which listings leave
    // out.
    auto object = pieceObject(*piece);
    object["ok"] = true;
    object["code"] = piece->code;
    return answer(object);
}

// The common end of render and iterate. `parent` is empty for a new piece; otherwise it is the id
// recorded as lineage.
std::string ArtTools::renderAndDeliver(const std::string& code, ArtBackend backend, std::int64_t width, std::int64_t height, const std::string& title,
    std::vector<std::string> tags, const std::string& parent)
{
    // Runs before the manager or the renderer is touched, so a refused request costs no work and
    // leaves nothing in the gallery.
    if (auto refused = outOfBounds(code, width, height, title, tags))
        return errorAnswer(*refused);
    auto result = m_store.manager().render(code, backend, width, height);
    if (!result)
        return errorAnswer("render failed: " + result.error().message);
    // Added after the bounds check, so these tags do not count against the caller's limit: 32
    // given tags are stored as 33. The lineage is kept as a tag, "parent:" followed by the id.
    tags.emplace_back("art");
    if (!parent.empty())
        tags.push_back("parent:" + parent);
    // Saving comes before showing, so a piece that could not be kept never reaches the canvas, and
    // the id in the answer belongs to a stored piece.
    auto piece = m_store.gallery().save(*result, code, title, tags);
    if (!piece)
        return errorAnswer("gallery save failed");
    // The page is made from the stored file, not from the render result. The piece is already kept
    // at this point, so a failed read yields empty bytes instead of turning the answer into an
    // error.
    auto png = base::readFile(piece->filePath).value_or("");
    if (m_canvas)
        m_canvas(title, artCanvasPage(title, png, piece->width, piece->height, piece->backend));
    // Backend and size come from the stored piece rather than the request, so a request for "auto"
    // is answered with the backend recorded for the piece. "parent_uuid" is an empty string for a
    // new piece.
    return answer(json { { "ok", true }, { "uuid", piece->id }, { "backend", nameOf(piece->backend) }, { "width", piece->width },
        { "height", piece->height }, { "file_path", piece->filePath }, { "thumbnail_path", piece->thumbnailPath.value_or("") },
        { "title", title }, { "duration_seconds", result->durationSeconds }, { "parent_uuid", parent } });
}

} // namespace kiv::art
