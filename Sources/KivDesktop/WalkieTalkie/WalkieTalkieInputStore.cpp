/*
 * Holds the typed text and emits textChanged only when a set brings different text.
 */
#include "KivDesktop/WalkieTalkie/WalkieTalkieInputStore.h"

namespace kiv::desktop {

void WalkieTalkieInputStore::setText(const QString& text)
{
    if (m_text == text)
        return;
    m_text = text;
    Q_EMIT textChanged();
}

} // namespace kiv::desktop

#include "moc_WalkieTalkieInputStore.cpp"
