/*
 * Keeps the list of creations on the main queue's thread and pushes slow reads, deletions and
 * picture generation onto joined worker threads. A merge copies what it needs into a worker, which
 * reads one library page and the art folders, then posts the finds back to the main queue; there
 * they are added, sorted by date and announced to observers. Until seedIfNeeded has set a library,
 * refreshing, tagging and regenerating do nothing, and removing only changes the list. Separate
 * mutexes guard the observers, the generation hooks and the workers.
 */
#include "KivImageGen/CreationsList.h"

#include "KivBase/Files.h"
#include "KivBase/Time.h"
#include "KivImageLibrary/ImageLibrary.h"
#include "KivText/Text.h"

#include <algorithm>
#include <filesystem>

namespace kiv::imagegen {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;
using nlohmann::json;

// Skips dot files such as .DS_Store, which would otherwise be taken for pieces.
bool isHidden(const fs::path& path)
{
    return path.filename().string().starts_with('.');
}

std::optional<Clock::time_point> modificationDate(const fs::path& path)
{
    std::error_code error;
    auto written = fs::last_write_time(path, error);
    if (error)
        return std::nullopt;
    // File times count from the file clock's own epoch, so they are converted to system time
    // before being compared with other dates.
    return std::chrono::time_point_cast<Clock::duration>(std::chrono::file_clock::to_sys(written));
}

// A piece's JSON object; nothing for a missing, large or malformed file.
std::optional<json> readObject(const fs::path& path)
{
    auto bytes = base::readRegularFile(path.string());
    if (!bytes || bytes->size() > CreationsList::kLargestPieceFile)
        return std::nullopt;
    // With exceptions turned off, malformed text parses to a discarded value. That is not an
    // object, so the check below rejects it together with arrays and plain values.
    auto parsed = json::parse(*bytes, nullptr, false);
    if (!parsed.is_object())
        return std::nullopt;
    return parsed;
}

std::string titleOf(const std::optional<json>& object)
{
    if (!object)
        return {};
    auto found = object->find("title");
    return found != object->end() && found->is_string() ? found->get<std::string>() : std::string();
}

// "width", or "previewWidth" when that is missing, not whole or 0.
std::int64_t sizeOf(const std::optional<json>& object, const char* key, const char* previewKey)
{
    if (!object)
        return 0;
    // Counts a missing key, a string or a fraction as 0. Even 512.0 is stored as a floating-point
    // number and gives 0, while a width of 0 with a previewWidth of 256 ends up as 256.
    auto whole = [&](const char* name) -> std::int64_t {
        auto found = object->find(name);
        return found != object->end() && found->is_number_integer() ? found->get<std::int64_t>() : 0;
    };
    auto size = whole(key);
    return size != 0 ? size : whole(previewKey);
}

// preview.png wins; otherwise the first "source_*.png" by name is taken. The match ignores case,
// but the sort compares the names as spelled, character by character, so source_10.png comes
// before source_2.png.
std::optional<fs::path> pictureOf(const fs::path& folder)
{
    std::error_code error;
    if (fs::exists(folder / "preview.png", error))
        return folder / "preview.png";
    std::vector<std::string> sources;
    // Directory order is unspecified, hence the sort below. The error code overloads keep an
    // unreadable folder from throwing; it simply yields no sources.
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        const auto& path = entry->path();
        if (isHidden(path))
            continue;
        auto name = text::asciiLowercased(path.filename().string());
        if (name.starts_with("source_") && text::asciiLowercased(path.extension().string()) == ".png")
            sources.push_back(path.filename().string());
    }
    if (sources.empty())
        return std::nullopt;
    std::ranges::sort(sources);
    return folder / sources.front();
}

// document.json takes precedence when a folder holds both files.
std::optional<fs::path> metaFileOf(const fs::path& folder)
{
    std::error_code error;
    for (auto name : { "document.json", "meta.json" }) {
        if (fs::exists(folder / name, error))
            return folder / name;
    }
    return std::nullopt;
}

std::optional<std::string> promptFrom(const std::string& title)
{
    return title.empty() ? std::nullopt : std::optional(title);
}

// The folder's name becomes the id, so renaming a folder makes it a different piece to the merge.
// Missing or unreadable metadata still gives an item, with an empty title and zero sizes.
std::optional<CreationItem> itemForCreationFolder(const fs::path& folder, std::string_view mediaType, Clock::time_point now)
{
    std::error_code error;
    if (!fs::is_directory(folder, error))
        return std::nullopt;
    auto picture = pictureOf(folder);
    auto metaFile = metaFileOf(folder);
    auto meta = metaFile ? readObject(*metaFile) : std::nullopt;
    CreationItem item;
    item.id = folder.filename().string();
    item.title = titleOf(meta);
    item.width = sizeOf(meta, "width", "previewWidth");
    item.height = sizeOf(meta, "height", "previewHeight");
    // Points at the most useful thing that exists: the picture, else the metadata file, else the
    // folder itself. The thumbnail is set only for a real picture.
    item.filePath = (picture ? *picture : metaFile ? *metaFile : folder).string();
    if (picture)
        item.thumbnailPath = picture->string();
    item.createdAt = modificationDate(folder).value_or(now);
    item.mediaType = std::string(mediaType);
    item.prompt = promptFrom(item.title);
    return item;
}

// The ".json" extension alone decides whether a file is listed. One that cannot be parsed still
// appears, without a title and dated by its modification time. The id is the file name without its
// extension.
std::optional<CreationItem> itemForCreationFile(const fs::path& file, std::string_view mediaType, Clock::time_point now)
{
    if (text::asciiLowercased(file.extension().string()) != ".json")
        return std::nullopt;
    auto object = readObject(file);
    std::optional<Clock::time_point> created;
    if (object) {
        // A date the clock cannot hold counts as none, like a missing one.
        if (auto found = object->find("createdAt"); found != object->end() && found->is_number()) {
            if (auto moment = time::fromSecondsSinceReferenceDate(found->get<double>(), "createdAt"))
                created = *moment;
        }
    }
    CreationItem item;
    item.id = file.stem().string();
    item.title = titleOf(object);
    item.filePath = file.string();
    item.createdAt = created ? *created : modificationDate(file).value_or(now);
    item.mediaType = std::string(mediaType);
    item.prompt = promptFrom(item.title);
    return item;
}

} // namespace

std::shared_ptr<CreationsList> CreationsList::create(Options options)
{
    // The constructor is private, so std::make_shared cannot reach it. The list has to be owned by
    // a shared_ptr because merges and subscriptions rely on weak_from_this.
    return std::shared_ptr<CreationsList>(new CreationsList(std::move(options)));
}

CreationsList::CreationsList(Options options)
    : m_options(std::move(options))
{
    if (m_options.settings) {
        auto stored = m_options.settings->doubleForKey(kLastOpenHeightKey);
        // A stored height of 0 or less leaves kDefaultOpenHeight in place.
        if (stored > 0)
            m_lastOpenHeight = stored;
    }
}

// The workers hold no owner of the list, so none of them ends it: each is
// joined here.
CreationsList::~CreationsList() = default;

Clock::time_point CreationsList::now() const
{
    return m_options.now ? m_options.now() : Clock::now();
}

void CreationsList::notify(Change change)
{
    // The observers are copied under the lock and called after it is released, so a callback may
    // subscribe or unsubscribe without locking the same mutex twice. The shared pointers keep an
    // observer alive for this round even if it is removed meanwhile, so it can still be called
    // once more.
    std::vector<std::shared_ptr<Observer>> observers;
    {
        std::lock_guard lock(m_observersMutex);
        for (const auto& [id, observer] : m_observers)
            observers.push_back(observer);
    }
    for (const auto& observer : observers)
        (*observer)(change);
}

Subscription CreationsList::observe(Observer observer)
{
    std::lock_guard lock(m_observersMutex);
    auto id = m_nextObserver++;
    m_observers.emplace_back(id, std::make_shared<Observer>(std::move(observer)));
    // The weak pointer lets a subscription outlive the list; ending it then does nothing.
    return Subscription([weak = weak_from_this(), id] {
        auto self = weak.lock();
        if (!self)
            return;
        std::lock_guard lock(self->m_observersMutex);
        std::erase_if(self->m_observers, [id](const auto& entry) { return entry.first == id; });
    });
}

void CreationsList::registerItem(CreationItem item)
{
    // The old entry goes before the size is checked, so re-registering an id in a full list pushes
    // nothing out. A new id in a list of 40 makes 41, and the last entry is dropped.
    std::erase_if(m_items, [&](const CreationItem& listed) { return listed.id == item.id; });
    m_items.insert(m_items.begin(), std::move(item));
    if (m_items.size() > kMaxItems)
        m_items.resize(kMaxItems);
    notify(Change::items);
}

void CreationsList::seedIfNeeded(std::shared_ptr<imagelibrary::ImageLibrary> library, std::function<void()> done)
{
    // The library is replaced even when the list is already seeded. Such a repeated call starts no
    // merge and runs `done` before returning.
    m_library = std::move(library);
    if (m_seeded) {
        if (done)
            done();
        return;
    }
    m_seeded = true;
    merge(std::move(done));
}

void CreationsList::refresh(std::function<void()> done)
{
    if (!m_library) {
        if (done)
            done();
        return;
    }
    merge(std::move(done));
}

CreationItem CreationsList::itemForLibraryRecord(const imagelibrary::ImageRecord& record, Clock::time_point now)
{
    CreationItem item;
    item.id = record.uuid;
    item.title = record.prompt ? ImageGenEngine::truncatedTitle(*record.prompt) : std::string();
    item.filePath = record.filePath;
    item.thumbnailPath = record.thumbnailPath;
    item.width = record.width;
    item.height = record.height;
    item.backend = record.backend;
    item.model = record.model.value_or("");
    auto created = time::parseIso8601(record.createdAt);
    // A date that cannot be parsed becomes the merge's own time, which sorts the picture near the
    // top.
    item.createdAt = created ? *created : now;
    item.mediaType = "image/png";
    return item;
}

std::vector<CreationItem> CreationsList::scanArtFolders(const std::string& root, Clock::time_point now)
{
    std::vector<CreationItem> found;
    if (root.empty())
        return found;
    for (const auto& folder : kArtFolders) {
        std::error_code error;
        // Each folder starts with a fresh error code, so a missing or unreadable one is skipped
        // and the scan goes on with the next.
        for (fs::directory_iterator entry(fs::path(root) / folder.name, error), end; !error && entry != end; entry.increment(error)) {
            if (isHidden(entry->path()))
                continue;
            auto item = folder.piecesAreFolders ? itemForCreationFolder(entry->path(), folder.mediaType, now)
                                                : itemForCreationFile(entry->path(), folder.mediaType, now);
            if (item)
                found.push_back(std::move(*item));
        }
    }
    return found;
}

// Needs a library and a main queue, as the worker uses both without checking.
void CreationsList::merge(std::function<void()> done)
{
    auto library = m_library;
    auto queue = m_options.mainQueue;
    // Everything the worker needs is captured by value here, on the caller's thread, so it reads
    // no member of the list. The single `at` gives all undated pieces of one merge the same time.
    inBackground([weak = weak_from_this(), library, queue, root = m_options.artRoot, at = now(), done = std::move(done)] {
        std::vector<CreationItem> found;
        auto page = library->search({ .page = 1, .limit = kLibraryPage, .sortBy = "newest" });
        for (const auto& record : page.records)
            found.push_back(itemForLibraryRecord(record, at));
        for (auto& item : scanArtFolders(root, at))
            found.push_back(std::move(item));
        queue->post([weak, found = std::move(found), done] {
            // If the list is gone by now the finds are dropped, but `done` still runs.
            if (auto self = weak.lock())
                self->finishMerge(std::move(found));
            if (done)
                done();
        });
    });
}

// An entry already listed wins over a found one with the same id, so what a producer registered is
// not overwritten. The kMaxItems cap is not applied here: a merge can leave the list longer, and
// the next registerItem trims it.
void CreationsList::finishMerge(std::vector<CreationItem> found)
{
    std::vector<std::string> listed;
    for (const auto& item : m_items)
        listed.push_back(item.id);
    for (auto& item : found) {
        if (std::ranges::find(listed, item.id) == listed.end())
            m_items.push_back(std::move(item));
    }
    // Newest first. The sort is stable, so entries with equal dates keep their order, those
    // already listed ahead of the newly found.
    std::ranges::stable_sort(m_items, std::greater {}, &CreationItem::createdAt);
    notify(Change::items);
}

void CreationsList::remove(const std::string& id)
{
    std::erase_if(m_items, [&](const CreationItem& item) { return item.id == id; });
    notify(Change::items);
    // The captured shared pointer keeps the library alive for the worker, even if seedIfNeeded
    // replaces it meanwhile. The result is ignored, so a failed deletion does not bring the entry
    // back by itself.
    if (m_library)
        inBackground([library = m_library, id] { (void)library->remove(id); });
}

void CreationsList::addTags(const std::string& id, std::vector<std::string> tags)
{
    if (!m_library || tags.empty())
        return;
    inBackground([library = m_library, id, tags = std::move(tags)] { (void)library->addTags(id, tags); });
}

void CreationsList::regenerate(const std::string& id, ImageGenBackend backend)
{
    if (!m_library)
        return;
    // The generation hooks are copied when the call is made, so a later setGeneration does not
    // affect a run under way. The engine getter and `failed` are called on the worker thread; only
    // `deliver` goes through the main queue.
    inBackground([library = m_library, queue = m_options.mainQueue, made = generation(), id, backend] {
        auto record = library->get(id);
        // A missing record or an empty prompt ends the run quietly, without calling `failed`; so
        // does a missing engine below.
        if (!record || !record->prompt || record->prompt->empty())
            return;
        std::optional<std::string> reference;
        if (backend == ImageGenBackend::kontext)
            reference = ImageGenTools::readReferencePicture(record->filePath);
        auto engine = made.engine ? made.engine() : nullptr;
        if (!engine)
            return;
        auto result = engine->generate({ .prompt = *record->prompt,
            .referenceImageData = std::move(reference),
            .width = record->width,
            .height = record->height,
            .steps = 20,
            .backend = backend,
            .parentUUID = id });
        if (!result && made.failed)
            made.failed(result.error());
        // Without a `deliver` hook the picture has still been generated; only showing it is
        // skipped.
        if (!result || !made.deliver)
            return;
        auto title = ImageGenEngine::truncatedTitle(*record->prompt);
        // The page is built on the worker, so the main queue only has to hand it over.
        auto page = imagecanvas::html(title, result->data, result->width, result->height, rawValue(result->backend), result->model);
        queue->post([deliver = made.deliver, title = std::move(title), page = std::move(page)] { deliver(title, page, std::nullopt, std::nullopt); });
    });
}

void CreationsList::setDrawerHeight(double height)
{
    m_drawerHeight = height;
    // Opening to 180 stores 180 as the last open height and notifies the observers twice, once in
    // setLastOpenHeight and once below. Closing with 0 keeps the last open height, so the drawer
    // can reopen at it, and notifies once.
    if (height > 0)
        setLastOpenHeight(height);
    notify(Change::drawer);
}

void CreationsList::setLastOpenHeight(double height)
{
    m_lastOpenHeight = height;
    if (m_options.settings)
        (void)m_options.settings->setDouble(kLastOpenHeightKey, height);
    notify(Change::drawer);
}

void CreationsList::setGeneration(Generation generation)
{
    // Locked because the hooks may be set on any thread while regenerate copies them.
    std::lock_guard lock(m_generationMutex);
    m_generation = std::move(generation);
}

CreationsList::Generation CreationsList::generation() const
{
    std::lock_guard lock(m_generationMutex);
    return m_generation;
}

// Starts one thread per task and keeps it in m_workers. That member is declared last and so
// destroyed first, which joins the threads while the other members still exist.
void CreationsList::inBackground(std::function<void()> work)
{
    // Shared by the thread and its entry, so the flag stays valid when the vector moves its
    // workers.
    auto finished = std::make_shared<std::atomic<bool>>(false);
    std::lock_guard lock(m_workersMutex);
    // Erasing a worker joins its thread. Only those whose flag is set are erased, and setting it
    // is the thread's last step, so this hardly waits. Finished threads stay listed until the next
    // task starts.
    std::erase_if(m_workers, [](const Worker& worker) { return worker.finished->load(); });
    m_workers.push_back({ std::jthread([work = std::move(work), finished] {
                             work();
                             finished->store(true);
                         }),
        finished });
}

} // namespace kiv::imagegen
