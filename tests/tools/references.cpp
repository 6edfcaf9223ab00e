// Runs scene on a headless X server of its own under the fixed clock, for a
// fixed number of frames (so that what it says is the same on every run),
// with the keys of tests/reference/input.txt played at their frames, and
// makes what it presents the tests' references: the pictures of the chosen
// frames, the fixed state, the pass, a reference of its own for each pass up
// to the last chosen frame that is unlike the others, and the start-up calls.
// It writes only a reference that what scene does now no longer matches (or
// one cut short), and says what changed; the new set is made beside the old
// and put in its place whole, so that an accept stopped at any point leaves
// the one or the other. A second run without the tracer must show the same
// pictures: where it does not, scene reads something that the fixed clock
// does not hold, and it warns, naming the frame. If scene does not start,
// crashes, raises a GL error, or ends other than with status 0 after its
// frames, or a file cannot be written, it changes nothing and says why in one
// line with status 1.
//
//   scene-references

#include "fixture/frames.h"
#include "fixture/gl_error.h"
#include "fixture/reference.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <future>
#include <memory>
#include <regex>
#include <set>
#include <stdexcept>
#include <thread>

using namespace headless;

namespace
{

constexpr char fixed_state_header[] =
    "// The GL state scene sets once, after the libraries' start-up and before its first pass,\n"
    "// as `apitrace dump --call-nos=no --multiline=no` shows it. A value of * matches any.\n";
constexpr char pass_header[] =
    "// One pass of the frame loop, ending in its swap, as `apitrace dump --call-nos=no\n"
    "// --multiline=no` shows it. A value of * matches any: window-system handles, and what\n"
    "// differs from pass to pass.\n";
constexpr char own_pass_header[] =
    "// One pass of the frame loop unlike the others, held by its number, as `apitrace dump\n"
    "// --call-nos=no --multiline=no` shows it. A value of * matches any: window-system handles.\n";
constexpr char startup_header[] =
    "// The calls scene makes as it starts, in their order, with their arguments and results, in\n"
    "// the libraries' own names, as the probe (tests/probe/probe.cpp) logs them.\n";

// Why nothing was changed, in one line: what scene wrote to stderr may take
// several.
struct Refusal : std::runtime_error {
    explicit Refusal(const std::string &why) : std::runtime_error(one_line(why)) {}
    static std::string one_line(std::string text)
    {
        while (!text.empty() && text.back() == '\n')
            text.pop_back();
        return std::regex_replace(text, std::regex("\n+"), " | ");
    }
};

constexpr char frames_header[] =
    "// The frames whose pictures are references: frame N is the picture scene presents as its\n"
    "// Nth frame under the fixed clock of the test runs. Frame numbers from 1, in ascending\n"
    "// order; scripts/update-references takes their pictures.\n";
const std::vector<long> default_frames = {1, 30, 120};

// Frames enough for every chosen frame and for the long run's first checks.
constexpr long least_frames = 600;

struct Run {
    std::vector<FramePicture> grabs;
    std::vector<std::string> fixed;
    std::unique_ptr<NewPasses> passes;
    std::vector<std::string> startup;
    std::string display;
    long frames;
};

// The calls of a reference, none if it is damaged: it is then written anew.
std::vector<std::string> intact_calls(const std::string &path)
{
    ReferenceCalls read = read_reference_calls(path);
    return read.damage.empty() ? std::move(read.calls) : std::vector<std::string>{};
}

// How a run that stopped short of its frames ended, in words.
std::string ended_early(const Scene &scene, int status, long frames)
{
    const long presented = scene.frames();
    return "scene " + describe_status(status) + " in frame " + std::to_string(presented + 1) +
           ", after presenting " + std::to_string(presented) + " of its " + std::to_string(frames) +
           " frames" + scene.stderr_note();
}

// Presents `frames` frames and grabs the chosen ones; traced into the
// server's directory if `traced`.
Run run_scene(const std::vector<long> &chosen, const KeyScript &keys, long frames, bool traced)
{
    Server server;
    const std::string trace = server.dir().file("scene.trace");
    const std::string startup = server.dir().file("startup-calls");
    FrameHold hold(server.dir(), chosen, keys);
    Scene::Options options = traced ? traced_run(trace) : Scene::Options{};
    const auto hold_env = hold.env();
    options.env.insert(options.env.end(), hold_env.begin(), hold_env.end());
    options.env.push_back("SCENE_PROBE_ESC_AT_SWAP=" + std::to_string(frames));
    options.env.push_back("SCENE_PROBE_CALLS=" + startup);
    // What is accepted is the mode the program sets now.
    options.mode_of_its_own = true;
    Scene scene(server, options);
    Run run;
    run.display = server.display_name();
    try {
        scene.wait_for_frames(Ms(20000));
        run.grabs = grab_held_frames(server, scene, hold);
    } catch (const std::exception &e) {
        auto status = scene.process().wait_for(Ms(1000));
        if (status && scene.frames() > 0)
            throw Refusal(ended_early(scene, *status, frames));
        throw Refusal(e.what());
    }
    // Esc goes down as the last frame is presented.
    auto status = scene.wait_while_presenting();
    if (!status)
        throw Refusal("scene did not end after its " + std::to_string(frames) +
                      " frames; it stopped presenting for " +
                      std::to_string(scene.quiet_limit().count()) + " ms; " +
                      scene.pace().describe());
    if (std::string error = first_gl_error(scene); !error.empty())
        throw Refusal("scene raised " + error);
    if (*status != 0 || scene.frames() != frames)
        throw Refusal(ended_early(scene, *status, frames));
    run.frames = scene.frames();
    run.startup = call_lines(read_file(startup));
    if (!traced)
        return run;
    run.passes = std::make_unique<NewPasses>(intact_calls(reference_file(pass_reference)));
    CallSplitter split([&](std::vector<std::string> &&pass) { run.passes->add(std::move(pass)); });
    dump_calls(trace, server.dir(), [&](std::string &&call) { split.add(std::move(call)); });
    split.finish();
    run.fixed = split.fixed();
    if (split.passes() < 2)
        throw Refusal("the trace holds " + std::to_string(split.passes()) +
                      " passes of the frame loop; a reference pass needs at least two");
    return run;
}

// Says how the old picture and the new differ, or nothing if they do not.
std::string picture_change(const std::string &path, const Image &picture)
{
    Image old;
    try {
        old = read_png(path);
    } catch (const std::exception &) {
        return "new";
    }
    if (old.width != picture.width || old.height != picture.height)
        return "was " + std::to_string(old.width) + "x" + std::to_string(old.height);
    const PictureDiff diff = compare_pictures(old, picture, colour_tolerance);
    return diff.differing ? describe(diff, old, picture) : "";
}

// Writes `picture` as the reference `name` unless the picture there is the
// same, and says which.
void update_picture(NewReferences &set, const std::string &name, const Image &picture,
                    bool *changed)
{
    const std::string path = reference_file(name);
    if (std::string change = picture_change(path, picture); change.empty()) {
        std::printf("  %s: unchanged\n", path.c_str());
    } else {
        set.write(name, png_bytes(picture));
        std::printf("  %s: written (%s)\n", path.c_str(), change.c_str());
        *changed = true;
    }
}

void remove_picture(NewReferences &set, const std::string &name, const std::string &why,
                    bool *changed)
{
    set.remove(name);
    std::printf("  %s: removed (%s)\n", reference_file(name).c_str(), why.c_str());
    *changed = true;
}

// picture.png holds the first chosen frame and every other frame that shows
// the same; a frame that does not has a picture of its own. Those of frames
// that need none go.
void update_pictures(NewReferences &set, const std::vector<FramePicture> &grabs, bool *changed)
{
    const std::string common_path = reference_file(picture_reference);
    const Image &common = grabs.front().picture;
    update_picture(set, picture_reference, common, changed);
    std::set<std::string> own;
    for (const FramePicture &grab : grabs)
        if (&grab != &grabs.front() &&
            compare_pictures(common, grab.picture, colour_tolerance).differing > 0) {
            own.insert(frame_picture_name(grab.frame));
            update_picture(set, frame_picture_name(grab.frame), grab.picture, changed);
        }
    const std::regex own_name(R"(frame-[0-9]+\.png)");
    for (const auto &entry : std::filesystem::directory_iterator(reference_file(""))) {
        const std::string name = entry.path().filename().string();
        if (std::regex_match(name, own_name) && own.count(name) == 0)
            remove_picture(set, name,
                           "that frame is as " + common_path +
                               " shows it"
                               " or not chosen",
                           changed);
    }
}

// Writes the reference calls `calls` unless the old ones match what was
// traced, and says what changed: a long change in its first lines, the whole
// diff in a file.
void update_calls(NewReferences &set, const std::string &name, const std::string &header,
                  bool match, const std::vector<std::string> &calls, bool *changed)
{
    const std::string path = reference_file(name);
    if (match) {
        std::printf("  %s: unchanged\n", path.c_str());
        return;
    }
    const ReferenceCalls old = read_reference_calls(path);
    set.write(name, calls_file(header, calls));
    const bool damaged = std::filesystem::exists(path) && !old.damage.empty();
    const std::string note = damaged ? " (the old one was damaged: " + old.damage + ")" : "";
    std::printf(
        "  %s: written%s\n%s", path.c_str(), note.c_str(),
        diff_for_message(unified_diff(old.calls, path + " (before)", calls, path + " (now)"),
                         mismatch_file("update-references-" + name + ".diff"))
            .c_str());
    *changed = true;
}

// The same for a run of calls that happens once.
void update_calls(NewReferences &set, const std::string &name, const std::string &header,
                  const std::vector<std::string> &calls, bool *changed)
{
    const std::vector<std::string> old = intact_calls(reference_file(name));
    const bool match = old.size() == calls.size() &&
                       std::equal(old.begin(), old.end(), calls.begin(), call_matches);
    update_calls(set, name, header, match, generalise({calls}), changed);
}

// "20, 90 and 300", or the first ten of many and how many more.
std::string numbers(const std::vector<long> &all)
{
    constexpr size_t named = 10;
    std::string out;
    const size_t shown = std::min(all.size(), named);
    for (size_t i = 0; i < shown; ++i)
        out += (i == 0 ? "" : i + 1 == all.size() ? " and " : ", ") + std::to_string(all[i]);
    if (all.size() > shown)
        out += " and " + std::to_string(all.size() - shown) + " more";
    return out;
}

// A pass unlike the others keeps a reference of its own, pass-N.txt; those
// of passes that no longer need one go.
void update_own_passes(NewReferences &set, const NewPasses &passes, bool *changed)
{
    std::vector<long> own;
    for (const auto &[number, calls] : passes.own()) {
        own.push_back(number);
        update_calls(set, pass_reference_name(number), own_pass_header, calls, changed);
    }
    const std::regex own_name(R"(pass-[0-9]+\.txt)");
    for (const auto &entry : std::filesystem::directory_iterator(reference_file(""))) {
        const std::string name = entry.path().filename().string();
        if (std::regex_match(name, own_name) &&
            std::none_of(own.begin(), own.end(),
                         [&](long number) { return pass_reference_name(number) == name; })) {
            set.remove(name);
            std::printf("  %s: removed (that pass is as %s holds it, or not traced)\n",
                        entry.path().string().c_str(), reference_file(pass_reference).c_str());
            *changed = true;
        }
    }
    if (!own.empty())
        std::printf("warning: %zu of %ld passes differ in their calls from the second: %s %s; "
                    "each is held by a reference of its own (%s), so the trace test fails if "
                    "its calls come at another frame; if every pass should make the same calls, "
                    "look at what scene does at %s\n",
                    own.size(), passes.seen(), own.size() == 1 ? "pass" : "passes",
                    numbers(own).c_str(), reference_file("pass-N.txt").c_str(),
                    own.size() == 1 ? "that frame" : "those frames");
}

} // namespace

int main(int argc, char **)
{
    if (argc != 1) {
        std::fprintf(stderr, "usage: scene-references\n");
        return 2;
    }
    try {
        // Stopped by INT or TERM, it leaves none of its directories, as a
        // test leaves none.
        remove_temp_dirs_at_exit();
        adopt_orphans();
        const std::string frames_path = reference_file(frames_reference);
        const bool frames_chosen = std::filesystem::exists(frames_path);
        const std::vector<long> chosen = frames_chosen ? chosen_frames() : default_frames;
        const std::string keys_path = reference_file(keys_reference);
        const bool keys_written = std::filesystem::exists(keys_path);
        const KeyScript keys =
            keys_written ? reference_keys() : parse_key_script(default_key_script, keys_path);
        // The traced run goes as far as the trace test holds passes; the
        // untraced one as far as the long run first looks, side by side.
        const long frames = std::max(least_frames, held_passes(chosen, keys));
        auto traced = std::async(std::launch::async, run_scene, std::cref(chosen), std::cref(keys),
                                 held_passes(chosen, keys), true);
        auto untraced = std::async(std::launch::async, run_scene, std::cref(chosen),
                                   std::cref(keys), frames, false);
        // A scene that fails fails both: the longer run says how.
        const Run again = untraced.get();
        const Run run = traced.get();
        std::printf("scene presented %ld frames under the fixed clock on headless display %s and "
                    "ended with status 0 after Esc\n",
                    again.frames, again.display.c_str());
        for (size_t i = 0; i < chosen.size(); ++i) {
            const PictureDiff diff =
                compare_pictures(run.grabs[i].picture, again.grabs[i].picture, colour_tolerance);
            if (diff.differing)
                std::printf("warning: frame %ld differs between two runs under the fixed clock "
                            "(%s), so the picture test cannot hold it: scene reads something "
                            "that varies from run to run\n",
                            chosen[i],
                            describe(diff, run.grabs[i].picture, again.grabs[i].picture).c_str());
        }
        NewReferences set(reference_file(""));
        bool changed = false;
        if (!frames_chosen) {
            std::string text = frames_header;
            for (long frame : chosen)
                text += std::to_string(frame) + (frame == chosen.back() ? "\n" : " ");
            set.write(frames_reference, text);
            std::printf("  %s: written\n", frames_path.c_str());
            changed = true;
        }
        if (!keys_written) {
            set.write(keys_reference, default_key_script);
            std::printf("  %s: written\n", keys_path.c_str());
            changed = true;
        }
        update_pictures(set, run.grabs, &changed);

        update_calls(set, fixed_state_reference, fixed_state_header, run.fixed, &changed);
        const NewPasses &passes = *run.passes;
        update_calls(set, pass_reference, pass_header, passes.common_matches_old(), passes.common(),
                     &changed);
        update_own_passes(set, passes, &changed);
        update_calls(set, startup_reference, startup_header, run.startup, &changed);
        if (changed)
            set.put_in_place();
        std::printf(changed ? "References updated.\n" : "References unchanged.\n");
        return 0;
    } catch (const Refusal &refusal) {
        std::fprintf(stderr, "update-references: %s; nothing changed\n", refusal.what());
        return 1;
    } catch (const std::exception &e) {
        // The old set goes only in the one rename, the last step.
        std::fprintf(stderr, "update-references: %s; nothing changed\n", e.what());
        return 1;
    }
}
