// Runs scene on a headless X server of its own for a while once it presents
// frames, saves its picture as a PNG, ends it with Esc and says which colours
// the picture holds most.
//
//   scene-shot OUT.png [SECONDS]

#include "fixture/headless.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <thread>
#include <tuple>

using namespace headless;

// The few most common colours, with how many pixels have each.
static std::string colours(const Image &image)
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

int main(int argc, char **argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s OUT.png [SECONDS]\n", argv[0]);
        return 2;
    }
    const std::string out = argv[1];
    const double seconds = argc == 3 ? std::atof(argv[2]) : 2.0;
    try {
        adopt_orphans();
        Server server;
        Scene scene(server);
        scene.wait_for_frames(Ms(20000));
        std::this_thread::sleep_for(Ms(static_cast<long>(seconds * 1000)));
        Mode mode = server.mode();
        Image picture = server.grab(scene_width, scene_height);
        write_png(picture, out);
        auto status = end_with_esc(server, scene.process(), Ms(5000)).status;
        std::printf("screenshot: %s (%dx%d, taken in the %s mode on headless display %s)\n",
                    out.c_str(), picture.width, picture.height, to_string(mode).c_str(),
                    server.display_name().c_str());
        std::printf("%s\n", colours(picture).c_str());
        if (!status) {
            std::fprintf(stderr, "scene-shot: scene did not end within 5 s of Esc\n");
            return 1;
        }
        std::printf("scene %s after Esc\n", describe_status(*status).c_str());
        return *status == 0 ? 0 : 1;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "scene-shot: %s\n", e.what());
        return 1;
    }
}
