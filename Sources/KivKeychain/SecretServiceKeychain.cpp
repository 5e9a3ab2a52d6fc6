#include "KivKeychain/SecretServiceKeychain.h"

#include "KivBase/Environment.h"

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

const SecretSchema* schema()
{
    static const SecretSchema instance = [] {
        SecretSchema s {};
        s.name = kSchemaName;
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0] = { "service", SECRET_SCHEMA_ATTRIBUTE_STRING };
        s.attributes[1] = { "account", SECRET_SCHEMA_ATTRIBUTE_STRING };
        return s;
    }();
    return &instance;
}

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
using CancellablePtr = std::unique_ptr<GCancellable, GObjectUnref>;

struct SecretValueUnref {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using SecretValuePtr = std::unique_ptr<SecretValue, SecretValueUnref>;

// Owns the error a libsecret call may fill in.
class GErrorHolder {
public:
    GErrorHolder() = default;
    GErrorHolder(const GErrorHolder&) = delete;
    GErrorHolder& operator=(const GErrorHolder&) = delete;
    ~GErrorHolder()
    {
        if (m_error)
            g_error_free(m_error);
    }
    GError** out() { return &m_error; }
    explicit operator bool() const { return m_error != nullptr; }
    std::string message() const { return m_error && m_error->message ? m_error->message : "unknown error"; }

private:
    GError* m_error { nullptr };
};

// Runs one blocking libsecret call with a cancellable that a watchdog
// cancels after the time-out, so a bus where nobody answers cannot hang us.
template <typename Call>
auto withTimeout(Call&& call)
{
    CancellablePtr cancellable(g_cancellable_new());
    GCancellable* raw = cancellable.get();
    std::jthread watchdog([raw](std::stop_token stop) {
        std::mutex mutex;
        std::condition_variable_any wake;
        std::unique_lock lock(mutex);
        wake.wait_for(lock, stop, SecretServiceKeychain::kCallTimeout, [] { return false; });
        if (!stop.stop_requested())
            g_cancellable_cancel(raw);
    });
    auto result = call(raw);
    watchdog.request_stop();
    watchdog.join();
    return result;
}

Expected<void> checkNames(std::string_view service, std::string_view account)
{
    if (service.empty() || account.empty())
        return fail("The keychain service and account names must not be empty.");
    if (!g_utf8_validate(service.data(), static_cast<gssize>(service.size()), nullptr)
        || !g_utf8_validate(account.data(), static_cast<gssize>(account.size()), nullptr))
        return fail("The keychain service and account names must be valid UTF-8.");
    if (service.find('\0') != std::string_view::npos || account.find('\0') != std::string_view::npos)
        return fail("The keychain service and account names must not contain NUL characters.");
    return {};
}

std::string describe(std::string_view service, std::string_view account)
{
    return std::string(service) + "/" + std::string(account);
}

} // namespace

bool SecretServiceKeychain::sessionBusConfigured()
{
    auto address = base::environmentValue("DBUS_SESSION_BUS_ADDRESS");
    return address && std::string_view(*address) != kDisabledBusAddress;
}

Expected<std::unique_ptr<SecretServiceKeychain>> SecretServiceKeychain::create()
{
    if (!sessionBusConfigured())
        return fail("No session bus is configured (DBUS_SESSION_BUS_ADDRESS is unset or disabled), so the Secret Service cannot be reached.");
    GErrorHolder error;
    SecretService* service = withTimeout([&](GCancellable* cancellable) {
        return secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, cancellable, error.out());
    });
    if (!service)
        return fail("The Secret Service did not answer: " + error.message());
    g_object_unref(service);
    return std::unique_ptr<SecretServiceKeychain>(new SecretServiceKeychain());
}

Expected<std::optional<std::string>> SecretServiceKeychain::get(std::string_view service, std::string_view account)
{
    KIV_TRY(checkNames(service, account));
    std::string serviceName(service);
    std::string accountName(account);
    GErrorHolder error;
    SecretValuePtr value(withTimeout([&](GCancellable* cancellable) {
        return secret_password_lookup_binary_sync(schema(), cancellable, error.out(),
            "service", serviceName.c_str(), "account", accountName.c_str(), nullptr);
    }));
    if (error)
        return fail("The Secret Service could not read the secret " + describe(service, account) + ": " + error.message());
    if (!value)
        return std::optional<std::string>();
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    return std::optional<std::string>(std::string(bytes, length));
}

Expected<void> SecretServiceKeychain::set(std::string_view service, std::string_view account, std::string_view secret)
{
    KIV_TRY(checkNames(service, account));
    std::string serviceName(service);
    std::string accountName(account);
    std::string label = "Kiv: " + describe(service, account);
    SecretValuePtr value(secret_value_new(secret.data(), static_cast<gssize>(secret.size()), kSecretContentType));
    GErrorHolder error;
    gboolean stored = withTimeout([&](GCancellable* cancellable) {
        return secret_password_store_binary_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.get(),
            cancellable, error.out(), "service", serviceName.c_str(), "account", accountName.c_str(), nullptr);
    });
    if (!stored)
        return fail("The Secret Service could not store the secret " + describe(service, account) + ": " + error.message());
    return {};
}

Expected<void> SecretServiceKeychain::remove(std::string_view service, std::string_view account)
{
    KIV_TRY(checkNames(service, account));
    std::string serviceName(service);
    std::string accountName(account);
    GErrorHolder error;
    withTimeout([&](GCancellable* cancellable) {
        return secret_password_clear_sync(schema(), cancellable, error.out(),
            "service", serviceName.c_str(), "account", accountName.c_str(), nullptr);
    });
    // FALSE without an error only means there was nothing to remove.
    if (error)
        return fail("The Secret Service could not remove the secret " + describe(service, account) + ": " + error.message());
    return {};
}

} // namespace kiv::keychain
