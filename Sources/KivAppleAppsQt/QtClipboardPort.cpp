/*
 * Reads and replaces the Qt clipboard by handing a lambda to the main queue and waiting up to
 * answerLimit for its result. A wait that yields nothing becomes the noAnswer failure; otherwise
 * the value the lambda returned decides the outcome.
 */
#include "KivAppleAppsQt/QtClipboardPort.h"

#include <QClipboard>
#include <QGuiApplication>

namespace kiv::appleapps {

namespace {

Error noAnswer()
{
    return Error { "the clipboard did not answer within " + std::to_string(QtClipboardPort::answerLimit.count()) + " s." };
}

} // namespace

QtClipboardPort::QtClipboardPort(MainQueue& mainQueue)
    : m_mainQueue(mainQueue)
{
}

Expected<std::optional<std::string>> QtClipboardPort::readText()
{
    auto text = m_mainQueue.runAndWaitFor(answerLimit, []() -> std::optional<std::string> {
        auto* clipboard = QGuiApplication::clipboard();
        auto held = clipboard ? clipboard->text() : QString();
        if (held.isEmpty())
            return std::nullopt;
        return held.toStdString();
    });
    // There are two layers here: the outer one is empty on a timeout, the inner one when there is
    // no clipboard or no text on it, which is not an error.
    if (!text)
        return std::unexpected(noAnswer());
    return *text;
}

Expected<void> QtClipboardPort::writeText(const std::string& text)
{
    // The lambda holds its own copy of the text, so it does not lean on the caller's string.
    auto written = m_mainQueue.runAndWaitFor(answerLimit, [text] {
        auto* clipboard = QGuiApplication::clipboard();
        if (!clipboard)
            return false;
        // Every earlier item and type goes with the new text.
        clipboard->clear();
        clipboard->setText(QString::fromStdString(text));
        return true;
    });
    if (!written)
        return std::unexpected(noAnswer());
    if (!*written)
        return fail("the desktop has no clipboard.");
    return {};
}

} // namespace kiv::appleapps
