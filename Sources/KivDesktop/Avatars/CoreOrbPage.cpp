/*
 * Keeps one folder setting for the whole process; an empty value is resolved to the built-in
 * folder when read.
 */
#include "KivAvatars/CoreOrbPage.h"

namespace kiv::desktop {

namespace {

QString& pageFolder()
{
    static QString folder;
    return folder;
}

} // namespace

QString CoreOrbPage::folder()
{
    return pageFolder().isEmpty() ? QString::fromLatin1(kBuiltInFolder) : pageFolder();
}

void CoreOrbPage::setFolder(const QString& folder)
{
    pageFolder() = folder;
}

} // namespace kiv::desktop
