#pragma once

#include "KivAppControl/KivAppValue.h"
#include "KivBase/Error.h"

#include <string>

namespace kiv::appcontrol {

// The failures a controllable app reports. `description()` is the text that
// finally reaches the language model.
struct KivAppControlError {
    enum class Kind {
        unknownAction,
        unknownParam,
        typeMismatch,
        outOfRange,
        decodeFailed,
        actionFailed,
    };

    Kind kind;
    // The action name, the parameter path or the decode message, by kind.
    std::string subject;
    // The expected kind (typeMismatch) or the reason (actionFailed).
    std::string detail;
    // The refused value (outOfRange); never part of the description.
    KivAppValue value;

    static KivAppControlError unknownAction(std::string name) { return { Kind::unknownAction, std::move(name), {}, {} }; }
    static KivAppControlError unknownParam(std::string path) { return { Kind::unknownParam, std::move(path), {}, {} }; }
    static KivAppControlError typeMismatch(std::string path, std::string expected)
    {
        return { Kind::typeMismatch, std::move(path), std::move(expected), {} };
    }
    static KivAppControlError outOfRange(std::string path, KivAppValue value)
    {
        return { Kind::outOfRange, std::move(path), {}, std::move(value) };
    }
    static KivAppControlError decodeFailed(std::string message) { return { Kind::decodeFailed, std::move(message), {}, {} }; }
    static KivAppControlError actionFailed(std::string action, std::string reason)
    {
        return { Kind::actionFailed, std::move(action), std::move(reason), {} };
    }

    std::string description() const;

    // As the project's error value, for the Expected results of the app calls.
    Error error() const { return Error { description() }; }
    // For `return KivAppControlError::...(...).failure();` in an Expected.
    std::unexpected<Error> failure() const { return std::unexpected<Error>(error()); }
};

} // namespace kiv::appcontrol
