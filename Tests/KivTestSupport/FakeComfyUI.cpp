/*
 * Answers the HTTP routes of a ComfyUI server from memory, so that a client can go through a whole
 * run against it. The constructor installs the handlers; the setters change what later requests
 * get, and the accessors hand out copies of what arrived. A run leads from an upload to a queued
 * graph, whose outputs are worked out at once and shown by a history route made for that one
 * prompt, and on to the picture fetched by file name. Test threads and handlers meet in one State,
 * under its mutex.
 */
#include "KivTestSupport/FakeComfyUI.h"

#include "KivTestSupport/TestPictures.h"

#include <optional>

namespace kiv::test {

namespace {

ScriptedReply jsonReply(const nlohmann::json& body, int status = 200)
{
    return { status, { { "Content-Type", "application/json" } }, body.dump() };
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// "a%2Fb" becomes "a/b": 2 * 16 + 15 = 47, the slash. A plus sign stays a plus, and a percent sign
// without two hex digits after it is copied unchanged.
std::string percentDecoded(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
            continue;
        }
        out += text[i];
    }
    return out;
}

// Finds the first field called `name` and decodes its value:
// "/view?filename=a%20b.png&type=output" gives "a b.png" for "filename". A field without an equals
// sign is passed over.
std::optional<std::string> queryValue(std::string_view target, std::string_view name)
{
    auto question = target.find('?');
    if (question == std::string_view::npos)
        return std::nullopt;
    auto query = target.substr(question + 1);
    while (!query.empty()) {
        auto end = query.find('&');
        auto field = query.substr(0, end);
        auto equals = field.find('=');
        if (equals != std::string_view::npos && field.substr(0, equals) == name)
            return percentDecoded(field.substr(equals + 1));
        if (end == std::string_view::npos)
            break;
        query.remove_prefix(end + 1);
    }
    return std::nullopt;
}

// Without `open` the result is empty; without `close` it runs to the end of the text, so
// "boundary=abc" with no semicolon still gives "abc".
std::string between(std::string_view text, std::string_view open, std::string_view close)
{
    auto start = text.find(open);
    if (start == std::string_view::npos)
        return {};
    start += open.size();
    auto end = text.find(close, start);
    return std::string(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
}

// The parts of a multipart body by their form-data name: headers and content.
std::map<std::string, std::pair<std::string, std::string>> multipartParts(const std::string& body, const std::string& boundary)
{
    std::map<std::string, std::pair<std::string, std::string>> parts;
    auto delimiter = "--" + boundary;
    auto at = body.find(delimiter);
    while (at != std::string::npos) {
        auto start = at + delimiter.size();
        // Two dashes right after the delimiter end the body; otherwise a two-character line break
        // follows and is skipped.
        if (body.compare(start, 2, "--") == 0)
            break;
        start += 2;
        // The line break before a delimiter belongs to the delimiter, so it is kept out of the
        // part's content. A part with no delimiter after it is dropped.
        auto next = body.find("\r\n" + delimiter, start);
        if (next == std::string::npos)
            break;
        auto part = std::string_view(body).substr(start, next - start);
        auto headerEnd = part.find("\r\n\r\n");
        if (headerEnd != std::string_view::npos) {
            auto headers = std::string(part.substr(0, headerEnd));
            // `filename="` contains `name="` too, so the field's own name has to stand first, as
            // in `form-data; name="image"; filename="a.png"`. Of two parts with the same name the
            // later one stays.
            parts[between(headers, "name=\"", "\"")] = { headers, std::string(part.substr(headerEnd + 4)) };
        }
        at = next + 2;
    }
    return parts;
}

} // namespace

// Handlers, setters and accessors hold `mutex` while they touch these fields. `refused` and
// `outputs` are called with it held, so they must not call a FakeComfyUI method that locks it
// again.
struct FakeComfyUI::State {
    mutable std::mutex mutex;
    std::string picture { testPNG(64, 32) };
    std::map<std::string, ScriptedReply> files;
    std::vector<std::string> unetModels { "flux1-schnell.safetensors", "flux1-kontext-dev.safetensors" };
    std::optional<ScriptedReply> uploadReply;
    std::optional<std::string> storedName;
    std::optional<ScriptedReply> promptReply;
    std::function<bool(const nlohmann::json&)> refused;
    int lookupsBeforeDone { 0 };
    OutputsMaker outputs { &FakeComfyUI::savedImageOutputs };
    int nextPrompt { 1 };
    std::vector<nlohmann::json> graphs;
    std::vector<ComfyUpload> uploads;
    // The file names finished runs named, which /view serves.
    std::vector<std::string> producedFiles;
};

FakeComfyUI::FakeComfyUI()
    : m_state(std::make_shared<State>())
{
    answerSystemStats(jsonReply({ { "system", { { "os", "posix" }, { "comfyui_version", "0.3.40" } } }, { "devices", nlohmann::json::array() } }));
    // The answer is built on each request, so a later setUNETModels shows in the next one. The
    // names form a list of their own, the first element of the array under "unet_name".
    m_server.handle("GET", "/object_info/UNETLoader", [state = m_state](const ReceivedRequest&) {
        std::lock_guard lock(state->mutex);
        nlohmann::json names = state->unetModels;
        return jsonReply({ { "UNETLoader", { { "input", { { "required", { { "unet_name", nlohmann::json::array({ names }) } } } } } } } });
    });
    answerObjectInfo("Sam2Segmentation", jsonReply({ { "Sam2Segmentation", { { "input", { { "required", nlohmann::json::object() } } } } } }));
    m_server.handle("POST", "/upload/image", [this](const ReceivedRequest& request) { return upload(request); });
    m_server.handle("POST", "/prompt", [this](const ReceivedRequest& request) { return queue(request); });
    m_server.handle("GET", "/view", [this](const ReceivedRequest& request) { return view(request); });
}

void FakeComfyUI::setPicture(std::string bytes)
{
    std::lock_guard lock(m_state->mutex);
    m_state->picture = std::move(bytes);
}

std::string FakeComfyUI::picture() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->picture;
}

// Looked up ahead of the files of finished runs, so it also answers for a name no run produced.
void FakeComfyUI::serveFile(std::string filename, ScriptedReply reply)
{
    std::lock_guard lock(m_state->mutex);
    m_state->files[std::move(filename)] = std::move(reply);
}

void FakeComfyUI::setUNETModels(std::vector<std::string> names)
{
    std::lock_guard lock(m_state->mutex);
    m_state->unetModels = std::move(names);
}

void FakeComfyUI::answerObjectInfo(std::string nodeClass, ScriptedReply reply)
{
    m_server.reply("GET", "/object_info/" + nodeClass, std::move(reply));
}

void FakeComfyUI::answerSystemStats(ScriptedReply reply)
{
    m_server.reply("GET", "/system_stats", std::move(reply));
}

// The upload is still recorded. The reply stands for later uploads too and hides the name given to
// storeUploadsAs.
void FakeComfyUI::answerUpload(ScriptedReply reply)
{
    std::lock_guard lock(m_state->mutex);
    m_state->uploadReply = std::move(reply);
}

void FakeComfyUI::storeUploadsAs(std::string name)
{
    std::lock_guard lock(m_state->mutex);
    m_state->storedName = std::move(name);
}

// Graphs are still recorded, but no run starts: no prompt number is used, no history route
// appears, and the refuseGraphs function is not asked.
void FakeComfyUI::answerPrompt(ScriptedReply reply)
{
    std::lock_guard lock(m_state->mutex);
    m_state->promptReply = std::move(reply);
}

void FakeComfyUI::refuseGraphs(std::function<bool(const nlohmann::json& graph)> refused)
{
    std::lock_guard lock(m_state->mutex);
    m_state->refused = std::move(refused);
}

// Read when a graph is queued, so runs already queued keep the count they started with.
void FakeComfyUI::finishAfterLookups(int lookups)
{
    std::lock_guard lock(m_state->mutex);
    m_state->lookupsBeforeDone = lookups;
}

// `outputs` has to hold a callable: queue() calls it untested, and an empty std::function throws.
void FakeComfyUI::setOutputs(OutputsMaker outputs)
{
    std::lock_guard lock(m_state->mutex);
    m_state->outputs = std::move(outputs);
}

// Compares the target as text: "/view" also counts "/view?filename=a.png", and "/history/prompt-1"
// also counts "/history/prompt-10".
std::size_t FakeComfyUI::count(std::string_view method, std::string_view pathPrefix) const
{
    std::size_t total = 0;
    for (const auto& request : requests())
        total += request.method == method && request.target.starts_with(pathPrefix);
    return total;
}

std::vector<nlohmann::json> FakeComfyUI::queuedGraphs() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->graphs;
}

std::vector<ComfyUpload> FakeComfyUI::uploads() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->uploads;
}

nlohmann::json FakeComfyUI::savedImageOutputs(const nlohmann::json& graph)
{
    auto outputs = nlohmann::json::object();
    for (const auto& [id, node] : graph.items()) {
        if (node.value("class_type", "") != "SaveImage")
            continue;
        // A prefix of "kiv" gives "kiv_00001_.png". The number does not grow, so two runs with the
        // same prefix name the same file. A SaveImage node has to carry "inputs".
        auto prefix = node["inputs"].value("filename_prefix", "ComfyUI");
        outputs[id] = { { "images", { { { "filename", prefix + "_00001_.png" }, { "subfolder", "" }, { "type", "output" } } } } };
    }
    return outputs;
}

ScriptedReply FakeComfyUI::upload(const ReceivedRequest& request)
{
    ComfyUpload received;
    received.body = request.body;
    received.boundary = between(request.header("Content-Type").value_or(""), "boundary=", ";");
    auto parts = multipartParts(request.body, received.boundary);
    // Indexing the map adds an empty pair for a missing part, so a request without "image" is
    // recorded with empty fields.
    received.fileName = between(parts["image"].first, "filename=\"", "\"");
    received.contentType = between(parts["image"].first, "Content-Type: ", "\r\n");
    received.picture = parts["image"].second;
    received.overwrite = parts["overwrite"].second;
    std::lock_guard lock(m_state->mutex);
    m_state->uploads.push_back(received);
    if (m_state->uploadReply)
        return *m_state->uploadReply;
    return jsonReply({ { "name", m_state->storedName.value_or(received.fileName) }, { "subfolder", "" }, { "type", "input" } });
}

ScriptedReply FakeComfyUI::queue(const ReceivedRequest& request)
{
    auto body = nlohmann::json::parse(request.body, nullptr, false);
    if (body.is_discarded() || !body.contains("prompt"))
        return jsonReply({ { "error", { { "type", "no_prompt" }, { "message", "No prompt provided" } } } }, 400);
    std::lock_guard lock(m_state->mutex);
    m_state->graphs.push_back(body["prompt"]);
    if (m_state->promptReply)
        return *m_state->promptReply;
    if (m_state->refused && m_state->refused(body["prompt"]))
        return jsonReply({ { "error", { { "type", "execution_error" }, { "message", "CUDA out of memory" } } } }, 500);
    auto number = m_state->nextPrompt++;
    auto id = "prompt-" + std::to_string(number);
    auto outputs = m_state->outputs(body["prompt"]);
    // Goes through the lists under all keys of a node, not just "images". The names are noted now,
    // so /view serves a file from the moment its graph is queued, before the history shows it.
    for (const auto& [node, files] : outputs.items()) {
        for (const auto& [key, list] : files.items()) {
            for (const auto& file : list) {
                if (file.is_object() && file.contains("filename") && file["filename"].is_string())
                    m_state->producedFiles.push_back(file["filename"].get<std::string>());
            }
        }
    }
    auto lookups = std::make_shared<int>(0);
    auto waitFor = m_state->lookupsBeforeDone;
    m_server.handle("GET", "/history/" + id, [id, outputs, lookups, waitFor](const ReceivedRequest&) {
        // With `waitFor` at 2, the first two look-ups see 0 and 1 and get an empty object; the
        // third sees 2 and gets the outputs.
        if (waitFor < 0 || (*lookups)++ < waitFor)
            return jsonReply(nlohmann::json::object());
        return jsonReply({ { id, { { "prompt", nlohmann::json::array() }, { "outputs", outputs },
                                     { "status", { { "status_str", "success" }, { "completed", true } } } } } });
    });
    return jsonReply({ { "prompt_id", id }, { "number", number }, { "node_errors", nlohmann::json::object() } });
}

ScriptedReply FakeComfyUI::view(const ReceivedRequest& request)
{
    // The file name alone decides; subfolder and type in the query are not looked at. The picture
    // is read per request, so setPicture also changes the files of earlier runs.
    auto filename = queryValue(request.target, "filename").value_or("");
    std::lock_guard lock(m_state->mutex);
    if (auto scripted = m_state->files.find(filename); scripted != m_state->files.end())
        return scripted->second;
    for (const auto& produced : m_state->producedFiles) {
        if (produced == filename)
            return { 200, { { "Content-Type", "image/png" } }, m_state->picture };
    }
    return { 404, { { "Content-Type", "text/plain" } }, "404: Not Found" };
}

} // namespace kiv::test
