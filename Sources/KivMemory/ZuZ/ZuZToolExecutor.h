#pragma once

#include "KivBase/Error.h"
#include "KivMemory/ZuZ/ZuZMemoryIndex.h"

#include "KivBase/NlohmannJson.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace kiv::memory {

// Carries out the five memory tools a model may call and writes the reply it
// reads. A call it cannot carry out (arguments it cannot use, an index that
// takes nothing, a memory the store could not keep) is an error whose text
// is the sentence the model reads, so no caller is told it worked. Holds no
// state of its own, so calls may run at once; each index operation is the
// index's own.
class ZuZToolExecutor {
public:
    static constexpr int64_t kRecallDefaultTopK = 10;
    static constexpr int64_t kTimelineDefaultTopK = 20;
    static constexpr int64_t kForgetSearchLimit = 5;
    // A forget removes only hits at least this close to the query, so a
    // query that matches nothing well deletes nothing.
    static constexpr double kForgetMinimumScore = 0.5;
    static constexpr double kTeachDefaultImportance = 0.7;
    static constexpr double kTaughtConfidence = 0.9;
    static constexpr size_t kTeachEchoCharacters = 100;
    static constexpr size_t kTeachEchoCategoryCharacters = 40;
    static constexpr size_t kForgetPreviewCharacters = 80;
    static constexpr size_t kEntitiesListed = 50;

    using Clock = std::function<time::TimePoint()>;

    explicit ZuZToolExecutor(std::shared_ptr<ZuZMemoryIndex> index, Clock clock = {});

    // A call the tool cannot carry out (its arguments, the index's state)
    // fails with the sentence the model reads; the store's own failure too.
    Expected<std::string> execute(std::string_view toolName, const nlohmann::json& args);

private:
    std::string executeRecall(const nlohmann::json& args);
    Expected<std::string> executeTeach(const nlohmann::json& args);
    Expected<std::string> executeForget(const nlohmann::json& args);
    std::string executeEntities();
    std::string executeTimeline(const nlohmann::json& args);

    std::shared_ptr<ZuZMemoryIndex> m_index;
    Clock m_clock;
};

} // namespace kiv::memory
