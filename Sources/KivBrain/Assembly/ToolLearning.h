#pragma once

#include <memory>
#include <string>

namespace kiv::autonomy {
class ShutdownCoordinator;
}
namespace kiv::autonomy::research {
class CapabilityWishlist;
class ToolChainLearner;
class ToolForge;
}

namespace kiv::brain {

// The brain's learning from its own tool calls, kept in the data folder:
// the chains each agent's turns run (tool-chains.json), what the tools
// could not do for the user (capability-wishlist.json, whose pending
// changes the shutdown writes), and the forge that turns recurring chains
// into combined-tool proposals (tool-forge-proposals.json, approved skills
// under KIV/tool-forge). Nothing runs the forge's detection or approves its
// proposals yet: approval needs a review that shows the user the prompt.
std::shared_ptr<autonomy::research::ToolChainLearner> openToolChainLearner(const std::string& dataDirectory);
std::shared_ptr<autonomy::research::CapabilityWishlist> openCapabilityWishlist(
    const std::string& dataDirectory, autonomy::ShutdownCoordinator& shutdown);
std::shared_ptr<autonomy::research::ToolForge> openToolForge(
    const std::string& dataDirectory, const std::string& ollamaBaseURL, std::shared_ptr<autonomy::research::ToolChainLearner> traces);

} // namespace kiv::brain
