/*
 * Puts creations into a project's pages and takes them out again, keeping the card manifest, the
 * card's own files and index.html in step. The editing calls look the project up first, change the
 * manifest or the page, and then call injectCardsInline, because the injected block is built from
 * the manifest on disk. Reads and writes go through ConfinedFolder, and no page or manifest text
 * is kept between calls, so each step works on what the step before it left on disk.
 */
#include "KivWebDesigner/Gallery/CreationCards.h"

#include "KivWebDesigner/ConfinedFolder.h"
#include "KivWebDesigner/Gallery/CreationsSource.h"
#include "KivWebDesigner/Gallery/SiteLibraries.h"
#include "KivWebDesigner/SiteText.h"
#include "KivWebDesigner/WebDesignerStore.h"

#include "KivBase/KIVLog.h"
#include "KivBase/MainQueue.h"
#include "KivText/LogText.h"
#include "KivText/Text.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

namespace kiv::webdesigner {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr std::string_view kIndex = "index.html";

void logCards(std::string_view message)
{
    base::KIVLog::info("[WebDesigner] " + text::boundedForLog(text::escapedForLog(message), 1000), "");
}

// The pointer refers into `entry`, so it holds only while that entry lives unchanged. A missing or
// non-string id gives nullptr.
const std::string* stringID(const json& entry)
{
    auto id = entry.find("id");
    return id != entry.end() && id->is_string() ? &id->get_ref<const std::string&>() : nullptr;
}

// ConfinedFolder drops an empty or "." component, so such a name would leave the gallery folder
// itself as the target of remove, with everything in it. A name with "/" could reach something
// other than one direct entry.
bool isPlainFileName(std::string_view name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

// removeFigureBlock searches for the data-creation-id attribute, so its spelling and quotes must
// match the marker built there. `kindClass` brings its own leading space: " kiv-creation-image"
// gives the classes "kiv-creation kiv-creation-image".
std::string figure(std::string_view kindClass, const WebGalleryService::AddedCardInfo& info, const std::string& body)
{
    return "\n<figure class=\"kiv-creation" + std::string(kindClass) + "\" data-creation-id=\"" + info.id + "\">\n  " + body + "\n</figure>";
}

} // namespace

// The setup holds references, so the store, gallery, creations source and main queue must outlive
// this object.
CreationCards::CreationCards(CreationCardsSetup setup)
    : m_setup(std::move(setup))
{
}

std::string CreationCards::embedSnippet(const WebGalleryService::AddedCardInfo& info)
{
    const auto caption = text::escapedHTML(info.title);
    const auto figcaption = "<figcaption>" + caption + "</figcaption>";
    if (info.kind == "image")
        return figure(" kiv-creation-image", info, "<img src=\"" + info.targetRelative + "\" alt=\"" + caption + "\">\n  " + figcaption);
    if (info.kind == "audio")
        return figure(" kiv-creation-audio", info, "<audio controls src=\"" + info.targetRelative + "\"></audio>\n  " + figcaption);
    if (info.kind == "zevud3e" || info.kind == "sculpture")
        return figure(" kiv-creation-3d", info,
            "<iframe src=\"" + info.targetRelative
                + "\" loading=\"lazy\" allow=\"autoplay; fullscreen\" style=\"width:100%;height:480px;border:0;display:block;background:#000\"></iframe>\n  "
                + figcaption);
    return figure("", info, "<a href=\"" + info.targetRelative + "\">" + caption + "</a>");
}

// Searches on to the last match, since "</body>" may also stand earlier, in a script string for
// instance. In "<p>a</p></BODY></html>" it is found at 8 and its 7 characters are replaced, so the
// snippet follows "</p>" and the tag comes out in lower case.
std::string CreationCards::insertBeforeBodyClose(std::string_view html, std::string_view snippet)
{
    std::string page(html);
    std::size_t last = std::string::npos;
    for (auto at = findIgnoringCase(page, "</body>"); at != std::string::npos; at = findIgnoringCase(page, "</body>", at + 1))
        last = at;
    if (last == std::string::npos)
        return page + "\n" + std::string(snippet) + "\n";
    return page.replace(last, 7, std::string(snippet) + "\n</body>");
}

// Widens each id marker back to the nearest "<figure" and on to the next "</figure>", repeating
// until no marker is left, so duplicates go too.
std::string CreationCards::removeFigureBlock(std::string_view html, std::string_view creationID)
{
    std::string page(html);
    // With the closing quote in the marker, removing "a1" does not match the figure of "a12".
    const std::string marker = "data-creation-id=\"" + std::string(creationID) + "\"";
    for (;;) {
        const auto at = page.find(marker);
        if (at == std::string::npos)
            break;
        const auto start = page.rfind("<figure", at);
        const auto end = page.find("</figure>", at + marker.size());
        // An incomplete figure ends the loop, which would otherwise find the same marker for ever.
        if (start == std::string::npos || end == std::string::npos)
            break;
        // 9 is the length of "</figure>". The newline behind the figure goes as well, since
        // embedding put one on each side and one is enough.
        page.erase(start, end + 9 - start);
        if (start < page.size() && page[start] == '\n')
            page.erase(start, 1);
    }
    return page;
}

std::optional<std::string> CreationCards::readPage(std::string_view projectID) const
{
    auto page = ConfinedFolder(m_setup.store.projectDir(projectID)).readFile(kIndex, WebDesignerStore::kMaxReadBytes);
    if (page && !text::isValidUtf8(*page)) {
        logCards("left index.html of " + std::string(projectID) + " alone: it is not UTF-8 text");
        return std::nullopt;
    }
    return page;
}

bool CreationCards::writePage(std::string_view projectID, const std::string& before, const std::string& after) const
{
    // Unchanged text counts as success without touching the disk.
    if (after == before)
        return true;
    auto written = ConfinedFolder(m_setup.store.projectDir(projectID)).writeFile(kIndex, after);
    if (!written)
        logCards(written.error().message);
    return written.has_value();
}

std::optional<json> CreationCards::readManifest(std::string_view projectID) const
{
    auto text = ConfinedFolder(m_setup.store.projectDir(projectID)).readFile(WebGalleryService::kManifestPath, WebDesignerStore::kMaxReadBytes);
    if (!text)
        return std::nullopt;
    // With exceptions off, broken JSON becomes a discarded value that fails is_array, so it ends
    // as nothing, like a wrong shape. An empty array passes.
    auto cards = json::parse(*text, nullptr, false);
    if (!cards.is_array() || !std::ranges::all_of(cards, [](const json& entry) { return entry.is_object(); }))
        return std::nullopt;
    return cards;
}

void CreationCards::writeManifest(std::string_view projectID, const json& cards) const
{
    // When no text can be made, the manifest on disk stays as it was, and the callers are not
    // told.
    auto text = WebGalleryService::manifestText(cards);
    if (!text)
        return;
    if (auto written = ConfinedFolder(m_setup.store.projectDir(projectID)).writeFile(WebGalleryService::kManifestPath, *text); !written)
        logCards(written.error().message);
}

// The manifest as its writers leave it; any other writer's text (a model's
// file write, say) is written again in that form first, so nothing in it
// can close the script element it is inlined into.
std::string CreationCards::manifestForPage(std::string_view projectID) const
{
    auto text = ConfinedFolder(m_setup.store.projectDir(projectID)).readFile(WebGalleryService::kManifestPath, WebDesignerStore::kMaxReadBytes);
    if (!text || !text::isValidUtf8(*text))
        return "[]";
    if (text->find("</") == std::string::npos && text->find("<!--") == std::string::npos)
        return *text;
    return WebGalleryService::manifestText(json::parse(*text, nullptr, false)).value_or("[]");
}

// Call it after the manifest is written, as the block carries the manifest text found on disk at
// that moment.
void CreationCards::injectCardsInline(std::string_view projectID)
{
    auto page = readPage(projectID);
    if (!page)
        return;
    const auto block = injectedBlock(manifestForPage(projectID), WebGalleryService::kManifestPath,
        dockValues(m_setup.dockSettings ? m_setup.dockSettings() : DockSettings {}));
    (void)writePage(projectID, *page, withInjectedBlock(*page, block));
}

CreationDropOutcome CreationCards::addCreationToProject(std::string_view projectID, std::string_view creationID)
{
    auto project = m_setup.store.getProject(projectID);
    if (!project)
        return { CreationDropOutcome::NoProject {} };
    auto& source = m_setup.creations;
    const std::string wanted(creationID);
    // The lambda can capture by reference because this thread waits for it, and it returns a copy,
    // so nothing points into the list afterwards.
    auto item = m_setup.mainQueue.runAndWait([&source, &wanted]() -> std::optional<CreationItem> {
        for (auto& creation : source.items())
            if (creation.id == wanted)
                return creation;
        return std::nullopt;
    });
    if (!item)
        return { CreationDropOutcome::NoCreation {} };
    const auto dir = m_setup.store.projectDir(projectID);
    std::error_code error;
    // Asked before addCard, so the answer describes the project as it stood without this card.
    // symlink_status follows no link, so even a dangling one counts as present.
    const bool showroom = fs::exists(fs::symlink_status(dir + "/" + std::string(WebGalleryService::kManifestPath), error));
    auto info = m_setup.gallery.addCard(dir, *item, project->meta.backgroundColor, project->meta.halftoneScale, project->meta.ignoreCreationBackgrounds);
    if (!info)
        return { CreationDropOutcome::Unsupported { "could not render creation (" + item->mediaType + ")" } };
    m_setup.store.touch(projectID);
    injectCardsInline(projectID);
    m_setup.store.announceChange(projectID);
    if (showroom)
        return { CreationDropOutcome::AddedToShowroom { wanted, info->title } };
    // The card is already added and announced by now, so this outcome and the failure below leave
    // it in place; only the figure is missing.
    if (!fs::exists(fs::symlink_status(dir + "/" + std::string(kIndex), error)))
        return { CreationDropOutcome::NoTargetPage {} };
    // Read afresh, because injectCardsInline may just have rewritten the page and an older copy
    // would undo that.
    auto page = readPage(projectID);
    if (!page || !writePage(projectID, *page, insertBeforeBodyClose(*page, embedSnippet(*info))))
        return { CreationDropOutcome::Unsupported { "could not write into index.html" } };
    m_setup.store.announceChange(projectID);
    return { CreationDropOutcome::EmbeddedInPage { wanted, info->title, std::string(kIndex) } };
}

// True means that the project exists, not that a card was found: an unreadable manifest or page is
// skipped and the other steps still run.
bool CreationCards::removeCardFromProject(std::string_view projectID, std::string_view cardID)
{
    if (!m_setup.store.getProject(projectID))
        return false;
    if (auto cards = readManifest(projectID)) {
        json kept = json::array();
        // Cards without a string id are kept. Moving entries out does not change the array's
        // length, so the size comparison below still shows whether one was dropped.
        for (auto& entry : *cards)
            if (const auto* id = stringID(entry); !id || *id != cardID)
                kept.push_back(std::move(entry));
        if (kept.size() != cards->size())
            writeManifest(projectID, kept);
    }
    const ConfinedFolder project(m_setup.store.projectDir(projectID));
    if (isPlainFileName(cardID))
        (void)project.remove(std::string(WebGalleryService::kGalleryFolder) + "/" + std::string(cardID));
    if (auto page = readPage(projectID))
        (void)writePage(projectID, *page, removeFigureBlock(*page, cardID));
    injectCardsInline(projectID);
    m_setup.store.touch(projectID);
    m_setup.store.announceChange(projectID);
    return true;
}

// Takes the known ids of `order` first, each once, then the cards it does not name in their old
// order. Cards a, b, c with order c, x, c become c, a, b.
bool CreationCards::reorderCardsInProject(std::string_view projectID, const std::vector<std::string>& order)
{
    if (!m_setup.store.getProject(projectID))
        return false;
    auto cards = readManifest(projectID);
    if (!cards)
        return false;
    // Points into `cards`, which must stay alive and unchanged until the new list is built.
    std::map<std::string, const json*, std::less<>> byID;
    for (const auto& entry : *cards)
        if (const auto* id = stringID(entry))
            byID[*id] = &entry;
    std::set<std::string, std::less<>> taken;
    json reordered = json::array();
    for (const auto& id : order)
        if (auto found = byID.find(id); found != byID.end() && taken.insert(id).second)
            reordered.push_back(*found->second);
    for (const auto& entry : *cards)
        if (const auto* id = stringID(entry); id && taken.insert(*id).second)
            reordered.push_back(*byID[*id]);
    // A card without a string id, or two cards sharing one, would be lost: a, a, b comes out as 2
    // entries against 3. The reorder is then refused before anything is written.
    if (reordered.size() != cards->size())
        return false;
    writeManifest(projectID, reordered);
    injectCardsInline(projectID);
    m_setup.store.touch(projectID);
    return true;
}

bool CreationCards::applyTextEdit(std::string_view projectID, std::string_view oldHTML, std::string_view newHTML)
{
    if (!m_setup.store.getProject(projectID) || oldHTML.empty() || oldHTML == newHTML || newHTML.size() > kMaxEditBytes)
        return false;
    auto page = readPage(projectID);
    if (!page)
        return false;
    // With the block taken out before the search, a match can only lie in the page's own text. The
    // page is saved without the block, and injectCardsInline below puts it back.
    auto text = removeAllInjectedBlocks(*page);
    const auto at = text.find(oldHTML);
    if (at == std::string::npos || text.find(oldHTML, at + oldHTML.size()) != std::string::npos)
        return false;
    text.replace(at, oldHTML.size(), newHTML);
    if (!writePage(projectID, *page, text))
        return false;
    injectCardsInline(projectID);
    m_setup.store.touch(projectID);
    m_setup.store.announceChange(projectID);
    return true;
}

bool CreationCards::refreshShowroomInjection(std::string_view projectID, bool silent)
{
    auto project = m_setup.store.getProject(projectID);
    if (!project)
        return false;
    const auto dir = m_setup.store.projectDir(projectID);
    std::error_code error;
    if (!fs::exists(fs::symlink_status(dir + "/" + std::string(kIndex), error)))
        return false;
    if (auto page = readPage(projectID)) {
        // The strip id marks a showroom page. A stale one is rendered anew from the project's
        // settings alone, so nothing of the old page's text is carried over; a current one goes
        // through the upgrade instead.
        if (page->find("id=\"strip\"") != std::string::npos && !WebGalleryService::showroomShellIsCurrent(*page)) {
            const auto& meta = project->meta;
            const WebGalleryService::Options options { .title = meta.title.empty() ? project->name : meta.title,
                .subtitle = meta.description,
                .background = isCSSColorToken(meta.backgroundColor) ? meta.backgroundColor : std::string(WebGalleryService::kDefaultBackground),
                .setAsIndex = true,
                .outputPath = std::string(kIndex),
                .layout = WebGalleryService::Layout::showroom,
                .halftoneScale = meta.halftoneScale,
                .transparentCreations = meta.ignoreCreationBackgrounds };
            bundleSiteLibraries(dir);
            (void)writePage(projectID, *page, WebGalleryService::renderShowroomHTML(options));
        } else if (page->find("id=\"strip\"") != std::string::npos) {
            // Only a showroom page: the upgrade's rules (a header rule, say)
            // would rewrite an ordinary page's own styles.
            (void)writePage(projectID, *page, WebGalleryService::upgradeShowroomShell(*page));
        }
    }
    injectCardsInline(projectID);
    if (!silent)
        m_setup.store.announceChange(projectID);
    // True means that index.html exists, even when it could not be read or written.
    return true;
}

void CreationCards::refreshAllShowroomInjections()
{
    for (const auto& project : m_setup.store.listProjects())
        (void)refreshShowroomInjection(project.id, true);
}

} // namespace kiv::webdesigner
