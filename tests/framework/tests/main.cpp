#include "framework/process.h"

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    headless::remove_temp_dirs_at_exit();
    // What a test's children leave behind comes back to this process, as in
    // any test program on the harness.
    headless::adopt_orphans();
    return RUN_ALL_TESTS();
}
