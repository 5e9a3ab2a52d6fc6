#pragma once

#include "KivAppleApps/ScreenDriver.h"
#include "KivAppleApps/ToolArgumentReading.h"
#include "KivBase/Error.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv::appleapps {

// The "screen" tool family over the program's one screen driver.
class ScreenTools {
public:
    explicit ScreenTools(std::shared_ptr<ScreenDriver> driver);

    static const std::vector<std::string>& toolNames();
    static std::optional<nlohmann::json> definition(std::string_view name);
    // The driver's failure as an error; the arguments are ignored.
    Expected<std::string> execute(const std::string& toolName, const ToolArgs& args);

private:
    std::shared_ptr<ScreenDriver> m_driver;
};

} // namespace kiv::appleapps
