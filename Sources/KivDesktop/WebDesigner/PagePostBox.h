#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <string>
#include <vector>

namespace kiv::webdesigner::views {

// The one object a designer page reaches over its web channel: it takes the
// bodies posted to the page's message handlers, as JSON text, and nothing
// else of the program is visible to the page.
class PagePostBox : public QObject {
    Q_OBJECT

public:
    using Receiver = std::function<void(const std::string& name, const std::string& body, bool mainFrame)>;

    PagePostBox(Receiver receiver, QObject* parent = nullptr);

    // The page-side script: the channel's client and the handlers of `names`.
    static QString pageScript(const std::vector<std::string_view>& names);

public Q_SLOTS:
    void post(const QString& name, const QString& body, bool mainFrame);

private:
    Receiver m_receiver;
};

} // namespace kiv::webdesigner::views
