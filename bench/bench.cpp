// Runs scene side by side with a bare GLX window, SDL2 and GLFW on one
// headless X server, in a shuffled order each round, and reports each
// figure (frames per second, time from exec to the first presented frame,
// Esc-to-exit latency and peak memory) as the median of its per-round ratios
// to the bare window's, beside the bare window's own: a table on stdout,
// results.md (its table section only) and a bar chart, results.png, in the
// build's bench directory unless --out names another (scripts/bench --record
// gives the committed bench/). The load of the machine over the rounds and
// the GL settings are recorded with them: llvmpipe's threads are fixed
// (LP_NUM_THREADS, 4 unless set), since under load its frame rate follows
// them. Each run lasts its seconds and a random part of 50 ms more, so that
// Esc lands at any moment of a program's own timer. On weston's or mutter's
// XWayland the section and the chart are that server's own
// (results-weston.png, ...). With --wine it measures scene.exe beside a bare
// WGL window under Wine instead, with results of their own (results-wine.png).
//
//   scene-bench [--rounds N] [--seconds S] [--out DIR] [--server xorg|weston|mutter]
//               [--seed N] [--wine]

#include "fixture/frame_count.h"
#include "fixture/headless.h"
#include "fixture/wine.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

using namespace headless;

namespace
{

struct Program {
    std::string name;
    std::string path;
    bool windows = false; // run under Wine
};

struct Sample {
    double fps, first_frame_ms, esc_ms, rss_mb;
};
// The Esc to exit of a run that never saw Esc.
constexpr double unseen = -1;

std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// What --server names a server by: its name in lower case ("xorg").
std::string option(Server::Kind kind)
{
    std::string name = to_string(kind);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return name;
}

// One run: start it, wait for its first frame, let it present for `seconds`,
// end it with Esc.
Sample run_once(Server &server, const Wine *wine, const Program &program, double seconds,
                std::string *stdout_text)
{
    const std::string log = server.dir().file("swaps.log");
    const std::string out = server.dir().file("program.out");
    const std::string err = server.dir().file("program.err");
    std::remove(log.c_str());
    // A program that ended with the focus at None would keep the next from
    // seeing Esc.
    server.reset_focus();

    std::vector<std::string> argv = {program.path}, env = server.client_env();
    if (program.windows) {
        argv = wine->command(program.path, {});
        env = with(env, wine->env());
    }
    long exec_ns = frame_count::now_ns();
    Process process({argv,
                     environment(with(env, {std::string("LD_PRELOAD=") + BENCH_SWAPCOUNT,
                                            std::string(frame_count::variable) + "=" + log})),
                     out, err});
    auto deadline = Clock::now() + Ms(20000);
    while (frames_counted(log) == 0) {
        if (auto status = process.wait_for(Ms(1)))
            throw std::runtime_error(program.name + " " + describe_status(*status) +
                                     " before its first frame; stderr: " + read_file(err));
        if (Clock::now() > deadline)
            throw std::runtime_error(program.name + " presented no frame within 20 s");
    }
    std::this_thread::sleep_for(Ms(static_cast<long>(seconds * 1000)));

    // Where the compositor has the say over the X keyboard focus, a program
    // that does not grab the keyboard may never see Esc, and is ended with
    // SIGTERM instead, its Esc to exit left out.
    const bool focus_by_compositor = server.description().focus_by_compositor;
    auto [status, esc_took, ended_before] =
        end_with_esc(server, process, Ms(focus_by_compositor ? 2000 : 5000));
    const bool esc_seen = status.has_value();
    if (!status && focus_by_compositor) {
        process.signal(SIGTERM);
        status = process.wait_for(Ms(5000));
    }
    if (!status)
        throw std::runtime_error(program.name + " did not end within 5 s of Esc");
    // SIGTERM kills, unless a library takes it as a request to quit (SDL2).
    const bool ended_well = (WIFEXITED(*status) && WEXITSTATUS(*status) == 0) ||
                            (!esc_seen && WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM);
    if (!ended_well)
        throw std::runtime_error(program.name + " " + describe_status(*status) +
                                 "; stderr: " + read_file(err));

    const frame_count::Count count = frame_count::parse(read_file(log).c_str());
    const long swaps = count.swaps, first_ns = count.first_ns, last_ns = count.last_ns;
    // A count of zero or one would mean the swap went past the wrapper.
    if (swaps < 2 || last_ns <= first_ns)
        throw std::runtime_error(program.name + ": the swap counter saw " + std::to_string(swaps) +
                                 " frames; its count is not real");
    if (stdout_text)
        *stdout_text = read_file(out);
    return {(swaps - 1) / ((last_ns - first_ns) / 1e9), (first_ns - exec_ns) / 1e6,
            esc_seen ? std::chrono::duration<double, std::milli>(esc_took).count() : unseen,
            process.usage().ru_maxrss / 1024.0};
}

// Of the values that are not `unseen`; `unseen` if all are.
double median(std::vector<double> v)
{
    v.erase(std::remove(v.begin(), v.end(), unseen), v.end());
    if (v.empty())
        return unseen;
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::vector<double> column(const std::vector<Sample> &samples, double Sample::*field)
{
    std::vector<double> v;
    for (const Sample &s : samples)
        v.push_back(s.*field);
    return v;
}

std::string format(const char *pattern, double a, double b = 0, double c = 0)
{
    char text[128];
    std::snprintf(text, sizeof text, pattern, a, b, c);
    return text;
}

// "median (min-max)" of the rounds' figures that were seen, each printed as
// `number` says, then `unit`.
std::string spread(std::vector<double> v, const std::string &number, const std::string &unit = "")
{
    v.erase(std::remove(v.begin(), v.end(), unseen), v.end());
    if (v.empty())
        return "not seen";
    return format((number + " (" + number + "-" + number + ")").c_str(), median(v),
                  *std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end())) +
           unit;
}

// The same for figures that a run may not have seen (Esc under XWayland),
// saying in how many rounds they were.
std::string seen_cell(const std::vector<double> &values, const std::string &number,
                      const std::string &unit = "")
{
    size_t seen = values.size() - std::count(values.begin(), values.end(), unseen);
    std::string cell = spread(values, number, unit);
    if (seen > 0 && seen < values.size())
        cell += " (seen in " + std::to_string(seen) + " of " + std::to_string(values.size()) + ")";
    return cell;
}

// The one-minute load average, as /proc/loadavg has it.
double load_now()
{
    return std::atof(read_file("/proc/loadavg").c_str());
}

// The settings of the environment that change what Mesa does, as the
// programs get them.
std::string gl_settings()
{
    static const char *const names[] = {"LP_NUM_THREADS",
                                        "GALLIUM_DRIVER",
                                        "LIBGL_ALWAYS_SOFTWARE",
                                        "MESA_LOADER_DRIVER_OVERRIDE",
                                        "MESA_GL_VERSION_OVERRIDE",
                                        "MESA_NO_ERROR",
                                        "vblank_mode",
                                        "MESA_DEBUG"};
    std::string out;
    for (const char *name : names)
        if (const char *value = std::getenv(name))
            out += (out.empty() ? "" : " ") + std::string(name) + "=" + value;
    return out;
}

// The ratio of each round's figure to the bare window's in that round, where
// both were seen.
std::vector<double> ratios(const std::vector<Sample> &samples, const std::vector<Sample> &bare,
                           double Sample::*field)
{
    std::vector<double> out;
    for (size_t r = 0; r < samples.size(); ++r)
        out.push_back(samples[r].*field == unseen || bare[r].*field == unseen || bare[r].*field == 0
                          ? unseen
                          : samples[r].*field / bare[r].*field);
    return out;
}

std::string cpu_model()
{
    std::istringstream in(read_file("/proc/cpuinfo"));
    for (std::string line; std::getline(in, line);)
        if (line.rfind("model name", 0) == 0)
            return line.substr(line.find(':') + 2);
    return "unknown CPU";
}

std::string first_line(const std::string &text)
{
    return text.substr(0, text.find('\n'));
}

// Swaps the part of `path` between the markers named `name` for `section`;
// with no such markers, adds them with the section at the end, or writes the
// file anew. What a person wrote around it stays.
void write_section(const std::string &path, const std::string &name, const std::string &section)
{
    const std::string begin = "<!-- " + name + ": written by scene-bench -->\n";
    const std::string end = "<!-- end of " + name + " -->\n";
    std::string text = read_file(path);
    size_t b = text.find(begin), e = text.find(end);
    if (b != std::string::npos && e != std::string::npos && e > b)
        text = text.substr(0, b + begin.size()) + section + text.substr(e);
    else if (text.empty())
        text = "# Benchmark\n\n" + begin + section + end;
    else
        text += "\n" + begin + section + end;
    std::ofstream(path) << text;
}

} // namespace

int main(int argc, char **argv)
{
    int rounds = 5;
    double seconds = 3;
    std::string out_dir = BENCH_OUT_DIR;
    Server::Kind server_kind = scene_servers[0];
    std::random_device entropy;
    unsigned long seed = entropy();
    bool under_wine = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        const Server::Kind *named = nullptr;
        if (arg == "--server" && i + 1 < argc)
            for (const Server::Kind &kind : scene_servers)
                if (argv[i + 1] == option(kind))
                    named = &kind;
        if (arg == "--rounds" && i + 1 < argc)
            rounds = std::atoi(argv[++i]);
        else if (arg == "--seconds" && i + 1 < argc)
            seconds = std::atof(argv[++i]);
        else if (arg == "--out" && i + 1 < argc)
            out_dir = argv[++i];
        else if (arg == "--seed" && i + 1 < argc)
            seed = std::strtoul(argv[++i], nullptr, 10);
        else if (arg == "--wine")
            under_wine = true;
        else if (named) {
            server_kind = *named;
            ++i;
        } else {
            std::fprintf(stderr,
                         "usage: %s [--rounds N] [--seconds S] [--out DIR] "
                         "[--server xorg|weston|mutter] [--seed N] [--wine]\n",
                         argv[0]);
            return 2;
        }
    }
    if (rounds < 1 || seconds <= 0) {
        std::fprintf(stderr, "scene-bench: --rounds must be at least 1 and --seconds above 0\n");
        return 2;
    }

    // Under Wine, scene.exe beside its own bare window, a WGL one.
    std::vector<Program> programs;
    if (under_wine) {
        programs.push_back({"bare WGL", BENCH_BARE_WGL, true});
        programs.push_back({"scene.exe", windows_scene_binary(), true});
    } else {
        programs.push_back({"bare GLX", BENCH_BARE_GLX});
        programs.push_back({"SDL2", BENCH_SDL2_PEER});
        programs.push_back({"GLFW", BENCH_GLFW_PEER});
        programs.push_back({"scene (Allegro 4 + AllegroGL)", scene_binary()});
    }
    for (const Program &program : programs)
        if (!std::filesystem::exists(program.path)) {
            std::fprintf(stderr, "scene-bench: %s is not built: %s is missing%s\n",
                         program.name.c_str(), program.path.c_str(),
                         program.windows ? " (scripts/bench --wine builds it)" : "");
            return 1;
        }
    // Under load llvmpipe's frame rate follows its thread count: a fixed one
    // makes rounds and days comparable.
    setenv("LP_NUM_THREADS", "4", 0);
    try {
        adopt_orphans();
        Server server(server_kind);
        std::unique_ptr<Wine> wine;
        if (under_wine)
            wine = std::make_unique<Wine>(server.dir());
        std::mt19937 random(static_cast<std::mt19937::result_type>(seed));
        std::uniform_real_distribution<double> later(0, 0.05);
        std::vector<std::vector<Sample>> samples(programs.size());
        std::vector<double> loads;
        std::string renderer;
        std::vector<size_t> order(programs.size());
        for (size_t p = 0; p < order.size(); ++p)
            order[p] = p;
        for (int round = 1; round <= rounds; ++round) {
            std::shuffle(order.begin(), order.end(), random);
            loads.push_back(load_now());
            std::printf("round %d of %d (load %.1f):", round, rounds, loads.back());
            for (size_t p : order) {
                Sample s = run_once(server, wine.get(), programs[p], seconds + later(random),
                                    p == 0 ? &renderer : nullptr);
                samples[p].push_back(s);
                std::printf("  %s %.0f/s", programs[p].name.c_str(), s.fps);
                std::fflush(stdout);
            }
            std::printf("\n");
        }
        loads.push_back(load_now());

        // The bare window's own figures, then every program's as ratios to
        // them, round by round.
        const std::vector<Sample> &bare = samples[0];
        std::string table = "| program | frames/s | first frame | Esc to exit | peak RSS |\n"
                            "|---|---|---|---|---|\n";
        table += "| " + programs[0].name + " | " + spread(column(bare, &Sample::fps), "%.0f") +
                 " | " + spread(column(bare, &Sample::first_frame_ms), "%.0f", " ms") + " | " +
                 seen_cell(column(bare, &Sample::esc_ms), "%.1f", " ms") + " | " +
                 spread(column(bare, &Sample::rss_mb), "%.0f", " MB") + " |\n";
        std::string data;
        for (size_t p = 0; p < programs.size(); ++p) {
            const auto fps = ratios(samples[p], bare, &Sample::fps);
            if (p > 0)
                table += "| " + programs[p].name + ", × " + programs[0].name + " | " +
                         spread(fps, "%.2f") + " | " +
                         spread(ratios(samples[p], bare, &Sample::first_frame_ms), "%.2f") + " | " +
                         seen_cell(ratios(samples[p], bare, &Sample::esc_ms), "%.2f") + " | " +
                         spread(ratios(samples[p], bare, &Sample::rss_mb), "%.2f") + " |\n";
            data += "\"" + programs[p].name + "\" " +
                    format("%f %f %f", median(fps), *std::min_element(fps.begin(), fps.end()),
                           *std::max_element(fps.begin(), fps.end())) +
                    "\n";
        }
        char date[32];
        std::time_t t = std::time(nullptr);
        std::strftime(date, sizeof date, "%Y-%m-%d", std::gmtime(&t));
        const std::string machine =
            cpu_model() + ", " + std::to_string(std::thread::hardware_concurrency()) + " cores; " +
            first_line(renderer) + " on " + server.description().what;
        const std::string setup =
            std::to_string(rounds) + " rounds of " + format("%g", seconds) +
            " s and a random part of 50 ms each, the programs in a shuffled order each round "
            "(--seed " +
            std::to_string(seed) + "); load " +
            format("%.1f-%.1f", *std::min_element(loads.begin(), loads.end()),
                   *std::max_element(loads.begin(), loads.end())) +
            "; " + gl_settings() +
            "; the bare window's figures, then each program's as the median of its per-round "
            "ratios to them, each with its range (lowest-highest)";
        std::printf("\n%s\n%s; %s\n", table.c_str(), machine.c_str(), setup.c_str());

        std::filesystem::create_directories(out_dir);
        // The first server's results keep their first names; the others',
        // and those under Wine, are named by them.
        const bool first = server_kind == scene_servers[0] && !under_wine;
        const std::string kind = under_wine ? "wine" : option(server_kind);
        const std::string chart = first ? "results.png" : "results-" + kind + ".png";
        write_section(out_dir + "/results.md",
                      first ? std::string("results") : "results on " + kind,
                      "Measured " + std::string(date) + " on " + machine + "; " + setup + ".\n\n" +
                          table + "\n" + "![frames per second](" + chart + ")\n\n");
        std::ofstream(server.dir().file("fps.dat")) << data;
        std::ofstream(server.dir().file("chart.gp"))
            << "set terminal pngcairo size 1000,520 font 'sans,10'\n"
            << "set output '" << out_dir << "/" << chart << "'\n"
            << "set title \"frames/s at 640x480 as a ratio to " << programs[0].name
            << "'s, median and min-max of " << rounds << " rounds\\n"
            << machine << "\"\n"
            << "set style data histograms\n"
            << "set style histogram errorbars gap 2 lw 1\n"
            << "set style fill solid 0.7 border -1\n"
            << "set ylabel 'frames/s, ratio to " << programs[0].name
            << "'\nset yrange [0:*]\nset grid ytics\n"
            << "unset key\n"
            << "plot '" << server.dir().file("fps.dat")
            << "' using 2:3:4:xtic(1) lc rgb '#008000'\n";
        Process gnuplot({{"gnuplot", server.dir().file("chart.gp")},
                         environment(),
                         "/dev/null",
                         server.dir().file("gnuplot.err")});
        auto status = gnuplot.wait_for(Ms(30000));
        if (!status || *status != 0)
            throw std::runtime_error("gnuplot failed: " +
                                     read_file(server.dir().file("gnuplot.err")));
        std::printf("wrote %s/results.md and %s/%s\n", out_dir.c_str(), out_dir.c_str(),
                    chart.c_str());
        return 0;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "scene-bench: %s\n", e.what());
        return 1;
    }
}
