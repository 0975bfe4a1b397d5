/*
 * Test entry point that runs the tests inside the program's application object.
 */
#include "support/test_application.h"

int main(int argc, char** argv)
{
    return RunTestsInApplication(argc, argv);
}
