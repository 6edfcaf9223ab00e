#include "fixture/headless.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace
{

// ctest shows nothing of a skipped test but its name, even with
// --output-on-failure: why it was skipped goes into the file that
// SCENE_SKIP_LOG names, which scripts/test shows after the run.
class SkipLog : public ::testing::EmptyTestEventListener
{
  public:
    explicit SkipLog(std::string path) : path_(std::move(path)) {}
    // gtest holds its lock while it reports a result: the name is kept here.
    void OnTestStart(const ::testing::TestInfo &test) override
    {
        test_ = std::string(test.test_suite_name()) + "." + test.name();
    }
    void OnTestPartResult(const ::testing::TestPartResult &result) override
    {
        if (result.skipped())
            std::ofstream(path_, std::ios::app) << test_ << ": " << result.message() << "\n";
    }

  private:
    std::string path_, test_;
};

} // namespace

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (const char *skip_log = std::getenv("SCENE_SKIP_LOG"))
        ::testing::UnitTest::GetInstance()->listeners().Append(new SkipLog(skip_log));
    headless::remove_temp_dirs_at_exit();
    // Whatever a test's children leave behind comes back to this process, so
    // tests can see that it ends.
    headless::adopt_orphans();
    return RUN_ALL_TESTS();
}
