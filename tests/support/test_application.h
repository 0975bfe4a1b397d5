#pragma once
// Widget tests share one application object, the program's own, so that its
// error guard is under test too; they run offscreen with no display.
// `instead`, when it gives an exit code, runs in place of the tests (a
// program the tests start and stop).

#include "app/application.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

inline int RunTestsInApplication(int argc, char** argv,
                                 const std::function<std::optional<int>(int, char**)>& instead = {})
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TAmbitoneApplication app(argc, argv);
    QApplication::setApplicationName("AmbitoneTests");
    QApplication::setOrganizationName("AmbitoneTests");
    if (instead)
        if (const std::optional<int> code = instead(argc, argv))
            return *code;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
