// Preloaded into scene by the tests. It records the start-up calls that the
// program itself makes, with their arguments and results, counts the frames
// presented, and can put Esc down before the frame loop starts, which no real
// key can do: Allegro ignores a key already held when its keyboard starts.
//
//   SCENE_PROBE_LOG=FILE    a line per start-up call, then "swaps N" at exit
//   SCENE_PROBE_ESC_DOWN=1  key[KEY_ESC] is set as install_timer returns

#include <alleggl.h>
#include <allegro.h>

#include <GL/glx.h>
#include <dlfcn.h>
#include <link.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace
{

std::FILE *log_file()
{
    static std::FILE *file = [] {
        const char *path = std::getenv("SCENE_PROBE_LOG");
        std::FILE *f = path ? std::fopen(path, "w") : nullptr;
        if (f)
            setvbuf(f, nullptr, _IOLBF, 0);
        return f;
    }();
    return file;
}

std::atomic<long> swaps{0};

// Calls that the libraries make of each other are not the program's.
bool from_program(const void *return_address)
{
    struct Query {
        const void *address;
        bool inside;
    } query{return_address, false};
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *data) {
            auto *q = static_cast<Query *>(data);
            auto at = reinterpret_cast<ElfW(Addr)>(q->address);
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const ElfW(Phdr) &ph = info->dlpi_phdr[i];
                ElfW(Addr) start = info->dlpi_addr + ph.p_vaddr;
                if (ph.p_type == PT_LOAD && at >= start && at < start + ph.p_memsz)
                    q->inside = true;
            }
            return 1; // the main program comes first; stop after it
        },
        &query);
    return query.inside;
}

template <typename F> F next(const char *name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

#define LOG(...)                                                                                   \
    do {                                                                                           \
        if (log_file() && from_program(__builtin_return_address(0)))                               \
            std::fprintf(log_file(), __VA_ARGS__);                                                 \
    } while (0)

struct AtExit {
    ~AtExit()
    {
        if (log_file())
            std::fprintf(log_file(), "swaps %ld\n", swaps.load());
    }
} at_exit;

} // namespace

extern "C" {

int _install_allegro_version_check(int system_id, int *errno_ptr, int (*atexit_ptr)(void (*)()),
                                   int version)
{
    static auto real = next<decltype(&_install_allegro_version_check)>(__func__);
    int result = real(system_id, errno_ptr, atexit_ptr, version);
    LOG("allegro_init() = %d\n", result);
    return result;
}

int install_allegro_gl()
{
    static auto real = next<decltype(&install_allegro_gl)>(__func__);
    int result = real();
    LOG("install_allegro_gl() = %d\n", result);
    return result;
}

void allegro_gl_clear_settings()
{
    static auto real = next<decltype(&allegro_gl_clear_settings)>(__func__);
    real();
    LOG("allegro_gl_clear_settings()\n");
}

void allegro_gl_set(int option, int value)
{
    static auto real = next<decltype(&allegro_gl_set)>(__func__);
    real(option, value);
    // Options are bits, but the priority ones (AGL_REQUIRE, ...) are negative.
    if (option < 0)
        LOG("allegro_gl_set(%d, %d)\n", option, value);
    else
        LOG("allegro_gl_set(%#x, %d)\n", static_cast<unsigned>(option), value);
}

void set_color_depth(int depth)
{
    static auto real = next<decltype(&set_color_depth)>(__func__);
    real(depth);
    LOG("set_color_depth(%d)\n", depth);
}

int set_gfx_mode(int card, int w, int h, int v_w, int v_h)
{
    static auto real = next<decltype(&set_gfx_mode)>(__func__);
    int result = real(card, w, h, v_w, v_h);
    LOG("set_gfx_mode(%#x, %d, %d, %d, %d) = %d\n", static_cast<unsigned>(card), w, h, v_w, v_h,
        result);
    return result;
}

int install_keyboard()
{
    static auto real = next<decltype(&install_keyboard)>(__func__);
    int result = real();
    LOG("install_keyboard() = %d\n", result);
    return result;
}

int install_timer()
{
    static auto real = next<decltype(&install_timer)>(__func__);
    int result = real();
    LOG("install_timer() = %d\n", result);
    if (const char *down = std::getenv("SCENE_PROBE_ESC_DOWN"); down && *down == '1')
        key[KEY_ESC] = 1;
    return result;
}

void glXSwapBuffers(Display *dpy, GLXDrawable drawable)
{
    static auto real = next<decltype(&glXSwapBuffers)>(__func__);
    real(dpy, drawable);
    ++swaps;
}

} // extern "C"
