// The crash tests' program: the tests under the program's own application
// object, offscreen; or, with --write-back, the write-back driver the
// tests start and kill.
#include "app/application.h"
#include "crash/write_back_driver.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TAmbitoneApplication app(argc, argv);
    QApplication::setApplicationName("AmbitoneTests");
    QApplication::setOrganizationName("AmbitoneTests");
    if (argc == 5 && std::string(argv[1]) == "--write-back")
        return RunWriteBackDriver(argv[2], argv[3], std::atoi(argv[4]));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
