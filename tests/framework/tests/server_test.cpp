// The servers of the harness: each on a display that it picks, so that they
// run side by side, with a mode switch of its own, gone with its object; and
// what a server that did not start said, reduced to its errors.

#include "framework/server.h"

#include "gl_window.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

using namespace headless;

TEST(HeadlessServer, TwoRunSideBySideAndGoWithTheirObjects)
{
    pid_t group = 0;
    {
        Server first, second;
        group = first.pid();
        EXPECT_NE(first.display_name(), second.display_name()) << "two servers on one display";
        second.switch_mode({640, 480});
        EXPECT_EQ(to_string(second.mode()), "640x480") << "the second server after its switch";
        EXPECT_EQ(to_string(first.mode()), to_string(desktop_mode))
            << "the first server after the second's switch";
    }
    const bool gone = wait_until(Ms(10000), [group] {
        while (waitpid(-group, nullptr, WNOHANG) > 0) {
        }
        return kill(-group, 0) != 0;
    });
    if (!gone)
        kill(-group, SIGKILL);
    EXPECT_TRUE(gone) << "expected the first server's process group gone with its object; "
                         "something of it was still running 10 s after";
}

// A server ended from outside leaves its display number to the next X server
// that starts: the compositors' XWayland takes the lowest free one, and Xorg
// may be given it. A client of the ended one that connects again would reach
// that server, another test's. The number stays taken, its lock file naming
// this process, until the ended server's object goes, and the lock with it.
TEST(HeadlessServer, AnEndedServersNumberIsTakenByNoOtherUntilItsObjectGoes)
{
    for (Server::Kind kind : {Server::Kind::dummy_xorg, Server::Kind::weston_xwayland})
        for (int sig : {SIGKILL, SIGTERM}) {
            SCOPED_TRACE(to_string(kind) + std::string(" ended by SIG") + sigabbrev_np(sig));
            std::string lock;
            {
                Server ended(kind);
                const std::string name = ended.display_name();
                lock = "/tmp/.X" + name.substr(1) + "-lock";
                ended.kill(sig);
                EXPECT_EQ(std::atol(read_file(lock).c_str()), getpid())
                    << "expected " << lock << " to name this process once the server had "
                    << "ended; it reads: " << read_file(lock);
                Server next(kind);
                EXPECT_NE(next.display_name(), name)
                    << "expected the next server on a number of its own; it took the ended one's";
            }
            EXPECT_NE(std::atol(read_file(lock).c_str()), getpid())
                << "expected " << lock << " gone with the ended server's object; it still names "
                << "this process";
        }
}

// A window of a 24-bit visual is opaque, whatever its GL framebuffer holds as
// alpha (the visual's unused byte): weston's screenshot shows its colours as
// they are. A colour brighter than its alpha, or any under an alpha of 0, is
// where a screenshot that took the byte for coverage would differ.
TEST(HeadlessServer, WestonsScreenshotShowsAnOpaqueWindowsColoursWhateverItsAlpha)
{
    struct Case {
        Rgb colour;
        int alpha;
    };
    const Case cases[] = {{{107, 181, 178}, 163}, {{128, 64, 255}, 0}, {{40, 200, 90}, 255}};
    Server server(Server::Kind::weston_xwayland);
    GlWindow window(server.display_name());
    const Rect centre{desktop_mode.width / 2, desktop_mode.height / 2, 1, 1};
    for (const Case &c : cases) {
        SCOPED_TRACE("the window cleared to " + to_string(c.colour) + " with alpha " +
                     std::to_string(c.alpha));
        std::string off;
        wait_until(
            Ms(3000),
            [&] {
                window.clear(c.colour, c.alpha);
                off = off_colour(server.screenshot(), centre, c.colour, colour_tolerance);
                return off.empty();
            },
            Ms(100));
        EXPECT_EQ(off, "") << "expected the screenshot's centre to show the window's colour";
    }
}

// What a server that did not start said is reduced to its errors: the real
// reason, not the legend of markers, the blank error lines or the advice
// after the fatal one.
TEST(FixtureFailure, ServerLogGivesItsErrorLinesUpToTheFatalOne)
{
    struct Case {
        const char *name;
        std::string log, expected;
    };
    const Case cases[] = {
        {"Xorg without its video driver",
         "[   516.515] Markers: (--) probed, (**) from config file, (==) default setting,\n"
         "\t(WW) warning, (EE) error, (NI) not implemented.\n"
         "[   516.519] (II) LoadModule: \"dummy\"\n"
         "[   516.519] (WW) Warning, couldn't open module dummy\n"
         "[   516.519] (EE) Failed to load module \"dummy\" (module does not exist, 0)\n"
         "[   516.520] (EE) No drivers available.\n"
         "[   516.520] (EE) \n"
         "Fatal server error:\n"
         "[   516.520] (EE) no screens found(EE) \n"
         "[   516.520] (EE) \n"
         "[   516.520] (EE) Please also check the log file at \"/tmp/x.log\" for additional "
         "information.\n"
         "[   516.520] (EE) Server terminated with error (1). Closing log file.\n",
         "its errors:\n"
         "  Failed to load module \"dummy\" (module does not exist, 0)\n"
         "  No drivers available.\n"
         "  fatal: no screens found\n"},
        {"Xvfb's stderr, without time stamps",
         "_XSERVTransMakeAllCOTSServerListeners: server already running\n"
         "(EE) \n"
         "Fatal server error:\n"
         "(EE) Cannot establish any listening sockets(EE) \n"
         "(EE) \n",
         "its errors:\n"
         "  fatal: Cannot establish any listening sockets\n"},
        {"no error lines", "X.Org X Server 1.21.1.7\n(II) starting\n",
         "its log ends:\nX.Org X Server 1.21.1.7\n(II) starting\n"},
        {"no log", "", "it wrote no log"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(server_errors(c.log), c.expected) << c.name;
}
