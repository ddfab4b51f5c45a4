#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    // As in Halvorn, Qt takes the user's locale at start; the core must not care.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
