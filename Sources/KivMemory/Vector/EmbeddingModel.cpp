/*
 * Describes an embedding model and remembers which one is active, in memory and in a JSON file.
 * The first request for the active model loads the file; a change replaces the model in memory and
 * then writes it out, all under one mutex.
 */
#include "KivMemory/Vector/EmbeddingModel.h"

#include "KivBase/Files.h"

namespace kiv::memory {

Expected<EmbeddingModel> EmbeddingModel::fromJSON(const json::Value& value)
{
    if (!value.is_object())
        return fail("The embedding model is not a JSON object.");
    EmbeddingModel model;
    model.name = KIV_TRY(json::string(value, "name"));
    model.dim = KIV_TRY(json::integer(value, "dim"));
    model.maxInputChars = KIV_TRY(json::integer(value, "maxInputChars"));
    return model;
}

json::Value EmbeddingModel::toJSON() const
{
    return json::Value { { "dim", dim }, { "maxInputChars", maxInputChars }, { "name", name } };
}

std::optional<EmbeddingModel> EmbeddingModel::readFile(const std::string& path)
{
    // A missing, unreadable, unparsable or incomplete file all end in the same empty result, so
    // the caller cannot tell them apart.
    if (!base::fileExists(path))
        return std::nullopt;
    auto text = base::readFile(path);
    if (!text)
        return std::nullopt;
    auto value = json::parse(*text);
    if (!value)
        return std::nullopt;
    auto model = fromJSON(*value);
    if (!model)
        return std::nullopt;
    return *model;
}

std::string EmbeddingModelConfig::pathIn(const std::string& supportDirectory)
{
    return supportDirectory + "/" + kFileName;
}

EmbeddingModelConfig::EmbeddingModelConfig(std::string filePath)
    : m_filePath(std::move(filePath))
{
}

EmbeddingModel EmbeddingModelConfig::current()
{
    std::lock_guard lock(m_mutex);
    if (!m_loaded) {
        // Set before the read, so a file that fails to load is not tried again and the default
        // stays active.
        m_loaded = true;
        if (auto stored = EmbeddingModel::readFile(m_filePath))
            m_active = *stored;
    }
    return m_active;
}

Expected<EmbeddingModel> EmbeddingModelConfig::setActive(const EmbeddingModel& model)
{
    std::lock_guard lock(m_mutex);
    m_active = model;
    // Without this, a first call to current() after the change would load the file over the new
    // model.
    m_loaded = true;
    KIV_TRY(persistLocked());
    return m_active;
}

Expected<EmbeddingModel> EmbeddingModelConfig::resetToDefault()
{
    // Takes no lock of its own, because setActive locks the same non-recursive mutex.
    return setActive(EmbeddingModel::defaultModel());
}

Expected<void> EmbeddingModelConfig::persistLocked()
{
    // The caller holds m_mutex. The folder has to exist before the file can be written.
    KIV_TRY(base::createDirectories(base::parentDirectory(m_filePath)));
    KIV_TRY(base::writeFileAtomically(m_filePath, json::dump(m_active.toJSON(), json::Layout::pretty)));
    return {};
}

} // namespace kiv::memory
