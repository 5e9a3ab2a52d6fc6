/*
 * Connects the animated avatars to the rest of the program through process-wide settings: the page
 * folder, the audio level provider, the orb environment and the renderer registry. The constructor
 * fills them and the destructor resets them, so two assemblies alive at once would overwrite each
 * other's settings.
 */
#include "KivAvatars/AvatarsAssembly.h"

#include "KivAvatars/CoreOrbPage.h"
#include "KivAvatars/FrameGate.h"
#include "KivAvatars/LetterParticleAvatar.h"
#include "KivAvatars/VoiceLevelProvider.h"
#include "KivAvatars/WindowExposure.h"

#include "KivOrbRenderers/OrbRendererCatalogue.h"
#include "KivTheme/OrbRendererRegistry.h"

#include <QQmlEngine>
#include <QUrl>

#include <mutex>

namespace kiv::desktop {

namespace {

constexpr auto kCoreRenderer = "CoreOrbRenderer";

} // namespace

AvatarsAssembly::AvatarsAssembly(voice::AvatarAudioBridge& bridge, AvatarOptions options)
    : m_motion(std::make_shared<SystemMotionSetting>())
    , m_webOrbs(options.webOrbs)
{
    CoreOrbPage::setFolder(options.corePageFolder);
    theme::AvatarAudio::setProvider(std::make_shared<VoiceLevelProvider>(bridge));
    auto reduceMotion = options.reduceMotion;
    // The fallback lambda shares ownership of m_motion, so the setting stays alive for as long as
    // the environment holds the function.
    if (!reduceMotion)
        reduceMotion = [motion = m_motion] { return motion->reduceMotion(); };
    orbs::OrbEnvironment::install(std::move(options.clock), std::move(reduceMotion));
    installRenderers();
}

AvatarsAssembly::~AvatarsAssembly()
{
    // A later program may show the core style without its page.
    theme::OrbRendererRegistry::shared().remove(QString::fromLatin1(kCoreRenderer));
    // Replaces the functions given by the constructor with empty ones. The letter renderer, unlike
    // the core one, is not taken out of the registry here.
    orbs::OrbEnvironment::install({}, {});
    CoreOrbPage::setFolder({});
    theme::AvatarAudio::setProvider(nullptr);
}

// Each family of renderers puts its own in the registry here. The letter
// and the core page draw their own stills in the thumbnail cache.
void AvatarsAssembly::installRenderers()
{
    auto& registry = theme::OrbRendererRegistry::shared();
    orbs::installOrbRenderers(registry);
    static std::once_flag registered;
    // QML types are registered once per process, while the registry entries around this are added
    // for each assembly, as the destructor may have removed the core one.
    std::call_once(registered, [] {
        qmlRegisterType<LetterParticleAvatar>("Kiv.Avatars", 1, 0, "LetterParticleAvatar");
        qmlRegisterType<FrameGate>("Kiv.Avatars", 1, 0, "FrameGate");
        qmlRegisterType<WindowExposure>("Kiv.Avatars", 1, 0, "WindowExposure");
    });
    registry.add(QStringLiteral("LetterParticleAvatar"), { QUrl(QStringLiteral("qrc:/Kiv/Avatars/LetterAvatar.qml")), {} });
    if (m_webOrbs)
        registry.add(QString::fromLatin1(kCoreRenderer), { QUrl(QStringLiteral("qrc:/Kiv/Avatars/CoreOrb.qml")), {} });
}

} // namespace kiv::desktop
