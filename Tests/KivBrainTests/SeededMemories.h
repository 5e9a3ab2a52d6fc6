#pragma once

#include "KivBase/Time.h"
#include "KivMemory/Vector/FallbackSentenceEmbedding.h"
#include "KivMemory/Vector/VectorStore.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kiv::brain::test {

// Memories written straight into the vectors.db of a data folder before a
// brain opens it, embedded as the on-device fall-back encoder does.
inline void seedMemories(const std::string& dataDirectory, const std::vector<std::string>& texts)
{
    memory::VectorStore store(memory::VectorStore::pathUnder(dataDirectory));
    ASSERT_TRUE(store.initialize());
    for (const auto& text : texts) {
        memory::NewMemoryRow row;
        row.text = text;
        row.category = "fact";
        row.source = "seed";
        row.timestamp = time::Clock::now();
        row.embedding = *memory::FallbackSentenceEmbedding().embed(text);
        row.textHash = memory::VectorStore::textHash(text);
        row.embeddingModel = memory::FallbackSentenceEmbedding::encoderID;
        ASSERT_TRUE(store.insertEntry(row));
    }
}

} // namespace kiv::brain::test
