// What scene.exe leaves of the user's saved settings: nothing changed. Its
// start-up lowers the foreground-lock timeout while it brings its window to
// the foreground, for the session only; Wine keeps the saved settings in the
// prefix's user.reg, where each key carries the time it was last written.

#include "fixture/headless.h"
#include "scene_test.h"

#include <gtest/gtest.h>

#include <ctime>
#include <sstream>
#include <sys/wait.h>

using namespace headless;

namespace
{

// When the key `name` of user.reg was last written, as Windows counts time
// (100 ns since 1601), or 0 if it is not there.
unsigned long long written_at(const std::string &user_reg, const std::string &name)
{
    std::istringstream lines(read_file(user_reg));
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("[" + name + "]", 0) == 0) {
            std::string time;
            if (std::getline(lines, time) && time.rfind("#time=", 0) == 0)
                return std::stoull(time.substr(6), nullptr, 16);
        }
    return 0;
}

unsigned long long windows_time_now()
{
    constexpr unsigned long long unix_epoch = 116444736000000000ULL;
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return unix_epoch + now.tv_sec * 10000000ULL + now.tv_nsec / 100;
}

} // namespace

TEST(WineSettings, AStartAndEndLeaveTheSavedForegroundLockTimeoutAsItWas)
{
    constexpr Ms first_frame_limit(60000), tool_limit(60000);
    const Ms esc_limit = settle_limit;
    const std::string key = "Control Panel\\\\Desktop";
    Server server;
    TempDir dir;
    unsigned long long before = 0;
    {
        Wine wine(dir);
        // Windows' own default, which a start-up that saves the setting
        // writes twice: once lowered, once put back. On scene's display:
        // Wine's first program there binds the wineserver to it.
        std::vector<std::string> env = wine.env();
        for (const auto &entry : server.client_env())
            env.push_back(entry);
        Process set({wine.command("reg", {"add", "HKCU\\Control Panel\\Desktop", "/v",
                                          "ForegroundLockTimeout", "/t", "REG_DWORD", "/d",
                                          "200000", "/f"}),
                     environment(env)});
        auto status = set.wait_for(tool_limit);
        ASSERT_TRUE(exited_with(status, 0)) << "wine reg add did not succeed";
        before = windows_time_now();

        Scene::Options options;
        options.wine = &wine;
        Scene scene(server, options);
        scene.wait_for_frames(first_frame_limit);
        auto [ended, took, ended_before] = end_with_esc(server, scene.process(), esc_limit);
        ASSERT_TRUE(ended) << "expected scene.exe to end on Esc within " << esc_limit.count()
                           << " ms";
        // The wineserver writes the registry to its files as it ends, with
        // the Wine object.
    }
    // The value set before the start reached the files, as it does only when
    // the wineserver writes them at its end.
    const std::string user_reg = read_file(dir.file("wine/user.reg"));
    ASSERT_NE(user_reg.find("\"ForegroundLockTimeout\"=dword:00030d40"), std::string::npos)
        << "expected the ForegroundLockTimeout of 200000 set before the start in user.reg, "
           "written by the wineserver as it ended";
    const unsigned long long written = written_at(dir.file("wine/user.reg"), key);
    ASSERT_NE(written, 0u) << "no " << key << " key with its time in user.reg";
    EXPECT_LT(written, before) << "expected " << key
                               << " last written before scene.exe started; it was written "
                               << (written - before) / 10000 << " ms after";
}
