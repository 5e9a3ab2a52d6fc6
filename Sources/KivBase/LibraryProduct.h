#pragma once

#include "KivBase/Error.h"
#include "KivBase/SharedLibrary.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace kiv::base {

// One object a library of its own makes, through the maker it exports: the
// library is opened, and the object made, on the first call that needs it,
// so a launch maps neither. A library that cannot be opened, or that lacks
// the maker, fails that call and every later one with the same reason; so
// does a refusal given at the start (the framework the library runs cannot
// run in this process), without opening the library at all.
template <typename Product>
class LibraryProduct {
public:
    // `library` is the path of the library; `what` names the object in the
    // errors ("the art renderer"), `module` the part of the program the
    // library is built from ("art module").
    LibraryProduct(std::string library, std::string what, std::string module, std::optional<Error> refusal = std::nullopt)
        : m_library(std::move(library))
        , m_what(std::move(what))
        , m_module(std::move(module))
        , m_failure(std::move(refusal))
    {
    }

    // `Make` is the maker's function type, exported as `symbol` and called
    // once with `setup`.
    template <typename Make, typename Setup>
    Expected<Product*> get(const char* symbol, const Setup& setup)
    {
        std::lock_guard lock(m_mutex);
        if (m_product)
            return m_product.get();
        if (m_failure)
            return std::unexpected(*m_failure);
        auto library = SharedLibrary::open(m_library);
        if (!library) {
            m_failure = Error { m_what + " is not available (" + library.error().message + ")" };
            return std::unexpected(*m_failure);
        }
        auto* make = library->template function<Make>(symbol);
        if (!make) {
            m_failure = Error { m_what + " is not available: " + m_library + " has no " + symbol + "; rebuild the program so its " + m_module
                + " matches it" };
            return std::unexpected(*m_failure);
        }
        m_opened = std::move(*library);
        m_product = make(setup);
        return m_product.get();
    }

private:
    std::string m_library;
    std::string m_what;
    std::string m_module;
    // Held while the library is opened, never while the product works.
    std::mutex m_mutex;
    std::optional<SharedLibrary> m_opened;
    // After the library, so it goes first.
    std::unique_ptr<Product> m_product;
    std::optional<Error> m_failure;
};

} // namespace kiv::base
