// scene.exe in a console of its own, as a double-click in Explorer starts it
// (here `wine start /wait`): that console closes when scene.exe ends, so
// after a failure or a crash it must wait for a key with its line readable
// there, the desktop's mode back and its own window out of the way; started from a Command Prompt,
// whose console stays, it ends at once as before. What its user would read is read from the console
// itself by the tests' console-peek.exe.

#include "scene_test.h"

#include <filesystem>
#include <sys/wait.h>

using namespace headless;

namespace
{

constexpr Ms start_limit(60000);
constexpr Ms key_limit(5000);

// `path` as Windows names it through Wine's Z: drive.
std::string windows_path(std::string path)
{
    std::replace(path.begin(), path.end(), '/', '\\');
    return "Z:" + path;
}

// A Wine program of the test, run to its end: its stdout, or fails the test.
void run_peek(const Wine &wine, const Server &server, const std::string &what, const TempDir &dir,
              std::string *out)
{
    std::vector<std::string> env = wine.env();
    for (const auto &entry : server.client_env())
        env.push_back(entry);
    Process peek({wine.command(SCENE_TEST_CONSOLE_PEEK, {what, "scene.exe"}), environment(env),
                  dir.file("peek.out"), dir.file("peek.err")});
    auto status = peek.wait_for(Ms(20000));
    ASSERT_TRUE(status) << "console-peek " << what << " still running after 20 s";
    *out = read_file(dir.file("peek.out"));
    if (!exited_with(*status, 0))
        *out = "";
}

struct OwnConsoleEnd {
    const char *name;
    Server::Kind server;
    const char *fault; // SCENE_TEST_FAULT for the tests' opengl32.dll, or none
    // GROWN_SCENE for the tests' grown scene (wine/grown_scene.cpp) run in
    // place of scene.exe, or none.
    const char *grown;
    // The line's start ({folder}: scene.exe's, as Windows names it).
    const char *line;
    int status;      // Wine's: the low byte of an exception's code
    const char *key; // what console-peek types at the prompt: key (space) or ctrl-c
};

void PrintTo(const OwnConsoleEnd &end, std::ostream *out)
{
    *out << end.name;
}

class WineOwnConsole : public ::testing::TestWithParam<OwnConsoleEnd>
{
};

} // namespace

TEST_P(WineOwnConsole, KeepsTheLineReadableUntilAKeyWithTheDesktopBack)
{
    const OwnConsoleEnd &end = GetParam();
    const std::string prompt = "Press a key to close this window.";
    Server server(end.server);
    server.read_modes_with_randr();
    TempDir dir;
    Wine wine(dir);
    namespace fs = std::filesystem;
    fs::copy_file(end.grown ? std::string(SCENE_GROWN_WINDOWS_DIR) + "/scene.exe"
                            : windows_scene_binary(),
                  dir.file("scene.exe"));
    std::vector<std::string> env = wine.env();
    for (const auto &entry : server.client_env())
        env.push_back(entry);
    if (end.grown)
        env.push_back(std::string("GROWN_SCENE=") + end.grown);
    if (end.fault) {
        fs::copy_file(SCENE_TEST_OPENGL32, dir.file("opengl32.dll"));
        env.push_back("WINEDLLOVERRIDES=opengl32=n,b");
        env.push_back(std::string("SCENE_TEST_FAULT=") + end.fault);
        env.push_back("SCENE_TEST_FAULT_FRAME=30");
    }
    Process start({wine.command("start", {"/wait", "/unix", dir.file("scene.exe")}),
                   environment(env), dir.file("start.out"), dir.file("start.err")});

    std::string line = end.line;
    if (auto folder = line.find("{folder}"); folder != std::string::npos)
        line.replace(folder, 8, windows_path(dir.path()));
    // The line, whatever follows its start, and the prompt on the next.
    const auto line_then_prompt = [&](const std::string &text) {
        const auto start = text.find(line);
        const auto end_of_line = text.find('\n', start);
        return start != std::string::npos && end_of_line != std::string::npos &&
               text.compare(end_of_line + 1, prompt.size() + 1, prompt + "\n") == 0;
    };
    std::string seen;
    for (auto deadline = Clock::now() + start_limit;
         !line_then_prompt(seen) && Clock::now() < deadline;) {
        if (auto status = start.wait_for(Ms(200)))
            FAIL() << "expected scene.exe to wait for a key in its console; it "
                   << describe_status(*status)
                   << ", its console closing with it, which last read:\n"
                   << (seen.empty() ? "(nothing)" : seen);
        ASSERT_NO_FATAL_FAILURE(run_peek(wine, server, "read", dir, &seen));
    }
    ASSERT_TRUE(line_then_prompt(seen)) << "expected in scene.exe's console:\n"
                                        << line << "...\n"
                                        << prompt << "\nit reads:\n"
                                        << seen;
    EXPECT_FALSE(start.wait_for(Ms(1000))) << "expected scene.exe still waiting for a key";
    expect_mode(server, desktop_mode, "while scene.exe waits for a key");
    // Its window would hide the console, and the line in it; the console
    // shows none of the scene's green.
    const Image screen = server.grab(desktop_mode.width, desktop_mode.height);
    long green = 0;
    for (const Rgb &pixel : screen.pixels)
        green += pixel.r == 0 && pixel.g == 128 && pixel.b == 0;
    EXPECT_EQ(green, 0) << "expected scene.exe's window hidden while it waits; " << green
                        << " pixels of the screen show the scene's green";

    std::string nothing;
    ASSERT_NO_FATAL_FAILURE(run_peek(wine, server, end.key, dir, &nothing));
    auto status = start.wait_for(key_limit);
    ASSERT_TRUE(status) << "expected scene.exe to end within " << key_limit.count()
                        << " ms of the key (" << end.key << "); still running";
    EXPECT_TRUE(exited_with(*status, end.status))
        << "expected status " << end.status << "; scene.exe " << describe_status(*status);
}

INSTANTIATE_TEST_SUITE_P(
    , WineOwnConsole,
    ::testing::Values(
        OwnConsoleEnd{"FailedStart", Server::Kind::dummy_xorg_no_640x480, nullptr, nullptr,
                      "scene: cannot set the 640x480 fullscreen OpenGL mode: the display has no "
                      "640x480 mode",
                      1, "key"},
        // A grown scene's own failures, each its line and then main's
        // `return 1`: the data loader's, its path in Windows' form, and a
        // check of the scene's own.
        OwnConsoleEnd{"DataLoaderLine", Server::Kind::dummy_xorg, nullptr, "loads",
                      "scene: cannot load {folder}\\data\\textures\\crate.bmp: No such file or "
                      "directory",
                      1, "key"},
        OwnConsoleEnd{"OwnCheckLine", Server::Kind::dummy_xorg, nullptr, "checks",
                      "scene: cannot find level 1 in data/", 1, "key"},
        OwnConsoleEnd{"Crash", Server::Kind::dummy_xorg, "access-violation", nullptr,
                      "scene: ended by EXCEPTION_ACCESS_VIOLATION at opengl32.dll+0x", 0x05,
                      "ctrl-c"},
        // Told by the crash path's watcher thread under Wine.
        OwnConsoleEnd{"StackOverflow", Server::Kind::dummy_xorg, "stack-overflow", nullptr,
                      "scene: ended by EXCEPTION_STACK_OVERFLOW", 0xFD, "key"}),
    [](const auto &info) { return std::string(info.param.name); });

// A Command Prompt's console outlives scene.exe, and the line with it.
TEST(WineCommandPrompt, AFailedStartEndsAtOnce)
{
    constexpr Ms end_limit(20000);
    Server server(Server::Kind::dummy_xorg_no_640x480);
    TempDir dir;
    Wine wine(dir);
    std::vector<std::string> env = wine.env();
    for (const auto &entry : server.client_env())
        env.push_back(entry);
    Process start(
        {wine.command("start", {"/wait", "cmd", "/c", windows_path(windows_scene_binary())}),
         environment(env), dir.file("start.out"), dir.file("start.err")});
    auto status = start.wait_for(end_limit);
    ASSERT_TRUE(status) << "expected scene.exe, failing in a Command Prompt, to end by itself; "
                           "still running after "
                        << end_limit.count() << " ms";
    EXPECT_TRUE(exited_with(*status, 1));
}

// Ctrl-C that reaches scene.exe's own console ends it as it ends scene, with
// 130 and the desktop back.
TEST(WineOwnConsoleCtrlC, EndsItWith130AndTheDesktopBack)
{
    Server server;
    server.read_modes_with_randr();
    TempDir dir;
    Wine wine(dir);
    namespace fs = std::filesystem;
    fs::copy_file(windows_scene_binary(), dir.file("scene.exe"));
    std::vector<std::string> env = wine.env();
    for (const auto &entry : server.client_env())
        env.push_back(entry);
    Process start({wine.command("start", {"/wait", "/unix", dir.file("scene.exe")}),
                   environment(env), dir.file("start.out"), dir.file("start.err")});
    const Mode scene_mode{640, 480};
    ASSERT_TRUE(wait_until(
        start_limit, [&] { return server.randr_mode() == scene_mode; }, Ms(200)))
        << "expected scene.exe to switch to 640x480";
    std::string nothing;
    ASSERT_NO_FATAL_FAILURE(run_peek(wine, server, "ctrl-c", dir, &nothing));
    auto status = start.wait_for(key_limit);
    ASSERT_TRUE(status) << "expected scene.exe to end within " << key_limit.count()
                        << " ms of Ctrl-C in its console; still running";
    EXPECT_TRUE(exited_with(*status, 130)) << "scene.exe " << describe_status(*status);
    expect_mode(server, desktop_mode, "after Ctrl-C in its console");
}
