// The GL call stream, traced with apitrace and held against the references in
// reference/: the fixed state once, after the libraries' start-up, then
// nothing but passes like the reference pass, each ending in one swap.

#include "fixture/frames.h"
#include "fixture/gl_error.h"
#include "fixture/reference.h"
#include "scene_test.h"

#include <algorithm>
#include <thread>

using namespace headless;

namespace
{

bool matches(const std::vector<std::string> &reference, const std::vector<std::string> &traced)
{
    return reference.size() == traced.size() &&
           std::equal(reference.begin(), reference.end(), traced.begin(), call_matches);
}

std::string accept_note()
{
    return "If these are the calls scene should make now, accept them with " + accept_command();
}

} // namespace

class TraceTest : public SceneTest, public ::testing::WithParamInterface<std::vector<std::string>>
{
};

TEST_P(TraceTest, FixedStateOnceThenPassesLikeTheReference)
{
    const std::vector<std::string> fixed = reference_calls(fixed_state_reference);
    const std::vector<std::string> pass = reference_calls(pass_reference);
    const std::string trace = server.dir().file("scene.trace");
    auto scene = start(traced_run(trace, GetParam()));
    std::this_thread::sleep_for(Ms(300));
    end_with_esc(server, *scene);
    if (std::string error = first_gl_error(*scene); !error.empty())
        ADD_FAILURE() << "scene raised " << error;

    // Passes held one at a time: a heavy scene's trace is gigabytes.
    long unlike = 0, first_unlike = 0;
    std::vector<std::string> first;
    CallSplitter traced([&](std::vector<std::string> &&calls) {
        if (matches(pass, calls))
            return;
        if (unlike++ == 0) {
            first = std::move(calls);
            first_unlike = traced.passes();
        }
    });
    dump_calls(trace, server.dir(), [&](std::string &&call) { traced.add(std::move(call)); });
    traced.finish();

    std::string name = this_test();
    std::replace(name.begin(), name.end(), '/', '_');
    EXPECT_TRUE(matches(fixed, traced.fixed()))
        << "the fixed state differs from " << reference_file(fixed_state_reference) << ":\n"
        << diff_for_message(unified_diff(fixed, reference_file(fixed_state_reference),
                                         traced.fixed(), "traced, after the libraries' start-up"),
                            mismatch_file(name + "-fixed-state.diff"))
        << accept_note();

    ASSERT_GE(traced.passes(), 2) << "expected a run of passes";
    RecordProperty("passes", std::to_string(traced.passes()));
    if (unlike > 0) {
        const std::string number = std::to_string(first_unlike);
        ADD_FAILURE() << unlike << " of " << traced.passes() << " passes differ from "
                      << reference_file(pass_reference) << "; the first, pass " << number << ":\n"
                      << diff_for_message(unified_diff(pass, reference_file(pass_reference), first,
                                                       "traced pass " + number),
                                          mismatch_file(name + "-pass-" + number + ".diff"))
                      << accept_note();
    }

    // What follows the last pass is the libraries' teardown, without a GL call.
    for (const auto &call : traced.after())
        EXPECT_EQ(call.rfind("glX", 0), 0u) << "GL call after the last pass: " << call;
}

INSTANTIATE_TEST_SUITE_P(, TraceTest,
                         ::testing::Values(std::vector<std::string>{},
                                           std::vector<std::string>{"--help", "-x", "640", "",
                                                                    "../no such file", "%s%n"}),
                         [](const auto &info) {
                             return info.param.empty() ? "NoArguments" : "JunkArguments";
                         });
