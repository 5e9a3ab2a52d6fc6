/*
 * Fills a string with random bytes from OpenSSL and reports an oversized request or a generator
 * failure as an error.
 */
#include "KivBase/Random.h"

#include <openssl/rand.h>

#include <climits>

namespace kiv::base {

Expected<std::string> randomBytes(std::size_t count)
{
    // RAND_bytes takes its length as an int, so a larger count would not survive the cast below.
    if (count > static_cast<std::size_t>(INT_MAX))
        return fail("Cannot draw " + std::to_string(count) + " random bytes at once; ask for fewer.");
    std::string bytes(count, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(count)) != 1)
        return fail("The system's random generator gave no bytes; check that the kernel's entropy source is available.");
    return bytes;
}

} // namespace kiv::base
