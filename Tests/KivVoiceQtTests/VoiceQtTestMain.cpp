// The binary's Qt application lives in main, as in the program: it is gone
// before the statics of Qt's sound and bus support are torn down, instead of
// racing them at exit. The private sound server ends before it.

#include "PrivatePulseServer.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    auto result = RUN_ALL_TESTS();
    if (!kiv::test::PrivatePulseServer::endShared(std::chrono::seconds(30))) {
        std::fprintf(stderr, "the private sound server ended, but Qt still held a connection to it after 30 s\n");
        return 1;
    }
    return result;
}
