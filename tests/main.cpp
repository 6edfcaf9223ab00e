#include "fixture/headless.h"

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Whatever a test's children leave behind comes back to this process, so
    // tests can see that it ends.
    headless::adopt_orphans();
    return RUN_ALL_TESTS();
}
