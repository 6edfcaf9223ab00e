// The GL call stream, traced with apitrace and held against the references in
// reference/: the fixed state once, after the libraries' start-up, then
// nothing but passes like the reference pass, each ending in one swap, but for
// those held by number by references of their own.

#include "fixture/frames.h"
#include "fixture/gl_error.h"
#include "fixture/reference.h"
#include "scene_test.h"

#include <algorithm>
#include <memory>

using namespace headless;

namespace
{

// The sizes are compared first because std::equal is given no end for `traced` and would read past
// it if the trace were shorter. The reference stays the first argument of call_matches, as its
// values may be the * that matches any.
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

// The parameter is the list of arguments scene is started with.
class TraceTest : public SceneTest, public ::testing::WithParamInterface<std::vector<std::string>>
{
};

TEST_P(TraceTest, FixedStateOnceThenPassesLikeTheReference)
{
    const std::vector<std::string> fixed = reference_calls(fixed_state_reference);
    // Passes held one at a time: a heavy scene's trace is gigabytes.
    PassCheck passes(reference_passes());
    const std::string trace = server.dir().file("scene.trace");
    // The passes update-references traced go up to the last chosen frame (or
    // the last keys), where Esc goes down.
    const KeyScript keys = reference_keys();
    const long last = held_passes(chosen_frames(), keys);
    Scene::Options options = traced_run(trace, GetParam());
    options.env.push_back("SCENE_PROBE_ESC_AT_SWAP=" + std::to_string(last));
    std::unique_ptr<Scene> scene;
    if (passes.reference().own.empty()) {
        // A heavy scene may take long to get there: its first passes do. It
        // may get there as Esc goes down, which is no fault.
        scene = start(options);
        if (!scene->process().wait_for(Ms(300)))
            headless::end_with_esc(server, scene->process(), Ms(5000));
    } else {
        // Passes with references of their own are held by number, so they
        // come as update-references traced them: under its keys.
        FrameHold hold(server.dir(), {}, keys);
        const auto hold_env = hold.env();
        options.env.insert(options.env.end(), hold_env.begin(), hold_env.end());
        scene = start(options);
        grab_held_frames(server, *scene, hold);
    }
    const auto status = scene->wait_while_presenting();
    ASSERT_TRUE(status) << "scene did not end after Esc; " << scene->pace().describe();
    EXPECT_TRUE(exited_with(*status, 0)) << scene->stderr_note();
    if (std::string error = first_gl_error(*scene); !error.empty())
        ADD_FAILURE() << "scene raised " << error;

    CallSplitter traced([&](std::vector<std::string> &&calls) { passes.add(std::move(calls)); });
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
    if (passes.unlike() > 0) {
        const long first = passes.first_unlike();
        const std::string number = std::to_string(first);
        const std::string held = reference_file(
            passes.reference().own.count(first) ? pass_reference_name(first) : pass_reference);
        ADD_FAILURE() << passes.unlike() << " of " << traced.passes()
                      << " passes differ from their references; the first, pass " << number
                      << ", from " << held << ":\n"
                      << diff_for_message(unified_diff(passes.reference().of(first), held,
                                                       passes.first(), "traced pass " + number),
                                          mismatch_file(name + "-pass-" + number + ".diff"))
                      << accept_note();
    }
}

// Both cases are held against the same references, so junk arguments must leave the GL calls
// unchanged.
INSTANTIATE_TEST_SUITE_P(, TraceTest,
                         ::testing::Values(std::vector<std::string>{},
                                           std::vector<std::string>{"--help", "-x", "640", "",
                                                                    "../no such file", "%s%n"}),
                         [](const auto &info) {
                             // Test names must be unique within the suite, so a second non-empty
                             // list would need a name of its own here.
                             return info.param.empty() ? "NoArguments" : "JunkArguments";
                         });
