// Runs scene on a headless X server of its own under the fixed clock of the
// tests, saves the picture of frame FRAME (held on the screen as the tests
// hold their chosen frames) as a PNG, lets it run on for SECONDS, ends it
// with Esc, and says which colours the picture holds most, how many frames
// a second it presented and how it ended, as it happens. With --keys, the
// keys of a key script (fixture/keys.h) go down and up at their frames, up to
// FRAME, as the tests play them.
//
//   scene-shot OUT.png [--frame FRAME | --frame last-key | --chosen FILE]
//              [--seconds SECONDS] [--keys SCRIPT]
//
// FRAME is 1 by default; `last-key` is the frame of the script's last key;
// --chosen takes the first of the chosen frames in FILE (fixture/frames.h).
// Each is read, and refused in one line, before a server is started.

#include "fixture/gl_error.h"
#include "fixture/hold.h"
#include "fixture/inputs.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <tuple>

using namespace headless;

namespace
{

// The few most common colours, with how many pixels have each.
std::string colours(const Image &image)
{
    constexpr size_t shown = 5;
    std::map<std::tuple<int, int, int>, long> count;
    for (Rgb c : image.pixels)
        ++count[{c.r, c.g, c.b}];
    std::vector<std::pair<long, Rgb>> ranked;
    for (const auto &[c, n] : count)
        ranked.push_back({n, {std::get<0>(c), std::get<1>(c), std::get<2>(c)}});
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto &a, const auto &b) { return a.first > b.first; });
    std::string text = std::to_string(count.size()) +
                       (count.size() == 1 ? " colour:" : " colours; the most common:");
    for (size_t i = 0; i < ranked.size() && i < shown; ++i)
        text += " " + to_string(ranked[i].second) + " x" + std::to_string(ranked[i].first);
    return text;
}

// "ended by SIGSEGV in frame 300" or "exited with status 0 after frame 40";
// `when` says where the run had got to.
std::string ending(Scene &scene, int status, const std::string &when)
{
    const long presented = scene.frames();
    std::string how = WIFSIGNALED(status)
                          ? std::string("ended by SIG") + sigabbrev_np(WTERMSIG(status)) +
                                " in frame " + std::to_string(presented + 1)
                          : describe_status(status) + " after frame " + std::to_string(presented);
    std::string text = "scene " + how + ", " + when + scene.stderr_note();
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text + "\n";
}

int usage(const char *self)
{
    std::fprintf(stderr,
                 "usage: %s OUT.png [--frame FRAME | --frame last-key | --chosen FILE] "
                 "[--seconds SECONDS] [--keys SCRIPT]\n",
                 self);
    return 2;
}

// The frame of `--frame TEXT`.
long frame_option(const std::string &text)
{
    const long frame = frame_number(text);
    if (frame < 1)
        throw std::runtime_error("--frame " + quoted(text) + " is no frame number (1 or more)");
    if (frame > last_frame)
        throw std::runtime_error("--frame " + quoted(text) +
                                 " is past the last a run can reach: " + frame_bound());
    return frame;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2 || argc % 2 != 0)
        return usage(argv[0]);
    const std::string out = argv[1];
    double seconds = 2.0;
    std::string frame_text, chosen_path, keys_path;
    for (int i = 2; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--frame") == 0)
            frame_text = argv[i + 1];
        else if (std::strcmp(argv[i], "--chosen") == 0)
            chosen_path = argv[i + 1];
        else if (std::strcmp(argv[i], "--seconds") == 0 && std::atof(argv[i + 1]) > 0)
            seconds = std::atof(argv[i + 1]);
        else if (std::strcmp(argv[i], "--keys") == 0)
            keys_path = argv[i + 1];
        else
            return usage(argv[0]);
    }
    if (!frame_text.empty() && !chosen_path.empty())
        return usage(argv[0]);
    try {
        // Stopped by INT or TERM, it leaves none of its directories, as a
        // test leaves none.
        remove_temp_dirs_at_exit();
        adopt_orphans();
        KeyScript keys = keys_path.empty() ? KeyScript{} : read_key_script(keys_path);
        long frame = 1;
        if (frame_text == "last-key")
            frame = keys.empty() ? 1 : keys.back().frame;
        else if (!frame_text.empty())
            frame = frame_option(frame_text);
        else if (!chosen_path.empty())
            frame = parse_frame_numbers(read_input_file(chosen_path, "the chosen frames in"),
                                        chosen_path)
                        .front();
        adopt_orphans();
        // Keys after the screenshot cannot change it.
        keys.erase(std::remove_if(keys.begin(), keys.end(),
                                  [&](const KeyEvent &event) { return event.frame > frame; }),
                   keys.end());
        Server server;
        FrameHold hold(server.dir(), {frame}, keys);
        Scene::Options options{{}, hold.env()};
        // The mode the program sets now, accepted or not.
        options.mode_of_its_own = true;
        Scene scene(server, options);
        const std::string frame_name = "frame " + std::to_string(frame);
        Image picture;
        Mode mode{0, 0};
        try {
            scene.wait_for_frames(Ms(20000));
            for (;;) {
                const FrameHold::Stop stop = hold.next(scene, Ms(20000));
                if (!stop.for_keys)
                    break;
                hold.put_keys(server, scene, stop.frame);
            }
            mode = server.mode();
            picture = server.grab(scene_mode().width, scene_mode().height);
        } catch (const std::exception &e) {
            if (auto status = scene.process().wait_for(Ms(1000))) {
                std::fprintf(
                    stderr, "scene-shot: %s",
                    ending(scene, *status, "before the screenshot of " + frame_name).c_str());
                return 1;
            }
            throw;
        }
        write_png(picture, out);
        std::printf("screenshot: %s (%dx%d, %s, taken in the %s mode on headless display %s)\n",
                    out.c_str(), picture.width, picture.height, frame_name.c_str(),
                    to_string(mode).c_str(), server.display_name().c_str());
        std::printf("%s\n", colours(picture).c_str());
        if (!keys.empty())
            std::printf("with the %zu key changes of %s up to %s played at their frames\n",
                        keys.size(), keys_path.c_str(), frame_name.c_str());
        std::fflush(stdout);
        hold.release();
        const auto released = Clock::now();
        auto ended = scene.process().wait_for(Ms(static_cast<long>(seconds * 1000)));
        const long frames = scene.frames();
        const double ran = std::chrono::duration<double>(Clock::now() - released).count();
        std::printf("%.0f frames per second (%ld frames in %.1f s)\n", (frames - frame) / ran,
                    frames - frame, ran);
        std::fflush(stdout);
        if (ended) {
            std::fprintf(stderr, "scene-shot: %s",
                         ending(scene, *ended, "after the screenshot").c_str());
            return 1;
        }
        auto status = end_with_esc(server, scene.process(), Ms(5000)).status;
        if (!status) {
            std::fprintf(stderr, "scene-shot: scene did not end within 5 s of Esc\n");
            return 1;
        }
        if (std::string error = first_gl_error(scene); !error.empty())
            std::printf("scene raised %s\n", error.c_str());
        if (*status != 0) {
            std::fprintf(stderr, "scene-shot: %s", ending(scene, *status, "after Esc").c_str());
            return 1;
        }
        std::printf("scene %s after Esc\n", describe_status(*status).c_str());
        return 0;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "scene-shot: %s\n", e.what());
        return 1;
    }
}
