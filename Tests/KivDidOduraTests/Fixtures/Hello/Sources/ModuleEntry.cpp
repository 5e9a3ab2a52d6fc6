// A module as a module author writes it: one app type and the entry point
// that registers it.

#include <kiv_module.h>

#include <KivAppKit/KivApp.h>
#include <KivAppKit/KivAppRegistry.h>

#include <memory>
#include <string>

namespace {

class HelloApp final : public kiv::appkit::KivApp {
public:
    std::string id() const override { return "kiv.draft.hello"; }
    std::string displayName() const override { return "Hello"; }
    std::string icon() const override { return "hand.wave"; }
};

} // namespace

extern "C" KIV_MODULE_EXPORT int32_t kiv_module_main()
{
    kiv::appkit::KivAppRegistry::shared().registerApp(std::make_shared<HelloApp>());
    return 0;
}
