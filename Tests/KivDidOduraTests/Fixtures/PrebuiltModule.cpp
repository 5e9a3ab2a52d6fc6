// Module libraries built with the tests, standing in for what a module
// build produces: KIV_FIXTURE_VARIANT picks how the entry behaves.

#include <kiv_module.h>

#include "KivAppKit/KivApp.h"
#include "KivAppKit/KivAppRegistry.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

class PrebuiltApp final : public kiv::appkit::KivApp {
public:
    std::string id() const override { return "kiv.draft.prebuilt"; }
    std::string displayName() const override { return "Prebuilt"; }
    std::string icon() const override { return "cube"; }
};

} // namespace

#if KIV_FIXTURE_VARIANT != 1
extern "C" KIV_MODULE_EXPORT int32_t kiv_module_main()
{
#if KIV_FIXTURE_VARIANT == 2
    return 3;
#elif KIV_FIXTURE_VARIANT == 4
    return 0;
#else
    kiv::appkit::KivAppRegistry::shared().registerApp(std::make_shared<PrebuiltApp>());
    return 0;
#endif
}
#endif

#if KIV_FIXTURE_VARIANT == 3
// Answers the channels itself, with one complete and one incomplete app.
extern "C" KIV_MODULE_EXPORT int32_t kiv_module_invoke_channel(const char* channel, const uint8_t*, int32_t, uint8_t** outBytes,
    int32_t* outLen, char** errMsg)
{
    std::string reply = std::strcmp(channel, "list-apps") == 0 ? R"([{"id":"a","displayName":"A"},{"id":"b"}])" : "ok";
    auto* buffer = static_cast<uint8_t*>(std::malloc(reply.size()));
    std::memcpy(buffer, reply.data(), reply.size());
    *outBytes = buffer;
    *outLen = static_cast<int32_t>(reply.size());
    (void)errMsg;
    return 0;
}
#endif
