// scene.exe, the Windows build, under Wine on the headless server: what the
// executable is made of, what it shows, how it ends and how it fails, held as
// scene is. Under Wine the mode is switched through RandR, so it is read there
// too.

#include "fixture/frames.h"
#include "fixture/reference.h"
#include "project_copy.h"
#include "scene_test.h"
#include "startup_failures.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <sys/wait.h>
#include <thread>

using namespace headless;

namespace
{

// Launch to the first frame takes about 2 s; a first run on a fresh prefix,
// or two cores shared by several tests, take longer.
constexpr Ms first_frame_limit(60000);
// Every run under Wine gets a limit: AllegroGL's Windows code waits without
// one for its window to come to the foreground.
constexpr Ms failure_limit(60000);

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// What MinGW's objdump prints of `exe` (scene.exe unless told) with `flag`;
// fails the test if it cannot read it.
void objdump(const char *flag, std::string *out, const std::string &exe = windows_scene_binary())
{
    TempDir dir;
    Process objdump(
        {{SCENE_MINGW_OBJDUMP, flag, exe}, environment(), dir.file("out"), dir.file("err")});
    auto status = objdump.wait_for(Ms(20000));
    ASSERT_TRUE(exited_with(status, 0))
        << "objdump could not read " << exe << ": " << read_file(dir.file("err"));
    *out = read_file(dir.file("out"));
}

// The subsystem and the imported DLLs (lower-cased) of `exe`, from its headers.
void read_headers(const std::string &exe, std::string *subsystem, std::vector<std::string> *dlls)
{
    std::string headers;
    ASSERT_NO_FATAL_FAILURE(objdump("-p", &headers, exe));
    std::istringstream out(headers);
    for (std::string line; std::getline(out, line);) {
        std::istringstream fields(line);
        std::string first, second;
        fields >> first >> second;
        if (first == "Subsystem")
            *subsystem = second;
        else if (first == "DLL" && second == "Name:") {
            std::string name;
            fields >> name;
            dlls->push_back(lower(name));
        }
    }
    ASSERT_FALSE(dlls->empty()) << "no imports read from objdump's output for " << exe;
}

// Fails the test for each DLL that `exe` imports and Windows does not bring:
// what Allegro, AllegroGL and the C runtime call on, and nothing of MinGW's.
void expect_only_windows_own_dlls(const std::string &exe, const std::vector<std::string> &dlls)
{
    const std::set<std::string> windows_own = {
        "kernel32.dll", "user32.dll", "gdi32.dll",  "comdlg32.dll", "ole32.dll", "dinput.dll",
        "ddraw.dll",    "winmm.dll",  "dsound.dll", "opengl32.dll", "glu32.dll", "msvcrt.dll"};
    for (const auto &dll : dlls)
        EXPECT_TRUE(windows_own.count(dll))
            << exe << " imports " << dll << ", which Windows does not bring";
}

// The files under `dir`, by their paths in it, each with what it holds;
// none if there is no such directory.
std::map<std::string, std::string> tree_of(const std::filesystem::path &dir)
{
    std::map<std::string, std::string> files;
    if (!std::filesystem::is_directory(dir))
        return files;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(dir))
        if (entry.is_regular_file())
            files[entry.path().lexically_relative(dir).string()] = read_file(entry.path());
    return files;
}

} // namespace

// The release, as the tests unpack it from its zip: a folder with the
// stripped scene.exe, which the other tests under Wine run, the text on how
// to run it, scene's licence and the notices of what is linked into it, each
// text in Windows' line endings, and the program's own files in data/; and
// the zip's SHA-256 beside it.
TEST(WindowsRelease, HoldsTheStrippedSceneExeHowToRunItAndTheLicences)
{
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(windows_scene_binary()).parent_path();
    std::set<std::string> files;
    const auto released = tree_of(folder / "data"), project = tree_of(SCENE_DATA_DIR);
    std::string differing;
    for (const auto &[name, bytes] : project)
        if (!released.count(name))
            differing += " " + name + " (missing)";
        else if (released.at(name) != bytes)
            differing += " " + name + " (other bytes)";
    for (const auto &[name, bytes] : released)
        if (!project.count(name))
            differing += " " + name + " (not in the project's)";
    EXPECT_EQ(differing, "") << "expected the release's data/ to hold the files of "
                             << SCENE_DATA_DIR << ", byte for byte";
    for (const auto &entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file() &&
            fs::relative(entry.path(), folder).begin()->string() != "data")
            files.insert(fs::relative(entry.path(), folder).generic_string());
    EXPECT_EQ(files, (std::set<std::string>{"README.txt", "LICENSE.txt", "scene.exe",
                                            "licences/Allegro.txt", "licences/AllegroGL.txt",
                                            "licences/MinGW-w64.txt", "licences/GCC-runtime.txt"}))
        << "expected the release folder " << folder
        << " to hold scene.exe, README.txt, LICENSE.txt and the notices of Allegro, AllegroGL, "
           "the MinGW-w64 runtime and GCC's runtime, beside data/";
    const std::string readme = read_file(folder / "README.txt");
    EXPECT_NE(readme.find("scene.exe"), std::string::npos)
        << "expected README.txt to say how to run scene.exe";
    EXPECT_NE(readme.find(std::string("scene ") + SCENE_VERSION + " "), std::string::npos)
        << "expected README.txt to name the version, " << SCENE_VERSION
        << "; it begins: " << readme.substr(0, 80);
    for (const auto &file : files) {
        if (file == "scene.exe")
            continue;
        const std::string text = read_file(folder / file);
        EXPECT_FALSE(text.empty()) << file << " is empty";
        for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1))
            if (at == 0 || text[at - 1] != '\r') {
                ADD_FAILURE() << "expected Windows' line endings in " << file
                              << "; a line ends in LF alone at byte " << at;
                break;
            }
    }

    TempDir dir;
    Process sum({{"sha256sum", SCENE_WINDOWS_ZIP}, environment(), dir.file("out")});
    auto status = sum.wait_for(Ms(20000));
    ASSERT_TRUE(exited_with(status, 0)) << "sha256sum could not read " << SCENE_WINDOWS_ZIP;
    const std::string zip_sum = read_file(dir.file("out")).substr(0, 64);
    const std::string beside = read_file(std::string(SCENE_WINDOWS_ZIP) + ".sha256");
    EXPECT_EQ(beside.substr(0, 64), zip_sum)
        << "expected " << SCENE_WINDOWS_ZIP << ".sha256 to give the zip's SHA-256";

    std::string symbols;
    ASSERT_NO_FATAL_FAILURE(objdump("-t", &symbols));
    EXPECT_NE(symbols.find("no symbols"), std::string::npos)
        << "expected a stripped scene.exe; objdump -t lists symbols:\n"
        << symbols.substr(0, 400);
}

// What Explorer shows of scene.exe and how Windows starts it: its icon, its
// version information and a manifest that makes it DPI-aware, so that the
// display's scaling does not stretch the 640x480 mode.
TEST(WindowsBuild, CarriesItsIconVersionAndADpiAwareManifest)
{
    std::string headers;
    ASSERT_NO_FATAL_FAILURE(objdump("-p", &headers));
    // The resource types, from the top of the resource directory.
    std::set<unsigned long> types;
    const std::regex type_entry("^[0-9a-f]+   Entry: ID: 0x([0-9a-f]+),");
    std::istringstream lines(headers);
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        if (std::regex_search(line, match, type_entry))
            types.insert(std::stoul(match[1], nullptr, 16));
    }
    constexpr unsigned long group_icon = 14, version = 16, manifest = 24;
    for (unsigned long type : {group_icon, version, manifest})
        EXPECT_TRUE(types.count(type)) << "expected a resource of type " << type
                                       << " (14 icon, 16 version, 24 manifest) in scene.exe";

    const std::string exe = read_file(windows_scene_binary());
    // Version strings are UTF-16 in the resource.
    auto utf16 = [](const std::string &text) {
        std::string wide;
        for (char c : text)
            wide += std::string{c, '\0'};
        return wide;
    };
    // The key, then its terminating and aligning zeros, then the value.
    size_t value = exe.find(utf16("FileVersion"));
    if (value != std::string::npos)
        value = exe.find_first_not_of('\0', value + utf16("FileVersion").size());
    EXPECT_TRUE(value != std::string::npos &&
                exe.compare(value, utf16(SCENE_VERSION).size(), utf16(SCENE_VERSION)) == 0)
        << "expected the FileVersion " << SCENE_VERSION << " in scene.exe's version information";
    EXPECT_NE(exe.find(">true</dpiAware>"), std::string::npos)
        << "expected a manifest declaring scene.exe DPI-aware";
    EXPECT_NE(exe.find(">PerMonitorV2, PerMonitor</dpiAwareness>"), std::string::npos)
        << "expected a manifest declaring scene.exe DPI-aware per monitor";
}

TEST(WindowsBuild, IsOneConsoleExecutableNeedingOnlyWindowsOwnDlls)
{
    std::string subsystem;
    std::vector<std::string> dlls;
    ASSERT_NO_FATAL_FAILURE(read_headers(windows_scene_binary(), &subsystem, &dlls));
    // 3 is IMAGE_SUBSYSTEM_WINDOWS_CUI: it runs in, or opens, a console.
    EXPECT_EQ(subsystem, "00000003") << "expected the console subsystem";
    expect_only_windows_own_dlls(windows_scene_binary(), dlls);
}

// Built on Windows itself there is no toolchain file of ours, so the
// project's CMake file must link the compiler's runtime in. A grown scene that
// calls on that runtime (the turning cube of docs/growing.md reads
// std::chrono), built with the toolchain file, which leaves the runtime to the
// CMake file, imports no DLL of MinGW's. It is grown from the skeleton of
// tests/skeleton/, whatever the user's program has become.
TEST(WindowsBuild, AGrownSceneNeedsNoDllOfTheCompilersRuntime)
{
    namespace fs = std::filesystem;
    TempDir dir;
    const fs::path project = SCENE_SOURCE_DIR, build = dir.file("build");

    // The cube's drawing, from its translation to glPopMatrix(), as the page
    // has it.
    const std::string growing = read_file(project / "docs" / "growing.md");
    const std::string place = "glTranslatef(object_x, 0.0f, object_z);\n";
    const size_t section = growing.find("\n## A scene that moves\n");
    const size_t from = growing.find(place, growing.find("```cpp\n", section));
    const size_t to = growing.find("    glPopMatrix();\n", from);
    ASSERT_TRUE(section != std::string::npos && from != std::string::npos &&
                to != std::string::npos)
        << "expected the turning cube in docs/growing.md, under 'A scene that moves', from the "
           "object's translation to glPopMatrix()";
    const std::string cube = growing.substr(from + place.size(), to - from - place.size());

    const fs::path skeleton = project / "tests" / "skeleton" / "src" / "main.cpp";
    std::string main = read_file(skeleton);
    const size_t at = main.find(place);
    ASSERT_NE(at, std::string::npos) << "no place for the object's drawing in " << skeleton;
    main.insert(at + place.size(), cube);
    // The user's program is src/ alone: the skeleton's in its place.
    const fs::path source =
        project_copy::with_sources(dir, {{"main.cpp", "#include <chrono>\n" + main}});

    ASSERT_NO_FATAL_FAILURE(run_tool(
        {SCENE_CMAKE, "-S", source, "-B", build,
         "-DCMAKE_TOOLCHAIN_FILE=" + (source / "cmake" / "mingw-w64-x86_64.cmake").string(),
         std::string("-DCMAKE_FIND_ROOT_PATH=") + SCENE_WINDOWS_ALLEGRO_PREFIX,
         "-DSCENE_HEADLESS=OFF", "-DBUILD_TESTING=OFF", "-DSCENE_BENCH=OFF"}));
    ASSERT_NO_FATAL_FAILURE(run_tool({SCENE_CMAKE, "--build", build, "--target", "scene"}));
    std::string subsystem;
    std::vector<std::string> dlls;
    ASSERT_NO_FATAL_FAILURE(read_headers(build / "scene.exe", &subsystem, &dlls));
    expect_only_windows_own_dlls(build / "scene.exe", dlls);
}

// SceneTest with scene.exe under a Wine of the test's own in place of scene.
class WineTest : public SceneTest
{
  protected:
    Wine wine{server.dir()};

    // start() for scene.exe, with `env` added to its environment; records
    // the time to its first frame as `property`.
    std::unique_ptr<Scene> start_exe(const std::vector<std::string> &args = {},
                                     const std::string &property = "launch_to_frame_ms",
                                     const std::vector<std::string> &env = {})
    {
        Scene::Options options;
        options.args = args;
        options.env = env;
        options.wine = &wine;
        auto launched = Clock::now();
        auto scene = start(options, first_frame_limit);
        RecordProperty(
            property,
            std::to_string(std::chrono::duration_cast<Ms>(Clock::now() - launched).count()));
        return scene;
    }
};

struct Arguments {
    const char *name;
    std::vector<std::string> args;
};

void PrintTo(const Arguments &arguments, std::ostream *out)
{
    *out << arguments.name;
}

class WineRuns : public WineTest, public ::testing::WithParamInterface<Arguments>
{
};

// A few runs on one server: each shows the chosen frames' reference pictures
// in its mode with the keys of tests/reference/input.txt played at their
// frames (it is scene's own program, drawn by the same Mesa), ends with
// status 0 on Esc, gives the desktop back and prints nothing.
TEST_P(WineRuns, ShowTheReferencePictureIn640x480UntilEscThenGiveTheDesktopBack)
{
    constexpr int runs = 3;
    // Measured: scene.exe's mouse, Allegro's DirectInput one under Wine, sees
    // none of the pointer's moves and buttons that XTest makes, however long
    // it is given; its pictures would be those of a pointer at rest. The keys
    // alone are played then.
    KeyScript keys = reference_keys();
    const auto pointer =
        std::remove_if(keys.begin(), keys.end(), [](const KeyEvent &e) { return e.is_pointer(); });
    const bool moves_pointer = pointer != keys.end();
    keys.erase(pointer, keys.end());
    ASSERT_TRUE(server.mode() == desktop_mode) << "expected the desktop in 1024x768 at first";
    std::vector<std::vector<FramePicture>> grabs; // a run each
    for (int run = 1; run <= runs; ++run) {
        const std::string n = std::to_string(run);
        SCOPED_TRACE("run " + n);
        TempDir hold_dir;
        FrameHold hold(hold_dir, chosen_frames(), keys);
        auto scene = start_exe(GetParam().args, "launch_to_frame_ms_run" + n, hold.env());
        expect_mode(server, scene_mode(), "while scene.exe runs");
        const long frames = scene->frames();
        grabs.push_back(grab_held_frames(server, *scene, hold));
        EXPECT_GT(scene->frames(), frames) << "expected scene.exe still presenting frames";
        RecordProperty("esc_to_exit_ms_run" + n,
                       std::to_string(end_with_esc(server, *scene).count()));
        expect_mode(server, desktop_mode, "after Esc");
        EXPECT_EQ(scene->own_out(), "") << "expected nothing of scene.exe's own on stdout";
        EXPECT_EQ(scene->own_err(), "") << "expected nothing of scene.exe's own on stderr";
        if (HasFailure())
            return;
    }
    if (moves_pointer)
        GTEST_SKIP() << reference_file(keys_reference)
                     << " moves the pointer or presses its buttons, which do not reach scene.exe "
                        "under Wine: its runs, Esc and desktop are held, its pictures on Linux "
                        "alone";
    const std::string not_for_wine = reference_file(not_for_wine_reference);
    if (std::filesystem::exists(not_for_wine))
        GTEST_SKIP() << not_for_wine
                     << " says the pictures are not for Wine: " << read_file(not_for_wine);
    // Every clock scene.exe can read is fixed, as on Linux: a frame that still
    // differs between runs comes from something else that varies.
    for (size_t i = 0; i < grabs.front().size(); ++i)
        for (const auto &run : grabs)
            if (compare_pictures(grabs.front()[i].picture, run[i].picture, colour_tolerance)
                    .differing > 0)
                FAIL() << "frame " << grabs.front()[i].frame
                       << " differs between runs of scene.exe, under a fixed clock that every "
                          "clock it can read follows: it depends on something else that varies "
                          "from run to run (random numbers from the system, files, the process "
                          "id); make it the same on every run, or say in "
                       << not_for_wine << " why its pictures are not for Wine";
    const std::string mismatch = frame_pictures_mismatch(grabs.front(), this_test());
    if (!mismatch.empty())
        ADD_FAILURE() << mismatch;
}

INSTANTIATE_TEST_SUITE_P(, WineRuns,
                         ::testing::Values(Arguments{"NoArguments", {}},
                                           Arguments{"JunkArguments",
                                                     {"--help", "-fullscreen", "", "1024", "x y",
                                                      "\xc3\xa9t\xc3\xa9", std::string(300, 'a')}}),
                         [](const auto &info) { return std::string(info.param.name); });

// Wine makes SIGINT the console's Ctrl-C by starting a thread from its signal
// handler, and starting a thread allocates: a signal taken by the thread that
// holds the C library's allocator, as a heavy frame's drawing does much of the
// time, leaves the handler waiting for it for ever (docs/windows.md). So the
// signal goes while scene.exe waits at a frame, and the frame goes on once a
// thread of it has taken the signal: Wine's part is then done, and what is
// tested is scene.exe's.
TEST_F(WineTest, CtrlCEndsTheLoopAndGivesTheDesktopBack)
{
    constexpr long held_frame = 2;
    FrameHold hold(server.dir(), {held_frame});
    auto scene = start_exe({}, "launch_to_frame_ms", hold.env());
    hold.wait(*scene, Ms(20000));
    scene->process().signal(SIGINT);
    EXPECT_TRUE(
        wait_until(settle_limit, [&] { return !signal_pending(scene->process().pid(), SIGINT); }))
        << "expected a thread of scene.exe to take SIGINT within " << settle_limit.count() << " ms";
    hold.release();
    auto status = scene->process().wait_for(scene->quiet_limit());
    ASSERT_TRUE(status) << "expected scene.exe to end within " << scene->quiet_limit().count()
                        << " ms of Ctrl-C; still running: " << scene->pace().describe()
                        << scene->stderr_note();
    EXPECT_TRUE(exited_with(*status, 128 + SIGINT))
        << "expected exit status " << 128 + SIGINT << "; scene.exe " << describe_status(*status)
        << scene->stderr_note();
    expect_mode(server, desktop_mode, "after Ctrl-C");
}

// A Windows program that ends the usual way (ExitProcess) is taken for ended
// by the wineserver once its Windows side is done; its Unix side then tears
// down the libraries that Wine loaded, and half a second later the
// wineserver kills whatever is left of it. On a busy machine that teardown
// took longer, and scene.exe was seen killed by SIGKILL after Esc. Slowed
// here to 1.5 s, it still ends with its own status.
TEST_F(WineTest, EndsWithItsStatusHoweverLongWinesUnixTeardownTakes)
{
    Scene::Options options;
    options.wine = &wine;
    options.preload = {SCENE_SLOW_UNIX_EXIT};
    options.env = {"SCENE_SLOW_UNIX_EXIT_MS=1500"};
    auto scene = start(options, first_frame_limit);
    end_with_esc(server, *scene);
}

// Wine 8 saves a mode as a display's own when it meets one that has none; and
// two of its processes renewing their list of displays at once (scene.exe
// after its mode set, Wine's desktop on the switch it sees) can make the
// display a new one while scene.exe is in its mode, which is then saved. The
// libraries' way back, ChangeDisplaySettings(NULL, 0), goes to the saved
// mode: on a busy machine the display was left in 640x480 after Esc and after
// a crash. With the fullscreen mode saved as the display's own beforehand,
// both still give back the mode that scene.exe found.
TEST_F(WineTest, EscAndACrashGiveBackTheModeItFoundNotWinesSavedOne)
{
    TempDir dir;
    std::vector<std::string> env = wine.env();
    for (const auto &entry : server.client_env())
        env.push_back(entry);
    const std::string saved = to_string(scene_mode());
    Process save({wine.command(SCENE_TEST_SAVED_MODE, {std::to_string(scene_mode().width),
                                                       std::to_string(scene_mode().height)}),
                  environment(env), dir.file("saved.out"), dir.file("saved.err")});
    const auto status = save.wait_for(failure_limit);
    // Its line read back, which it prints once the mode is saved, rather than
    // its status, which a busy machine can turn into Wine's SIGKILL
    // (nets/win32/win32_exit.cpp).
    ASSERT_TRUE(status && read_file(dir.file("saved.out")).rfind(saved + "\r\n", 0) == 0)
        << "expected saved-mode to save " << saved << " as the display's own; it "
        << (status ? describe_status(*status) : "is still running")
        << ", saying: " << read_file(dir.file("saved.out")) << read_file(dir.file("saved.err"));
    ASSERT_TRUE(server.mode() == desktop_mode)
        << "expected the display still in the desktop's " << to_string(desktop_mode) << " mode";
    {
        SCOPED_TRACE("ended by Esc");
        auto scene = start_exe();
        end_with_esc(server, *scene);
        expect_mode(server, desktop_mode, "after Esc, with " + saved + " saved as the display's");
    }
    if (HasFailure())
        return;
    SCOPED_TRACE("ended by a crash of its frame code");
    Scene::Options options;
    options.wine = &wine;
    options.windows_binary = copy_with_data(windows_scene_binary(), dir.path());
    std::filesystem::copy_file(SCENE_TEST_OPENGL32, dir.file("opengl32.dll"));
    options.env = {"WINEDLLOVERRIDES=opengl32=n,b", "SCENE_TEST_FAULT=access-violation",
                   "SCENE_TEST_FAULT_FRAME=30"};
    Scene scene(server, options);
    const auto crashed = scene.process().wait_for(failure_limit);
    ASSERT_TRUE(crashed) << "expected scene.exe to end by itself after the crash";
    EXPECT_GT(scene.frames(), 0) << "expected frames in its mode before the crash; scene.exe "
                                 << describe_status(*crashed) << scene.stderr_note();
    expect_mode(server, desktop_mode, "after the crash, with " + saved + " saved as the display's");
}

// The harness itself: a run that a test gives up on is killed, the desktop
// gets its mode back, and nothing of Wine is left once its object goes.
TEST(WineHarness, ARunGivenUpOnLeavesTheDesktopModeAndNoWineProgram)
{
    Server server;
    std::string prefix;
    {
        Wine wine(server.dir());
        prefix = wine.prefix();
        {
            Scene::Options options;
            options.wine = &wine;
            Scene scene(server, options);
            scene.wait_for_frames(first_frame_limit);
            expect_mode(server, scene_mode(), "while scene.exe runs");
        }
        expect_mode(server, desktop_mode, "after the run was given up on");
        // Which shows that they can be found.
        EXPECT_FALSE(processes_in_prefix(prefix).empty())
            << "expected Wine's own programs still running";
    }
    std::vector<WineProcess> left;
    wait_until(
        Ms(5000), [&] { return (left = processes_in_prefix(prefix)).empty(); }, Ms(50));
    EXPECT_EQ(to_string(left), "") << "expected no process of the prefix once Wine was ended";
}

class WineStartupFailure : public ::testing::TestWithParam<Failure>
{
};

// The changes of the screen's mode and size through RandR, through which
// Wine switches, seen from a connection of the test's own since it was made:
// a switch that lasts a moment leaves its events here.
class RandrChanges
{
  public:
    explicit RandrChanges(const std::string &display) : x_(XOpenDisplay(display.c_str()))
    {
        int event_base, error_base;
        if (x_ && XRRQueryExtension(x_, &event_base, &error_base)) {
            XRRSelectInput(x_, DefaultRootWindow(x_),
                           RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask);
            XSync(x_, False);
        }
    }
    ~RandrChanges()
    {
        if (x_)
            XCloseDisplay(x_);
    }
    RandrChanges(const RandrChanges &) = delete;
    RandrChanges &operator=(const RandrChanges &) = delete;

    bool watching() const { return x_ != nullptr; }
    int count()
    {
        XSync(x_, False);
        for (XEvent event; XPending(x_); ++count_)
            XNextEvent(x_, &event);
        return count_;
    }

  private:
    Display *x_;
    int count_ = 0;
};

TEST_P(WineStartupFailure, IsOneLineAndStatus1)
{
    const Failure &failure = GetParam();
    std::unique_ptr<Server> server = server_for(failure.how);
    TempDir dir;
    Wine wine(dir);
    std::vector<std::string> env = wine.env();
    if (server)
        env.push_back("DISPLAY=" + server->display_name());
    // The display's list of modes tells that it lacks the mode: it is not
    // tried, which would switch the screen for a moment first.
    const bool lacks_mode =
        failure.how == Failure::no_640x480_mode || failure.how == Failure::sixteen_bit_desktop;
    std::optional<RandrChanges> changes;
    if (lacks_mode) {
        changes.emplace(server->display_name());
        ASSERT_TRUE(changes->watching()) << "the test could not watch the display's RandR";
    }
    Process scene({wine.command(windows_scene_binary(), {}), environment(env), dir.file("out"),
                   dir.file("err")});
    auto status = scene.wait_for(failure_limit);
    ASSERT_TRUE(status) << "expected scene.exe to give up; still running after "
                        << failure_limit.count() << " ms";
    EXPECT_TRUE(exited_with(*status, 1));
    // The C runtime's text mode ends the line as Windows does.
    EXPECT_EQ(own_lines(read_file(dir.file("err"))),
              with_scene_mode(failure.windows_line) + "\r\n");
    EXPECT_EQ(own_lines(read_file(dir.file("out"))), "");
    if (lacks_mode) {
        EXPECT_EQ(changes->count(), 0)
            << "expected the display never switched, not even for a moment, for a mode its "
               "list lacks";
        // Wine switches through RandR, so its mode is read there.
        server->read_modes_with_randr();
        expect_mode(*server, desktop_mode, "after the failed start");
    }
}

INSTANTIATE_TEST_SUITE_P(, WineStartupFailure,
                         ::testing::ValuesIn(startup_failures_with(&Failure::windows_line)),
                         [](const auto &info) { return std::string(info.param.name); });
