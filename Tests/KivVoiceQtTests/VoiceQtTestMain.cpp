// The binary's Qt application lives in main, as in the program: it is gone
// before the statics of Qt's sound and bus support are torn down, instead of
// racing them at exit.

#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
