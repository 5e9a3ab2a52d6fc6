// A module that exports only its entry point.

#include <kiv_module.h>

extern "C" KIV_MODULE_EXPORT int32_t kiv_module_main(void)
{
    return 0;
}
