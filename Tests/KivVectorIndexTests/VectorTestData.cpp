/*
 * Draws test vectors and codes from the caller's generator, which advances with each call.
 */
#include "VectorTestData.h"

#include "KivVectorIndex/AccelerateDistance.h"
#include "KivVectorIndex/RaBitQ.h"

namespace kiv::vectorindex::test {

std::vector<float> randomUnitVector(std::mt19937_64& rng, size_t dimension)
{
    // Independent normal components give directions spread evenly over the sphere once scaled to
    // unit length.
    std::normal_distribution<float> gaussian;
    std::vector<float> v(dimension);
    for (float& component : v)
        component = gaussian(rng);
    return acceleratedistance::l2Normalized(v);
}

RaBitQCode randomCode(std::mt19937_64& rng, size_t dimension)
{
    return rabitq::encode(randomUnitVector(rng, dimension));
}

} // namespace kiv::vectorindex::test
