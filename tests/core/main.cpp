#include <QCoreApplication>
#include <gtest/gtest.h>

#include "state/process.h"

int main(int argc, char** argv)
{
    // As in Halvorn, Qt takes the user's locale at start; the core must not care.
    QCoreApplication app(argc, argv);
    ignore_file_size_signal();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
