// Runs scene on a headless X server of its own, traced, and makes what it
// presents the tests' references: the picture, the fixed state, the pass and
// the start-up calls.
// It writes only a reference that what scene does now no longer matches, and
// says what changed. If scene does not start, presents no frame, or ends
// other than with status 0 after Esc, it changes nothing and says why in one
// line with status 1.
//
//   scene-references

#include "fixture/reference.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <regex>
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
constexpr char startup_header[] =
    "// The calls scene makes as it starts, in their order, with their arguments and results, in\n"
    "// the libraries' own names, as the probe (tests/probe/probe.cpp) logs them.\n";

// Why nothing was changed, in one line: what scene wrote to stderr may take
// several.
struct Refusal : std::runtime_error {
    // The base is constructed from one_line before this object exists, which works because
    // one_line is static and needs no instance.
    explicit Refusal(const std::string &why) : std::runtime_error(one_line(why)) {}
    static std::string one_line(std::string text)
    {
        // Trailing newlines go first, or the message would end in a dangling separator. "a\n\nb\n"
        // loses its last newline here and becomes "a | b" below, since a run of newlines counts as
        // one break.
        while (!text.empty() && text.back() == '\n')
            text.pop_back();
        return std::regex_replace(text, std::regex("\n+"), " | ");
    }
};

// What one run of scene leaves for main to compare and write. It holds its own values because the
// server and scene are locals of run_scene and are gone once it returns.
struct Run {
    // In the order taken. The last one becomes the reference picture, and the earlier ones are
    // only compared with it.
    std::vector<Image> grabs;
    CallStream calls;
    std::vector<std::string> startup;
    std::string display;
    long frames;
};

// Gathers everything before main touches a reference, so a Refusal thrown from here leaves them
// all as they were.
Run run_scene()
{
    constexpr int grab_count = 3;
    constexpr Ms between_grabs(100);
    // Declared before scene, so it is destroyed after it: scene never outlives the server it runs
    // on.
    Server server;
    const std::string trace = server.dir().file("scene.trace");
    const std::string startup = server.dir().file("startup-calls");
    Scene::Options options = traced_run(trace);
    options.env.push_back("SCENE_PROBE_CALLS=" + startup);
    Scene scene(server, options);
    try {
        // Whatever goes wrong while waiting for the first frames is turned into a Refusal, so that
        // main reports it as a run that changed nothing.
        scene.wait_for_frames(Ms(20000));
    } catch (const std::exception &e) {
        throw Refusal(e.what());
    }
    Run run;
    run.display = server.display_name();
    for (int i = 0; i < grab_count; ++i) {
        // The pause comes before each grab, the first included, so the grabs are at least 100 ms
        // apart and a moving picture has time to show it.
        std::this_thread::sleep_for(between_grabs);
        // A wait of zero only asks whether scene has ended already. Any end at this point is
        // refused, even with status 0, because Esc has not been pressed yet.
        if (auto status = scene.process().wait_for(Ms(0)))
            throw Refusal("scene " + describe_status(*status) + " while presenting frames" +
                          scene.stderr_note());
        run.grabs.push_back(server.grab(scene_width, scene_height));
    }
    auto [status, took] = end_with_esc(server, scene.process(), Ms(5000));
    if (!status)
        throw Refusal("scene did not end within 5 s of Esc");
    if (*status != 0)
        throw Refusal("scene " + describe_status(*status) + " after Esc" + scene.stderr_note());
    // From here on scene has ended, so the call log and the trace read below are no longer being
    // written by it.
    run.frames = scene.frames();
    run.startup = call_lines(read_file(startup));
    run.calls = split_calls(dump_calls(trace, server.dir()));
    // alike() takes the second pass as its model and indexes it unchecked, so fewer than two must
    // not get past here.
    if (run.calls.passes.size() < 2)
        throw Refusal("the trace holds " + std::to_string(run.calls.passes.size()) +
                      " passes of the frame loop; a reference pass needs at least two");
    return run;
}

void write_text(const std::string &path, const std::string &header,
                const std::vector<std::string> &calls)
{
    // The old content is dropped on opening, so the file is always written whole, header first.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << header;
    for (const auto &call : calls)
        out << call << "\n";
    // Flushing here brings out a failed write while it can still be reported; the destructor would
    // swallow it. A file that did not open fails this check too.
    if (!out.flush())
        throw std::runtime_error("cannot write " + path);
}

// The passes shaped like the second, which every pass should be.
std::vector<std::vector<std::string>> alike(const std::vector<std::vector<std::string>> &passes)
{
    // Needs at least two passes, which run_scene has made sure of.
    const auto &model = passes[1];
    std::vector<std::vector<std::string>> out;
    for (const auto &pass : passes) {
        // Lengths are compared first, so that the loop below never reads past the end of the
        // model.
        bool same = pass.size() == model.size();
        for (size_t i = 0; same && i < pass.size(); ++i)
            same = same_shape(pass[i], model[i]);
        if (same)
            out.push_back(pass);
    }
    return out;
}

// Says how the old picture and the new differ, or nothing if they do not.
std::string picture_change(const std::string &path, const Image &picture)
{
    Image old;
    try {
        // A reference that cannot be read, absent or damaged, counts as new and so gets written.
        old = read_png(path);
    } catch (const std::exception &) {
        return "new";
    }
    // Pictures of different sizes are reported by the old size alone, as in "was 800x600", and
    // never reach the pixel comparison.
    if (old.width != picture.width || old.height != picture.height)
        return "was " + std::to_string(old.width) + "x" + std::to_string(old.height);
    const PictureDiff diff = compare_pictures(old, picture, colour_tolerance);
    // The empty string is what main takes as "unchanged".
    return diff.differing ? describe(diff, old, picture) : "";
}

// Writes the reference calls if the traced ones do not match them, and says
// what changed.
void update_calls(const std::string &name, const std::string &header,
                  const std::vector<std::vector<std::string>> &traced, bool *changed)
{
    const std::string path = reference_file(name);
    const std::vector<std::string> old = call_lines(read_file(path));
    bool match = true;
    // Every traced list has to match. The size check guards std::equal, which would run past the
    // end of a shorter list, and the reference's call is passed first because it is the side that
    // may hold a *.
    for (const auto &calls : traced)
        match = match && old.size() == calls.size() &&
                std::equal(old.begin(), old.end(), calls.begin(), call_matches);
    if (match) {
        std::printf("  %s: unchanged\n", path.c_str());
        return;
    }
    // All the traced lists go into one reference, so what varies between them can be told from
    // what stays.
    const std::vector<std::string> calls = generalise(traced);
    write_text(path, header, calls);
    std::printf("  %s: written\n%s", path.c_str(),
                unified_diff(old, path + " (before)", calls, path + " (now)").c_str());
    *changed = true;
}

} // namespace

int main(int argc, char **)
{
    if (argc != 1) {
        std::fprintf(stderr, "usage: scene-references\n");
        return 2;
    }
    try {
        adopt_orphans();
        const Run run = run_scene();
        std::printf("scene presented %ld frames on headless display %s and ended with status 0 "
                    "after Esc\n",
                    run.frames, run.display.c_str());
        // The steps below only ever set this, so one rewritten reference is enough for the closing
        // message.
        bool changed = false;
        std::filesystem::create_directories(reference_file(""));

        const Image &picture = run.grabs.back();
        const std::string picture_path = reference_file(picture_reference);
        if (std::string change = picture_change(picture_path, picture); change.empty()) {
            std::printf("  %s: unchanged\n", picture_path.c_str());
        } else {
            write_png(picture, picture_path);
            std::printf("  %s: written (%s)\n", picture_path.c_str(), change.c_str());
            changed = true;
        }
        // Stops short of the last grab, which is the picture itself: of three grabs, the first two
        // are compared. A difference only warns and leaves the exit status alone.
        for (size_t i = 0; i + 1 < run.grabs.size(); ++i) {
            const PictureDiff diff = compare_pictures(run.grabs[i], picture, colour_tolerance);
            if (diff.differing)
                std::printf("warning: the picture changes from frame to frame (grab %zu of %zu: "
                            "%s), so the picture test cannot hold it\n",
                            i + 1, run.grabs.size(), describe(diff, run.grabs[i], picture).c_str());
        }

        update_calls(fixed_state_reference, fixed_state_header, {run.calls.fixed}, &changed);
        const auto passes = alike(run.calls.passes);
        if (passes.size() < run.calls.passes.size())
            std::printf("warning: %zu of %zu passes differ in their calls from the second, so "
                        "the trace test cannot hold them\n",
                        run.calls.passes.size() - passes.size(), run.calls.passes.size());
        // Only passes shaped like the second get here, so the lists are all of one length.
        update_calls(pass_reference, pass_header, passes, &changed);
        update_calls(startup_reference, startup_header, {run.startup}, &changed);
        std::printf(changed ? "References updated.\n" : "References unchanged.\n");
        return 0;
    } catch (const Refusal &refusal) {
        // Refusal derives from std::runtime_error, so this handler must stand before the general
        // one. It is thrown only in run_scene, before any write, which is why the message can say
        // that nothing changed.
        std::fprintf(stderr, "update-references: %s; nothing changed\n", refusal.what());
        return 1;
    } catch (const std::exception &e) {
        // An error from a later step may come after some references were written, so this message
        // makes no such promise.
        std::fprintf(stderr, "update-references: %s\n", e.what());
        return 1;
    }
}
