// Child processes on the harness: each in a group that goes with its object,
// what they leave coming back to the test, their temporary directories gone
// even when the test is killed, an environment that reaches nothing of the
// desktop's, and a child that cannot start saying why.

#include "framework/process.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

using namespace headless;

namespace
{

// The pid that a child's shell wrote into `path`, waiting until it has.
pid_t pid_written(const std::string &path)
{
    long pid = 0;
    wait_until(Ms(10000), [&] { return (pid = std::atol(read_file(path).c_str())) > 0; });
    return static_cast<pid_t>(pid);
}

// The parent of `pid`, from /proc, or 0.
pid_t parent_of(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The command's name, in parentheses, may hold spaces: the fields after
    // it are state, then the parent.
    const size_t end = line.rfind(')');
    char state = 0;
    int parent = 0;
    if (end == std::string::npos ||
        std::sscanf(line.c_str() + end + 1, " %c %d", &state, &parent) != 2)
        return 0;
    return parent;
}

// Whether `pid`, a child of this process, has ended within `limit`; reaps it.
bool reaped(pid_t pid, Ms limit)
{
    return wait_until(limit, [pid] { return waitpid(pid, nullptr, WNOHANG) == pid; });
}

} // namespace

// A child's own children are in its group and end with its object, not only
// the child itself.
TEST(ChildProcess, EndsWithItsWholeGroup)
{
    TempDir dir;
    auto child = std::make_unique<Process>(Process::Options{
        {"sh", "-c", "sleep 60 & echo $! >\"$0\"; wait", dir.file("pid")}, environment()});
    const pid_t grandchild = pid_written(dir.file("pid"));
    ASSERT_GT(grandchild, 0) << "the child's shell did not name its sleep";
    child.reset();
    // It comes back to this process, the reaper of orphans, once its parent is gone.
    const bool gone = reaped(grandchild, Ms(10000));
    if (!gone)
        kill(grandchild, SIGKILL);
    EXPECT_TRUE(gone) << "expected the child's own child " << grandchild
                      << " to end with the child's object; it was still running 10 s after";
}

// What a child leaves running when it ends comes back to the test program,
// which can then see it end, rather than to init.
TEST(ChildProcess, OrphansComeBackToTheTestProgram)
{
    TempDir dir;
    Process child({{"sh", "-c", "sleep 60 & echo $! >\"$0\"", dir.file("pid")}, environment()});
    const auto status = child.wait_for(Ms(10000));
    ASSERT_TRUE(status && *status == 0) << "the child's shell did not end by itself";
    const pid_t orphan = pid_written(dir.file("pid"));
    ASSERT_GT(orphan, 0) << "the child's shell did not name its sleep";
    const pid_t parent = parent_of(orphan);
    kill(orphan, SIGKILL);
    reaped(orphan, Ms(10000));
    EXPECT_EQ(parent, getpid()) << "expected the orphaned sleep " << orphan
                                << " to come back to the test program; its parent is " << parent;
}

// A test that ctest kills at its time-out runs no destructor: its temporary
// directories go all the same, by a process outside its tree.
TEST(TempDirs, GoWhenTheirTestIsKilledWithItsGroup)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t test = fork();
    ASSERT_GE(test, 0);
    if (test == 0) {
        // Stands in for a test program, in a group of its own as ctest's are.
        close(fds[0]);
        setpgid(0, 0);
        try {
            remove_temp_dirs_at_exit();
            const TempDir *dir = new TempDir;
            std::ofstream(dir->file("left")) << "what a test wrote\n";
            dprintf(fds[1], "%s\n", dir->path().c_str());
        } catch (const std::exception &e) {
            dprintf(fds[1], "cannot make a directory: %s\n", e.what());
        }
        pause();
        _exit(1);
    }
    close(fds[1]);
    char line[4096] = "";
    pollfd readable{fds[0], POLLIN, 0};
    FILE *in = fdopen(fds[0], "r");
    if (poll(&readable, 1, 30000) != 1 || !std::fgets(line, sizeof line, in))
        std::snprintf(line, sizeof line, "it reported nothing");
    std::fclose(in);
    std::string path = line;
    if (!path.empty() && path.back() == '\n')
        path.pop_back();
    kill(-test, SIGKILL);
    waitpid(test, nullptr, 0);
    ASSERT_TRUE(std::filesystem::exists(path + "/left"))
        << "the stand-in test made no directory: " << line;
    // The cleaner waits a moment for what the test's children still write.
    const bool gone = wait_until(Ms(30000), [&] { return !std::filesystem::exists(path); });
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
    EXPECT_TRUE(gone) << "expected " << path
                      << " removed after its test was killed with its group; it was still there "
                         "30 s after";
}

// A child of the tests reaches neither the desktop's display nor its
// preloaded libraries: a server started with the test program's LD_PRELOAD,
// or a program with its DISPLAY, is not the one under test.
TEST(FixtureEnvironment, ChildrenGetNothingOfTheDesktopAndWhatTheyAreGiven)
{
    struct Variable {
        const char *name, *value;
    };
    const Variable desktop[] = {{"DISPLAY", ":0"},
                                {"XAUTHORITY", "/home/user/.Xauthority"},
                                {"WAYLAND_DISPLAY", "wayland-0"},
                                {"LD_PRELOAD", "/usr/lib/libdesktop.so"},
                                {"HARNESS_TEST_KEPT", "kept"},
                                {"HARNESS_TEST_REPLACED", "the test program's"}};
    std::vector<std::pair<std::string, const char *>> saved;
    for (const Variable &v : desktop) {
        const char *was = std::getenv(v.name);
        saved.emplace_back(v.name, was ? strdup(was) : nullptr);
        setenv(v.name, v.value, 1);
    }
    const std::vector<std::string> env =
        environment({"HARNESS_TEST_REPLACED=the child's", "DISPLAY=:7"});
    for (const auto &[name, was] : saved) {
        if (was)
            setenv(name.c_str(), was, 1);
        else
            unsetenv(name.c_str());
        std::free(const_cast<char *>(was));
    }
    auto entries = [&env](const std::string &name) {
        std::vector<std::string> found;
        for (const std::string &entry : env)
            if (entry.compare(0, name.size() + 1, name + "=") == 0)
                found.push_back(entry);
        return found;
    };
    using Entries = std::vector<std::string>;
    EXPECT_EQ(entries("DISPLAY"), Entries{"DISPLAY=:7"});
    EXPECT_EQ(entries("XAUTHORITY"), Entries{});
    EXPECT_EQ(entries("WAYLAND_DISPLAY"), Entries{});
    EXPECT_EQ(entries("LD_PRELOAD"), Entries{});
    EXPECT_EQ(entries("HARNESS_TEST_KEPT"), Entries{"HARNESS_TEST_KEPT=kept"});
    EXPECT_EQ(entries("HARNESS_TEST_REPLACED"), Entries{"HARNESS_TEST_REPLACED=the child's"});
}

// Whatever session bus the tests run under, a desktop's or none (where Wine
// would start one that outlives it), their children reach none.
TEST(FixtureEnvironment, ChildrenReachNoSessionBus)
{
    const char *was = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::string kept = was ? was : "";
    for (const char *tests_bus :
         {"unix:path=/run/user/1000/bus", static_cast<const char *>(nullptr)}) {
        SCOPED_TRACE(std::string("the tests' own: ") + (tests_bus ? tests_bus : "none"));
        if (tests_bus)
            setenv("DBUS_SESSION_BUS_ADDRESS", tests_bus, 1);
        else
            unsetenv("DBUS_SESSION_BUS_ADDRESS");
        TempDir dir;
        Process child({{"sh", "-c", "printf %s \"${DBUS_SESSION_BUS_ADDRESS-unset}\""},
                       environment(),
                       dir.file("out")});
        auto status = child.wait_for(Ms(5000));
        ASSERT_TRUE(status && *status == 0) << "the child did not end well";
        EXPECT_EQ(read_file(dir.file("out")), "disabled:");
    }
    if (was)
        setenv("DBUS_SESSION_BUS_ADDRESS", kept.c_str(), 1);
    else
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

// A child that cannot be started says why, instead of leaving a status of 127
// to guess from.
TEST(FixtureFailure, ProcessThatCannotStartSaysWhy)
{
    TempDir dir;
    std::ofstream(dir.file("not-executable")) << "#!/bin/sh\n";
    const std::string missing_dir = dir.file("missing/");
    struct Case {
        const char *name;
        Process::Options options;
        std::string expected;
    };
    const Case cases[] = {
        {"missing program",
         {{dir.file("missing")}, environment()},
         "cannot run " + dir.file("missing") + ": No such file or directory"},
        {"program without execute permission",
         {{dir.file("not-executable")}, environment()},
         "cannot run " + dir.file("not-executable") + ": Permission denied"},
        {"stdout in a missing directory",
         {{"true"}, environment(), missing_dir + "out"},
         "cannot open " + missing_dir + "out: No such file or directory"},
        {"stderr in a missing directory",
         {{"true"}, environment(), "/dev/null", missing_dir + "err"},
         "cannot open " + missing_dir + "err: No such file or directory"},
    };
    for (const Case &c : cases) {
        try {
            Process process(c.options);
            ADD_FAILURE() << c.name << ": expected the start to fail with \"" << c.expected
                          << "\"; process " << process.pid() << " started";
        } catch (const std::runtime_error &e) {
            EXPECT_EQ(std::string(e.what()), c.expected) << c.name;
        }
    }
}
