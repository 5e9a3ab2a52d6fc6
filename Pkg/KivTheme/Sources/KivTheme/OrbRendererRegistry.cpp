/*
 * Keeps renderers by name in one process-wide map, built on the first call to shared.
 */
#include "KivTheme/OrbRendererRegistry.h"

namespace kiv::theme {

OrbRendererRegistry& OrbRendererRegistry::shared()
{
    static OrbRendererRegistry registry;
    return registry;
}

void OrbRendererRegistry::add(const QString& name, OrbRenderer renderer)
{
    // Replacing an entry overwrites it in place, so pointers from find then show the new renderer.
    m_renderers.insert_or_assign(name, std::move(renderer));
    ++m_generation;
}

void OrbRendererRegistry::remove(const QString& name)
{
    // Pointers from find to this entry dangle afterwards.
    m_renderers.erase(name);
}

const OrbRenderer* OrbRendererRegistry::find(const QString& name) const
{
    auto found = m_renderers.find(name);
    return found == m_renderers.end() ? nullptr : &found->second;
}

} // namespace kiv::theme
