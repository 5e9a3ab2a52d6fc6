#pragma once

// g++ 12 at -O3 warns inside libstdc++'s string growth code when strings are
// joined with + and one side is a temporary ("/" + std::to_string(i),
// std::string(n, c) + "tail"): after inlining it follows a branch where the
// length has wrapped around, which no call can reach (GCC bugs 105329 and
// 105651), and reports -Wrestrict, -Wstringop-overflow or -Warray-bounds.
// The marks go around that one statement, or around the test where g++
// reports the warning at the test's closing brace, so the same warnings
// still guard the rest of the file.
#if defined(__GNUC__) && !defined(__clang__)
#define KIV_GCC_STRING_CONCAT_BEGIN                                                                                      \
    _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wrestrict\"")                                      \
        _Pragma("GCC diagnostic ignored \"-Wstringop-overflow\"") _Pragma("GCC diagnostic ignored \"-Warray-bounds\"")
#define KIV_GCC_STRING_CONCAT_END _Pragma("GCC diagnostic pop")
#else
#define KIV_GCC_STRING_CONCAT_BEGIN
#define KIV_GCC_STRING_CONCAT_END
#endif

// g++ 12 at -O3 warns (-Warray-bounds) inside a comparison of two JSON values
// that GoogleTest inlines into the test: it follows the branch for binary
// values, which neither side holds. These marks go around that one assertion.
#if defined(__GNUC__) && !defined(__clang__)
#define KIV_GCC_JSON_COMPARE_BEGIN _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Warray-bounds\"")
#define KIV_GCC_JSON_COMPARE_END _Pragma("GCC diagnostic pop")
#else
#define KIV_GCC_JSON_COMPARE_BEGIN
#define KIV_GCC_JSON_COMPARE_END
#endif
