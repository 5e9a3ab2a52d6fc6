/*
 * Opens shared libraries at run time and looks up functions by name, with failure to open reported
 * as an error value and a missing function as null.
 */
#include "KivBase/SharedLibrary.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kiv;

TEST(SharedLibrary, FindsAFunctionOfAnOpenedLibraryAndNothingForAMissingName)
{
    // The versioned name of the C maths library on Linux with glibc, which is there without
    // development packages installed.
    auto math = base::SharedLibrary::open("libm.so.6");
    ASSERT_TRUE(math) << math.error().message;
    auto* cosine = math->function<double(double)>("cos");
    ASSERT_NE(cosine, nullptr);
    EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);
    EXPECT_EQ(math->function<double(double)>("no_such_function_anywhere"), nullptr);

    // A moved-from holder finds nothing and closes nothing.
    base::SharedLibrary moved = std::move(*math);
    // The result still holds a library object after the move, only an empty one, so calling
    // through it remains valid and the lookup gives null.
    EXPECT_EQ(math->function<double(double)>("cos"), nullptr);
    EXPECT_NE(moved.function<double(double)>("cos"), nullptr);
}

TEST(SharedLibrary, AMissingLibraryIsAnErrorThatNamesIt)
{
    auto missing = base::SharedLibrary::open("libkiv-not-installed.so.9");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().message.find("libkiv-not-installed.so.9"), std::string::npos);
    EXPECT_NE(missing.error().message.find("install"), std::string::npos);
}
