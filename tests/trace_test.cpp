// The GL call stream, traced with apitrace and compared call by call with the
// reference dumps in trace/: the fixed state once, after the mode set, then
// nothing but identical passes, each ending in one swap.

#include "scene_test.h"

#include <algorithm>
#include <fstream>
#include <regex>
#include <thread>

using namespace headless;

namespace
{

// Dump lines without call numbers; handles that differ from run to run masked.
std::vector<std::string> calls(std::istream &in)
{
    static const std::regex handle(R"(\b(dpy|drawable) = \w+)");
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line.rfind("//", 0) != 0)
            out.push_back(std::regex_replace(line, handle, "$1 = ?"));
    return out;
}

std::vector<std::string> reference(const std::string &name)
{
    std::ifstream in(std::string(SCENE_TRACE_REFERENCE_DIR) + "/" + name);
    auto out = calls(in);
    if (out.empty())
        throw std::runtime_error("no reference calls in " + name);
    return out;
}

bool is_glx(const std::string &call)
{
    return call.rfind("glX", 0) == 0;
}

} // namespace

class TraceTest : public SceneTest, public ::testing::WithParamInterface<std::vector<std::string>>
{
};

TEST_P(TraceTest, FixedStateOnceThenIdenticalPasses)
{
    const std::string trace = server.dir().file("scene.trace");
    auto scene = start({GetParam(), {"LD_PRELOAD=" SCENE_GLXTRACE, "TRACE_FILE=" + trace}});
    std::this_thread::sleep_for(Ms(300));
    end_with_esc(server, *scene, Ms(5000));

    const std::string dump = server.dir().file("scene.dump");
    Process apitrace(
        {{"apitrace", "dump", "--color=never", "--call-nos=no", "--multiline=no", trace},
         environment(),
         dump,
         server.dir().file("dump.err")});
    auto status = apitrace.wait_for(Ms(60000));
    ASSERT_TRUE(status && *status == 0)
        << "apitrace dump failed: " << read_file(server.dir().file("dump.err"));
    std::ifstream in(dump);
    const std::vector<std::string> traced = calls(in);
    const std::vector<std::string> fixed = reference("fixed-state.txt");
    const std::vector<std::string> pass = reference("pass.txt");

    auto first = std::find(traced.begin(), traced.end(), fixed.front());
    ASSERT_NE(first, traced.end()) << "no " << fixed.front() << " in the trace";
    size_t at = first - traced.begin();

    bool made_current = false;
    for (size_t i = 0; i < at; ++i) {
        made_current = made_current || traced[i].rfind("glXMakeContextCurrent(", 0) == 0 ||
                       traced[i].rfind("glXMakeCurrent(", 0) == 0;
        for (const auto &call : fixed)
            EXPECT_NE(traced[i], call) << "fixed state set before its place, at call " << i;
    }
    EXPECT_TRUE(made_current) << "expected the fixed state after the mode set's context";

    for (size_t k = 0; k < fixed.size(); ++k, ++at) {
        ASSERT_LT(at, traced.size()) << "the trace ends inside the fixed state";
        ASSERT_EQ(traced[at], fixed[k])
            << "fixed-state call " << k + 1 << " (trace call " << at << ")";
    }

    int passes = 0;
    for (; at < traced.size() && !(is_glx(traced[at]) && traced[at] != pass.back()); ++passes)
        for (size_t k = 0; k < pass.size(); ++k, ++at) {
            ASSERT_LT(at, traced.size()) << "the trace ends inside pass " << passes + 1;
            ASSERT_EQ(traced[at], pass[k])
                << "pass " << passes + 1 << ", call " << k + 1 << " (trace call " << at << ")";
        }
    EXPECT_GE(passes, 2) << "expected a run of passes";
    RecordProperty("passes", std::to_string(passes));

    // What follows the last pass is the libraries' teardown, without a GL call.
    for (; at < traced.size(); ++at)
        EXPECT_TRUE(is_glx(traced[at])) << "GL call after the last pass: " << traced[at];
}

INSTANTIATE_TEST_SUITE_P(, TraceTest,
                         ::testing::Values(std::vector<std::string>{},
                                           std::vector<std::string>{"--help", "-x", "640", "",
                                                                    "../no such file", "%s%n"}),
                         [](const auto &info) {
                             return info.param.empty() ? "NoArguments" : "JunkArguments";
                         });
