/*
 * Keeps secrets in the desktop's Secret Service through libsecret, whose functions are looked up
 * at run time into one shared table. create probes the service; after that get, set and remove
 * each check the names, fetch the table and run one blocking call inside withTimeout, with a
 * GErrorHolder receiving its error. A failure to open the library is remembered, so later calls
 * report the same error without trying again.
 */
#include "KivKeychain/SecretServiceKeychain.h"

#include "KivBase/Environment.h"
#include "KivBase/SharedLibrary.h"
#include "KivText/Text.h"

#include <libsecret/secret.h>

#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <thread>

namespace kiv::keychain {

namespace {

constexpr const char* kSchemaName = "ai.qavo.Kiv.Secret";
constexpr const char* kSecretContentType = "application/octet-stream";
constexpr std::string_view kDisabledBusAddress = "disabled:";
constexpr const char* kLibsecret = "libsecret-1.so.0";

// libsecret, and the GLib object and I/O libraries it brings, are opened
// when the Secret Service is first reached rather than linked: a launch
// without a session bus never maps them. Its functions are looked up once.
struct Libsecret {
    // The pointers below are usable only while the library stays mapped, so it is kept together
    // with them.
    base::SharedLibrary library;
    decltype(g_object_unref)* objectUnref { nullptr };
    decltype(g_error_free)* errorFree { nullptr };
    decltype(g_cancellable_new)* cancellableNew { nullptr };
    decltype(g_cancellable_cancel)* cancellableCancel { nullptr };
    decltype(secret_service_get_sync)* serviceGetSync { nullptr };
    decltype(secret_value_new)* valueNew { nullptr };
    decltype(secret_value_get)* valueGet { nullptr };
    decltype(secret_value_unref)* valueUnref { nullptr };
    decltype(secret_password_lookup_binary_sync)* lookup { nullptr };
    decltype(secret_password_store_binary_sync)* store { nullptr };
    decltype(secret_password_clear_sync)* clear { nullptr };
};

// The pointer type comes from the slot, and the compiler cannot compare it with the name: a slot
// paired with the wrong string would be called through the wrong signature.
template <typename Function>
Expected<void> resolve(const base::SharedLibrary& library, Function*& slot, const char* name)
{
    slot = library.function<Function>(name);
    if (!slot)
        return fail(std::string(kLibsecret) + " has no " + name + "; install libsecret-1-0");
    return {};
}

// The first missing symbol ends the opening, so a table that is handed out has each of its
// functions set. A new member of Libsecret needs its own resolve line here to keep that true.
Expected<Libsecret> openLibsecret()
{
    auto library = base::SharedLibrary::open(kLibsecret);
    if (!library)
        return std::unexpected(library.error());
    Libsecret lib { .library = std::move(*library) };
    const auto& opened = lib.library;
    KIV_TRY(resolve(opened, lib.objectUnref, "g_object_unref"));
    KIV_TRY(resolve(opened, lib.errorFree, "g_error_free"));
    KIV_TRY(resolve(opened, lib.cancellableNew, "g_cancellable_new"));
    KIV_TRY(resolve(opened, lib.cancellableCancel, "g_cancellable_cancel"));
    KIV_TRY(resolve(opened, lib.serviceGetSync, "secret_service_get_sync"));
    KIV_TRY(resolve(opened, lib.valueNew, "secret_value_new"));
    KIV_TRY(resolve(opened, lib.valueGet, "secret_value_get"));
    KIV_TRY(resolve(opened, lib.valueUnref, "secret_value_unref"));
    KIV_TRY(resolve(opened, lib.lookup, "secret_password_lookup_binary_sync"));
    KIV_TRY(resolve(opened, lib.store, "secret_password_store_binary_sync"));
    KIV_TRY(resolve(opened, lib.clear, "secret_password_clear_sync"));
    return lib;
}

Expected<const Libsecret*> libsecret()
{
    // Initialisation of the static runs once even under concurrent first calls, and callers share
    // the pointer into it.
    static const Expected<Libsecret> opened = openLibsecret();
    if (!opened)
        return std::unexpected(opened.error());
    return &*opened;
}

const SecretSchema* schema()
{
    static const SecretSchema instance = [] {
        // Zeroed first, because libsecret takes the first attribute without a name as the end of
        // the list; here that is index 2.
        SecretSchema s {};
        s.name = kSchemaName;
        // With this flag the schema name takes part in matching, so changing it or an attribute
        // name would leave secrets already stored unfound.
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0] = { "service", SECRET_SCHEMA_ATTRIBUTE_STRING };
        s.attributes[1] = { "account", SECRET_SCHEMA_ATTRIBUTE_STRING };
        return s;
    }();
    return &instance;
}

// The deleter carries the table because the unref function is known only at run time.
struct GObjectUnref {
    const Libsecret* lib;
    void operator()(gpointer object) const { lib->objectUnref(object); }
};
using CancellablePtr = std::unique_ptr<GCancellable, GObjectUnref>;

// A lookup that finds nothing yields null, for which unique_ptr does not call this deleter.
struct SecretValueUnref {
    const Libsecret* lib;
    void operator()(SecretValue* value) const { lib->valueUnref(value); }
};
using SecretValuePtr = std::unique_ptr<SecretValue, SecretValueUnref>;

// Owns the error a libsecret call may fill in.
class GErrorHolder {
public:
    explicit GErrorHolder(const Libsecret& lib)
        : m_lib(lib)
    {
    }
    // A copy would free the same GError twice.
    GErrorHolder(const GErrorHolder&) = delete;
    GErrorHolder& operator=(const GErrorHolder&) = delete;
    ~GErrorHolder()
    {
        if (m_error)
            m_lib.errorFree(m_error);
    }
    // GLib expects the error to be null on entry, so use a fresh holder for each call.
    GError** out() { return &m_error; }
    explicit operator bool() const { return m_error != nullptr; }
    // The fallback text covers a call that signals failure by its result but sets no error.
    std::string message() const { return m_error && m_error->message ? m_error->message : "unknown error"; }

private:
    const Libsecret& m_lib;
    GError* m_error { nullptr };
};

// Runs one blocking libsecret call with a cancellable that a watchdog
// cancels after the time-out, so a bus where nobody answers cannot hang us.
template <typename Call>
auto withTimeout(const Libsecret& lib, Call&& call)
{
    CancellablePtr cancellable(lib.cancellableNew(), GObjectUnref { &lib });
    GCancellable* raw = cancellable.get();
    // Declared after the cancellable, so that even if the call throws, the watchdog is stopped and
    // joined before the object it points to is released.
    std::jthread watchdog([raw, &lib](std::stop_token stop) {
        std::mutex mutex;
        std::condition_variable_any wake;
        std::unique_lock lock(mutex);
        // The predicate stays false, so the wait ends by the time-out or by a stop request. The
        // mutex guards no data; the wait merely needs a lock.
        wake.wait_for(lock, stop, SecretServiceKeychain::kCallTimeout, [] { return false; });
        if (!stop.stop_requested())
            lib.cancellableCancel(raw);
    });
    auto result = call(raw);
    // A stop request wakes the watchdog at once, so a quick call does not wait out the time-out.
    // If both coincide, cancelling a finished call does no harm, as the cancellable lives until
    // after the join.
    watchdog.request_stop();
    watchdog.join();
    return result;
}

Expected<void> checkNames(std::string_view service, std::string_view account)
{
    if (service.empty() || account.empty())
        return fail("The keychain service and account names must not be empty.");
    if (!text::isValidUtf8(service) || !text::isValidUtf8(account))
        return fail("The keychain service and account names must be valid UTF-8.");
    // The names are handed over as C strings, which end at the first NUL: "a\0b" would be treated
    // as "a" and reach another entry.
    if (service.find('\0') != std::string_view::npos || account.find('\0') != std::string_view::npos)
        return fail("The keychain service and account names must not contain NUL characters.");
    return {};
}

// Goes into labels and error messages, so it is built from the two names and must not take the
// secret.
std::string describe(std::string_view service, std::string_view account)
{
    return std::string(service) + "/" + std::string(account);
}

} // namespace

bool SecretServiceKeychain::sessionBusConfigured()
{
    // No connection is tried here: an address where nobody listens still counts as configured, and
    // create finds out.
    auto address = base::environmentValue("DBUS_SESSION_BUS_ADDRESS");
    return address && std::string_view(*address) != kDisabledBusAddress;
}

Expected<std::unique_ptr<SecretServiceKeychain>> SecretServiceKeychain::create()
{
    if (!sessionBusConfigured())
        return fail("No session bus is configured (DBUS_SESSION_BUS_ADDRESS is unset or disabled), so the Secret Service cannot be reached.");
    auto lib = libsecret();
    if (!lib)
        return fail("The Secret Service cannot be reached: " + lib.error().message + ".");
    GErrorHolder error(**lib);
    // Opening a session as well makes the probe cover the channel secrets travel through, not just
    // the presence of the service.
    SecretService* service = withTimeout(**lib, [&](GCancellable* cancellable) {
        return (*lib)->serviceGetSync(SECRET_SERVICE_OPEN_SESSION, cancellable, error.out());
    });
    if (!service)
        return fail("The Secret Service did not answer: " + error.message());
    (*lib)->objectUnref(service);
    // The probe's reference is already dropped; later calls name no service and leave finding it
    // to libsecret.
    return std::unique_ptr<SecretServiceKeychain>(new SecretServiceKeychain());
}

Expected<std::optional<std::string>> SecretServiceKeychain::get(std::string_view service, std::string_view account)
{
    KIV_TRY(checkNames(service, account));
    // A string_view need not end in NUL, so copies supply the C strings and live until the call
    // returns.
    std::string serviceName(service);
    std::string accountName(account);
    const Libsecret* lib = KIV_TRY(libsecret());
    GErrorHolder error(*lib);
    SecretValuePtr value(withTimeout(*lib, [&](GCancellable* cancellable) {
        // The attributes are a variadic list of name and value pairs closed by null; the names
        // must match those in schema().
        return lib->lookup(schema(), cancellable, error.out(), "service", serviceName.c_str(), "account", accountName.c_str(), nullptr);
    }),
        SecretValueUnref { lib });
    // The error is tested first because a null value has two meanings: with an error the read
    // failed, without one no such secret exists.
    if (error)
        return fail("The Secret Service could not read the secret " + describe(service, account) + ": " + error.message());
    if (!value)
        return std::optional<std::string>();
    gsize length = 0;
    const gchar* bytes = lib->valueGet(value.get(), &length);
    // The bytes belong to the value, so they are copied before it is released; the explicit length
    // keeps a secret containing NUL bytes whole.
    return std::optional<std::string>(std::string(bytes, length));
}

Expected<void> SecretServiceKeychain::set(std::string_view service, std::string_view account, std::string_view secret)
{
    KIV_TRY(checkNames(service, account));
    std::string serviceName(service);
    std::string accountName(account);
    std::string label = "Kiv: " + describe(service, account);
    const Libsecret* lib = KIV_TRY(libsecret());
    // The size is passed explicitly, so the secret needs no terminating NUL and may contain NUL
    // bytes.
    SecretValuePtr value(lib->valueNew(secret.data(), static_cast<gssize>(secret.size()), kSecretContentType), SecretValueUnref { lib });
    GErrorHolder error(*lib);
    gboolean stored = withTimeout(*lib, [&](GCancellable* cancellable) {
        // An item with the same attributes in the default collection is updated, so storing again
        // replaces the secret instead of adding a second one.
        return lib->store(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.get(), cancellable, error.out(), "service",
            serviceName.c_str(), "account", accountName.c_str(), nullptr);
    });
    if (!stored)
        return fail("The Secret Service could not store the secret " + describe(service, account) + ": " + error.message());
    return {};
}

Expected<void> SecretServiceKeychain::remove(std::string_view service, std::string_view account)
{
    // Names are checked before the library is fetched, so a bad name is reported as such even
    // where libsecret cannot be opened.
    KIV_TRY(checkNames(service, account));
    std::string serviceName(service);
    std::string accountName(account);
    const Libsecret* lib = KIV_TRY(libsecret());
    GErrorHolder error(*lib);
    withTimeout(*lib, [&](GCancellable* cancellable) {
        return lib->clear(schema(), cancellable, error.out(), "service", serviceName.c_str(), "account", accountName.c_str(), nullptr);
    });
    // FALSE without an error only means there was nothing to remove.
    if (error)
        return fail("The Secret Service could not remove the secret " + describe(service, account) + ": " + error.message());
    return {};
}

} // namespace kiv::keychain
