// Preloaded into weston-screenshooter: the output it saves is opaque, and the
// fourth byte of each of its pixels holds whatever a program left in its
// framebuffer's alpha, not coverage. The tool gives its pixels to cairo as
// premultiplied ARGB, whose PNG writer divides each colour by that byte and
// wraps past 255 where a colour is brighter than its alpha (181 under an
// alpha of 163 is saved as 27): no reader can tell that from a true 27.
// Given as RGB24, the same pixels are saved as they are, the byte unread.

#include <dlfcn.h>

namespace
{

// cairo_format_t's values, fixed by cairo's ABI.
constexpr int cairo_format_argb32 = 0;
constexpr int cairo_format_rgb24 = 1;

using Create = void *(*)(unsigned char *, int, int, int, int);

} // namespace

extern "C" void *cairo_image_surface_create_for_data(unsigned char *data, int format, int width,
                                                     int height, int stride)
{
    static const Create real =
        reinterpret_cast<Create>(dlsym(RTLD_NEXT, "cairo_image_surface_create_for_data"));
    return real(data, format == cairo_format_argb32 ? cairo_format_rgb24 : format, width, height,
                stride);
}
