/*
 * Converts the disclosure content into nested Qt maps and lists for display, and loads that
 * content from a file or Qt resource. Text is passed on plain except for leadParagraph, which is
 * HTML.
 */
#include "KivDesktop/Onboarding/StraightUpContentMap.h"

#include "KivAppKitQt/UrlOpener.h"

#include <QFile>
#include <QVariantList>

namespace kiv::desktop {

namespace {

QString fromStd(const std::string& text)
{
    return QString::fromStdString(text);
}

// The lead in semibold white before the body; both escaped.
QString leadParagraph(const std::string& lead, const std::string& body)
{
    // Both values go into one arg call, which substitutes in a single pass. With chained calls a
    // "%2" inside the lead would be replaced by the body.
    return QStringLiteral("<b><font color=\"#ffffff\">%1</font></b> %2").arg(fromStd(lead).toHtmlEscaped(), fromStd(body).toHtmlEscaped());
}

// The body is a parameter because the intro passes just its first paragraph. The link keys exist
// only when hasLink is true.
QVariantMap sectionMap(const onboarding::StraightUpSection& section, const std::string& body)
{
    QVariantMap map { { QStringLiteral("id"), fromStd(section.id.text()) }, { QStringLiteral("hasLead"), section.lead.has_value() },
        { QStringLiteral("body"), fromStd(body) }, { QStringLiteral("leadParagraph"), section.lead ? leadParagraph(*section.lead, body) : QString() },
        { QStringLiteral("hasLink"), section.link.has_value() } };
    if (section.link) {
        map.insert(QStringLiteral("linkLabel"), fromStd(section.link->label));
        map.insert(QStringLiteral("linkURL"), fromStd(section.link->url));
        map.insert(QStringLiteral("linkOpens"), appkit::UrlOpener::opens(section.link->url));
    }
    return map;
}

} // namespace

QVariantMap straightUpContentMap(const onboarding::StraightUpContent& content)
{
    const auto& introBody = content.intro.body;
    auto blank = introBody.find("\n\n");
    auto first = blank == std::string::npos ? introBody : introBody.substr(0, blank);
    // For "One\n\nTwo" the break is at 3, so first is "One" and rest starts at 5 with "Two".
    auto rest = blank == std::string::npos ? std::string() : introBody.substr(blank + 2);
    auto intro = sectionMap(content.intro, first);
    intro.insert(QStringLiteral("rest"), fromStd(rest));
    QVariantList sections;
    for (const auto& section : content.sections)
        sections.append(sectionMap(section, section.body));
    return { { QStringLiteral("title"), fromStd(content.title) }, { QStringLiteral("subhead"), fromStd(content.subhead) },
        { QStringLiteral("intro"), intro }, { QStringLiteral("sections"), sections }, { QStringLiteral("italicNote"), fromStd(content.italicNote) } };
}

onboarding::StraightUpContent loadStraightUpContent(const QString& resource)
{
    QFile file(resource);
    if (!file.open(QIODevice::ReadOnly))
        return onboarding::StraightUpContent::fallback();
    // Reads one byte past the cap, 65537 at most, so that fromFile can tell an oversized file from
    // one that fits exactly. A failed read yields no bytes, which do not parse, and so also ends
    // in the fallback.
    auto bytes = file.read(static_cast<qint64>(onboarding::StraightUpContent::kMaxFileBytes) + 1);
    return onboarding::StraightUpContent::fromFile(bytes.toStdString());
}

} // namespace kiv::desktop
