// The Debian package that scripts/release makes, installed as a Debian user
// installs it, into a fresh minimal root made by debootstrap: `apt-get install
// ./scene_VERSION_ARCH.deb` brings what it depends on; its /usr/games/scene,
// run in that root on the tests' headless server, shows the accepted pictures
// of the chosen frames; and `apt-get purge --autoremove scene` leaves the
// root's files as they were before. It needs root (debootstrap, chroot,
// mount) and Debian's archive, and takes minutes: it runs in the Soak
// configuration only, `ctest -C Soak -L package`.

#include "fixture/frames.h"
#include "fixture/reference.h"
#include "scene_test.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace headless;

namespace
{

// A command's stdout, or fails the test with its output.
void run(const std::vector<std::string> &command, Ms limit, std::string *out = nullptr)
{
    TempDir dir;
    Process process({command, environment({"DEBIAN_FRONTEND=noninteractive"}), dir.file("out"),
                     dir.file("err")});
    auto status = process.wait_for(limit);
    ASSERT_TRUE(status && exited_with(*status, 0))
        << command[0] << " " << (command.size() > 1 ? command[1] : "") << " "
        << (status ? describe_status(*status)
                   : "still running after " + std::to_string(limit.count()) + " ms")
        << "; its output:\n"
        << read_file(dir.file("out")) << read_file(dir.file("err"));
    if (out)
        *out = read_file(dir.file("out"));
}

// Whether anything is mounted at or under `dir`.
bool mounted_under(const std::string &dir)
{
    std::ifstream mounts("/proc/self/mounts");
    for (std::string device, at, rest; mounts >> device >> at && std::getline(mounts, rest);)
        if (at.rfind(dir, 0) == 0)
            return true;
    return false;
}

// Directories of this machine bound into the root at their own paths (the
// probe, the server's files), and its /proc; unbound, the last first, when
// the object goes, and before the root is removed: removing it through a
// binding would remove what it binds. The directories made for them go too.
class Bindings
{
  public:
    explicit Bindings(std::string root) : root_(std::move(root)) {}
    ~Bindings() { unbind(); }
    Bindings(const Bindings &) = delete;
    Bindings &operator=(const Bindings &) = delete;

    void bind(const std::string &dir, unsigned long flags = 0)
    {
        namespace fs = std::filesystem;
        const std::string at = root_ + dir;
        fs::path missing = at;
        while (!fs::exists(missing.parent_path()))
            missing = missing.parent_path();
        if (!fs::exists(missing))
            made_.push_back(missing);
        fs::create_directories(at);
        ASSERT_EQ(mount(dir.c_str(), at.c_str(), nullptr, MS_BIND, nullptr), 0)
            << "cannot bind " << dir << " into the root: " << std::strerror(errno);
        bound_.push_back(at);
        if (flags) {
            ASSERT_EQ(mount(nullptr, at.c_str(), nullptr, MS_BIND | MS_REMOUNT | flags, nullptr), 0)
                << "cannot make " << at << " read-only: " << std::strerror(errno);
        }
    }
    void proc()
    {
        const std::string at = root_ + "/proc";
        ASSERT_EQ(mount("proc", at.c_str(), "proc", 0, nullptr), 0)
            << "cannot mount /proc in the root: " << std::strerror(errno);
        bound_.push_back(at);
    }
    void unbind()
    {
        for (; !bound_.empty(); bound_.pop_back())
            if (umount2(bound_.back().c_str(), 0) != 0)
                umount2(bound_.back().c_str(), MNT_DETACH);
        std::error_code ignored;
        for (; !made_.empty(); made_.pop_back())
            if (!mounted_under(made_.back()))
                std::filesystem::remove_all(made_.back(), ignored);
    }

  private:
    std::string root_;
    std::vector<std::string> bound_;
    std::vector<std::filesystem::path> made_;
};

// The root's files and directories, by path, but for what changes on every
// apt run whatever it installs: its caches, lists, logs and dpkg's and apt's
// own state.
std::set<std::string> files_of(const std::string &root)
{
    namespace fs = std::filesystem;
    const std::vector<std::string> volatile_dirs = {"/proc",    "/dev",         "/sys",
                                                    "/run",     "/tmp",         "/var/cache",
                                                    "/var/log", "/var/lib/apt", "/var/lib/dpkg"};
    std::set<std::string> files;
    for (auto entry = fs::recursive_directory_iterator(root, fs::directory_options::none);
         entry != fs::recursive_directory_iterator(); ++entry) {
        const std::string path = entry->path().string().substr(root.size());
        if (std::any_of(volatile_dirs.begin(), volatile_dirs.end(), [&](const std::string &dir) {
                return path == dir || path.rfind(dir + "/", 0) == 0;
            })) {
            if (entry->is_directory() && !entry->is_symlink())
                entry.disable_recursion_pending();
            continue;
        }
        files.insert(path);
    }
    return files;
}

std::string first_line(const std::string &text)
{
    return text.substr(0, text.find('\n'));
}

} // namespace

TEST(Package, InstallsIntoAFreshRootShowsTheAcceptedPicturesAndLeavesNothingOnRemoval)
{
    namespace fs = std::filesystem;
    ASSERT_EQ(geteuid(), 0u) << "the package test needs root, for debootstrap, chroot and mount";
    constexpr Ms build_limit(600000), bootstrap_limit(1800000), apt_limit(1200000);

    std::string made;
    ASSERT_NO_FATAL_FAILURE(
        run({"bash", std::string(SCENE_SOURCE_DIR) + "/scripts/release"}, build_limit, &made));
    std::istringstream made_lines(made);
    std::string package;
    for (std::string line; std::getline(made_lines, line);)
        package = line;
    ASSERT_TRUE(fs::exists(package)) << "expected scripts/release to print its package; it said:\n"
                                     << made;
    const std::string name = fs::path(package).filename();
    EXPECT_EQ(name, std::string("scene_") + SCENE_VERSION + "_amd64.deb");

    // The machine's own archive and release, as its apt knows them.
    std::string archive, release;
    ASSERT_NO_FATAL_FAILURE(run({"apt-get", "indextargets", "--format", "$(REPO_URI) $(RELEASE)",
                                 "Created-By: Packages", "Component: main"},
                                Ms(60000), &archive));
    std::istringstream(first_line(archive)) >> archive >> release;
    ASSERT_FALSE(release.empty()) << "expected an archive with a main component in apt's sources";

    TempDir dir;
    const std::string root = dir.file("root");
    const std::string cache = std::string(SCENE_BUILD_DIR) + "/debootstrap-cache";
    fs::create_directories(cache);
    ASSERT_NO_FATAL_FAILURE(
        run({"debootstrap", "--variant=minbase", "--cache-dir=" + cache, release, root, archive},
            bootstrap_limit));
    fs::copy_file("/etc/resolv.conf", root + "/etc/resolv.conf",
                  fs::copy_options::overwrite_existing);
    const std::set<std::string> before = files_of(root);

    const auto in_root = [&](std::vector<std::string> command) {
        command.insert(command.begin(), {"chroot", root});
        return command;
    };
    fs::copy_file(package, root + "/tmp/" + name);
    {
        Bindings bindings(root);
        ASSERT_NO_FATAL_FAILURE(bindings.proc());
        ASSERT_NO_FATAL_FAILURE(run(in_root({"apt-get", "update"}), apt_limit));
        ASSERT_NO_FATAL_FAILURE(
            run(in_root({"apt-get", "install", "-y", "/tmp/" + name}), apt_limit));
        for (const char *file :
             {"/usr/games/scene", "/usr/share/games/scene/data/checker.bmp",
              "/usr/share/applications/scene.desktop", "/usr/share/doc/scene/copyright"})
            EXPECT_TRUE(fs::exists(root + file)) << "expected the package to install " << file;

        // In the root, with the probe and the server's files where the
        // fixture puts them; the server's socket is an abstract one, which
        // the root shares.
        Server server;
        ASSERT_NO_FATAL_FAILURE(
            bindings.bind(fs::path(probe_library()).parent_path().string(), MS_RDONLY));
        ASSERT_NO_FATAL_FAILURE(bindings.bind(server.dir().path()));
        FrameHold hold(server.dir(), chosen_frames(), reference_keys());
        Scene::Options options;
        options.env = hold.env();
        // What running it leaves in its user's home is not the package's.
        options.env.push_back("XDG_CACHE_HOME=/tmp/cache");
        options.command = in_root({"/usr/games/scene"});
        Scene scene(server, options);
        const auto grabs = grab_held_frames(server, scene, hold);
        end_with_esc(server, scene.process(), Ms(20000));
        if (std::string mismatch = frame_pictures_mismatch(grabs, "Package"); !mismatch.empty())
            ADD_FAILURE() << "the installed /usr/games/scene, with the keys of "
                          << reference_file(keys_reference) << " played: " << mismatch;
        EXPECT_EQ(scene.own_err(), "") << "expected no line of scene's own";
        ASSERT_NO_FATAL_FAILURE(
            run(in_root({"apt-get", "purge", "-y", "--autoremove", "scene"}), apt_limit));
    }
    ASSERT_FALSE(mounted_under(root)) << "something is still mounted under " << root;
    fs::remove(root + "/tmp/" + name);

    const std::set<std::string> after = files_of(root);
    std::string left, gone;
    for (const auto &file : after)
        if (!before.count(file))
            left += "\n  " + file;
    for (const auto &file : before)
        if (!after.count(file))
            gone += "\n  " + file;
    EXPECT_EQ(left, "") << "expected nothing of the package or what it brought left after its "
                           "removal; left:";
    EXPECT_EQ(gone, "") << "expected nothing of the root removed with the package; gone:";
}
