#include "KivDesktop/Creations/ModelImport.h"

#include "KivBase/Files.h"
#include "KivCanvasQt/DesktopOpener.h"

#include <QClipboard>
#include <QGuiApplication>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace kiv::desktop {

namespace {

Expected<std::string> readWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return fail("The model " + path + " could not be read; check that it exists and is readable.");
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

} // namespace

Expected<std::string> importThreeDModel(const std::string& source, const std::string& modelsFolder)
{
    (void)base::createDirectories(modelsFolder);
    std::error_code error;
    if (!std::filesystem::is_regular_file(source, error))
        return fail("The model " + source + " is no regular file; choose a .glb, .gltf, .dae or .obj file.");
    auto bytes = KIV_TRY(readWhole(source));
    return base::writeNewFile(modelsFolder + "/" + std::filesystem::path(source).filename().string(), bytes);
}

ModelImporter::ModelImporter(std::string modelsFolder, canvas::views::DesktopOpener& opener, QObject* parent)
    : QObject(parent)
    , m_modelsFolder(std::move(modelsFolder))
    , m_opener(opener)
{
}

QVariantMap ModelImporter::importModel(const QUrl& chosen)
{
    if (chosen.isEmpty() || !chosen.isLocalFile())
        return {};
    auto imported = importThreeDModel(chosen.toLocalFile().toStdString(), m_modelsFolder);
    if (!imported) {
        return { { "imported", false }, { "text", QStringLiteral("Couldn't import 3D model") },
            { "informativeText", QString::fromStdString(imported.error().message) } };
    }
    const auto path = QString::fromStdString(*imported);
    QGuiApplication::clipboard()->clear();
    QGuiApplication::clipboard()->setText(path);
    return { { "imported", true }, { "path", path },
        { "text", QStringLiteral("Imported ") + QString::fromStdString(std::filesystem::path(*imported).filename().string()) },
        { "informativeText", QStringLiteral("Path copied to clipboard:\n") + path + QStringLiteral("\n\nPaste it into your mod (or ask Vee to use it).") } };
}

QString ModelImporter::showInFolder(const QString& path)
{
    auto shown = m_opener.showInFolder(path.toStdString());
    return shown ? QString() : QString::fromStdString(shown.error().message);
}

} // namespace kiv::desktop
