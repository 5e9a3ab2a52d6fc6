/*
 * Reads, writes and deletes text items in the keychain store, with an in-memory cache in front of
 * the reads. m_mutex guards only the cache and is not held while the store is called.
 */
#include "KivMesh/MeshKeychain.h"

#include "KivKeychain/Keychain.h"
#include "KivText/Text.h"

namespace kiv::mesh {

MeshKeychain::MeshKeychain(keychain::Keychain& store)
    : m_store(store)
{
}

std::optional<std::string> MeshKeychain::get(std::string_view account)
{
    {
        std::lock_guard lock(m_mutex);
        if (auto found = m_cache.find(account); found != m_cache.end())
            return found->second;
    }
    auto stored = m_store.get(service, account);
    // A failed read, a missing item and bytes that are not valid UTF-8 look the same to the
    // caller: nothing is returned and nothing is cached.
    if (!stored || !*stored || !text::isValidUtf8(**stored))
        return std::nullopt;
    std::lock_guard lock(m_mutex);
    m_cache.insert_or_assign(std::string(account), **stored);
    return **stored;
}

bool MeshKeychain::set(std::string_view value, std::string_view account)
{
    (void)m_store.remove(service, account);
    if (!m_store.set(service, account, value))
        return false;
    std::lock_guard lock(m_mutex);
    m_cache.insert_or_assign(std::string(account), std::string(value));
    return true;
}

bool MeshKeychain::remove(std::string_view account)
{
    if (!m_store.remove(service, account))
        return false;
    std::lock_guard lock(m_mutex);
    if (auto found = m_cache.find(account); found != m_cache.end())
        m_cache.erase(found);
    return true;
}

} // namespace kiv::mesh
