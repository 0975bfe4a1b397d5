// The crash tests' program: the tests under the program's own application
// object, offscreen; or, with --write-back, the write-back driver the
// tests start and kill.
#include "crash/write_back_driver.h"
#include "support/test_application.h"

#include <cstdlib>
#include <optional>
#include <string>

int main(int argc, char** argv)
{
    return RunTestsInApplication(argc, argv, [](int count, char** args) -> std::optional<int> {
        if (count == 5 && std::string(args[1]) == "--write-back")
            return RunWriteBackDriver(args[2], args[3], std::atoi(args[4]));
        return std::nullopt;
    });
}
