#include "KivBrain/Routes/WebProjectFilesRoute.h"

#include "KivBase/HttpReasons.h"
#include "KivBase/Files.h"
#include "KivBase/ConfinedPath.h"
#include "KivBrain/Routes/HealthRoutes.h"
#include "KivText/Text.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <iterator>

namespace kiv::brain::webprojectfilesroute {

namespace {

namespace fs = std::filesystem;

struct MimeEntry {
    std::string_view extension;
    std::string_view type;
};

constexpr std::array<MimeEntry, 22> mimeTypes { {
    { "html", "text/html; charset=utf-8" },
    { "htm", "text/html; charset=utf-8" },
    { "css", "text/css; charset=utf-8" },
    { "js", "application/javascript; charset=utf-8" },
    { "mjs", "application/javascript; charset=utf-8" },
    { "json", "application/json; charset=utf-8" },
    { "png", "image/png" },
    { "jpg", "image/jpeg" },
    { "jpeg", "image/jpeg" },
    { "gif", "image/gif" },
    { "webp", "image/webp" },
    { "svg", "image/svg+xml" },
    { "ico", "image/x-icon" },
    { "wasm", "application/wasm" },
    { "mp3", "audio/mpeg" },
    { "wav", "audio/wav" },
    { "m4a", "audio/mp4" },
    { "mp4", "video/mp4" },
    { "mov", "video/quicktime" },
    { "webm", "video/webm" },
    { "txt", "text/plain; charset=utf-8" },
    { "md", "text/plain; charset=utf-8" },
} };

constexpr std::string_view defaultMimeType = "application/octet-stream";
constexpr std::string_view indexPage = "index.html";

constexpr std::string_view overlayScript = R"js(<script>(function(){
function show(msg){try{var el=document.getElementById('kiv-iframe-err');if(!el){el=document.createElement('div');el.id='kiv-iframe-err';el.style.cssText='position:fixed;top:0;left:0;right:0;background:rgba(180,32,32,0.95);color:#fff;font:11px -apple-system,sans-serif;padding:8px 12px;z-index:99999;white-space:pre-wrap;pointer-events:none;';(document.body||document.documentElement).appendChild(el);}el.textContent=(el.textContent?el.textContent+'\n':'')+msg;}catch(e){}}
window.addEventListener('error',function(e){var where=e.filename?' ('+e.filename.split('/').pop()+':'+e.lineno+')':'';show('Err: '+(e.message||'unknown')+where);},true);
window.addEventListener('unhandledrejection',function(e){var r=e.reason;show('Promise: '+(r?(r.message||r):'unknown'));});
window.addEventListener('load',function(){setTimeout(function(){if(typeof THREE==='undefined'&&typeof kivZevud3E==='undefined'&&document.querySelector('script[type="importmap"],script[type="module"]')){show('Module did not initialize after 1500ms. CDN blocked? Open DevTools \u2192 Network and look for failed cdnjs / jsdelivr requests.');}},1500);});
})();</script>)js";

bool isProjectID(std::string_view id)
{
    return !id.empty() && std::all_of(id.begin(), id.end(), [](unsigned char c) { return std::isxdigit(c) || c == '-'; });
}

std::optional<std::string> readRegularFile(const fs::path& path)
{
    return base::readRegularFile(path.string());
}

// The site's server-side functions hold the password gate's signing secret
// and verifier; the host never serves them as files, and neither does the
// preview.
bool isServerSide(const fs::path& root, const fs::path& file)
{
    const auto relative = file.lexically_relative(root);
    return !relative.empty() && *relative.begin() == "functions";
}

// The file the request names, links resolved, when it lies in the project.
std::optional<fs::path> servedFile(const fs::path& projectFolder, const std::string& filePath)
{
    auto candidate = (projectFolder / filePath).lexically_normal();
    if (!base::lexicallyInside(projectFolder, candidate) || isServerSide(projectFolder.lexically_normal(), candidate))
        return std::nullopt;
    auto resolved = base::resolvedInside(projectFolder, candidate);
    if (!resolved)
        return std::nullopt;
    std::error_code error;
    if (fs::is_directory(*resolved, error))
        resolved = base::resolvedInside(projectFolder, *resolved / indexPage);
    auto realFolder = resolved ? base::resolvedInside(projectFolder, projectFolder) : std::nullopt;
    if (!resolved || !realFolder || isServerSide(*realFolder, *resolved))
        return std::nullopt;
    return resolved;
}

// A served page shares the gateway's address, so it must not share its
// origin: sandboxed without allow-same-origin, its origin is opaque, nothing
// it opens or frames on the gateway is readable to it, and its requests say
// Origin "null", which the owner's routes refuse. Its own files answer any
// origin, since the sandboxed page and its modules fetch them cross-origin.
constexpr std::string_view servedPageHeaders = "Content-Security-Policy: sandbox allow-scripts allow-forms allow-popups allow-modals\r\n"
                                               "Access-Control-Allow-Origin: *\r\n"
                                               "Cache-Control: no-store\r\nConnection: close\r\n";

std::string headAndBody(std::string_view contentType, const std::string& body, Method method)
{
    std::string response = base::httpStatusLine(200) + "Content-Type: " + std::string(contentType) + "\r\nContent-Length: " + std::to_string(body.size())
        + "\r\n" + std::string(servedPageHeaders) + "\r\n";
    if (method == Method::get)
        response += body;
    return response;
}

ResponseBytes notFound() { return base::httpStatusLine(404) + "Content-Length: 0\r\n" + std::string(servedPageHeaders) + "\r\n"; }

} // namespace

std::string_view mimeType(std::string_view path)
{
    auto slash = path.find_last_of('/');
    auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    auto dot = name.find_last_of('.');
    if (dot == std::string_view::npos)
        return defaultMimeType;
    auto extension = text::asciiLowercased(name.substr(dot + 1));
    for (const auto& entry : mimeTypes) {
        if (entry.extension == extension)
            return entry.type;
    }
    return defaultMimeType;
}

std::string injectErrorOverlay(std::string_view page)
{
    std::string snippet = std::string(overlayMarker) + "\n" + std::string(overlayScript);
    auto lower = text::asciiLowercased(page);
    if (auto head = lower.find("<head>"); head != std::string::npos)
        return std::string(page.substr(0, head)) + "<head>\n" + snippet + std::string(page.substr(head + 6));
    if (auto html = lower.find("<html"); html != std::string::npos) {
        if (auto close = lower.find('>', html); close != std::string::npos)
            return std::string(page.substr(0, close + 1)) + "\n" + snippet + "\n" + std::string(page.substr(close + 1));
    }
    return snippet + "\n" + std::string(page);
}

ResponseBytes response(std::string_view rawTarget, Method method, const fs::path& projectsRoot)
{
    auto target = rawTarget.substr(0, rawTarget.find('?'));
    if (!target.starts_with(prefix))
        return notFound();
    auto rest = target.substr(prefix.size());
    if (rest.empty())
        return notFound();
    auto slash = rest.find('/');
    auto projectID = rest.substr(0, slash);
    std::string filePath(slash == std::string_view::npos ? std::string_view {} : rest.substr(slash + 1));
    if (filePath.empty())
        filePath = indexPage;
    if (!isProjectID(projectID) || filePath.find("..") != std::string::npos)
        return notFound();
    if (auto decoded = percentDecode(filePath))
        filePath = std::move(*decoded);

    auto file = servedFile(projectsRoot / std::string(projectID), filePath);
    if (!file)
        return notFound();
    auto bytes = readRegularFile(*file);
    if (!bytes)
        return notFound();
    auto contentType = mimeType(file->string());
    if (contentType.starts_with("text/html") && text::isValidUtf8(*bytes) && bytes->find(overlayMarker) == std::string::npos)
        return headAndBody(contentType, injectErrorOverlay(*bytes), method);
    return headAndBody(contentType, *bytes, method);
}

} // namespace kiv::brain::webprojectfilesroute
