// Finding and loading the program's own files in data/.

#include "data_files.h"
#include "executable_dir.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// The source tree's data/, compiled in for a build that runs where it is
// built; empty for one that is carried elsewhere (the Windows release).
static const char source_data_dir[] = SCENE_SOURCE_DATA_DIR;

// Through Allegro, which takes the name as its loaders do.
static bool is_directory(const std::string &path)
{
    int attributes = 0;
    return file_exists(path.c_str(), FA_ALL, &attributes) && (attributes & FA_DIREC);
}

static bool is_file(const std::string &path)
{
    int attributes = 0;
    return file_exists(path.c_str(), FA_ALL, &attributes) && !(attributes & FA_DIREC);
}

// Where a package puts data/ (/usr/share/games/scene/data), compiled in for
// the package's build alone.
#ifdef SCENE_INSTALLED_DATA_DIR
static const char installed_data_dir[] = SCENE_INSTALLED_DATA_DIR;
#else
static const char installed_data_dir[] = "";
#endif

// Allegro loads a picture that is cut short as if the rest were white: a
// file shorter than its own header says is refused before it gets there.
// Where the pixels are run-length coded, only walking them tells how long the
// file must be.
namespace
{

class Bytes
{
  public:
    explicit Bytes(std::vector<unsigned char> bytes) : bytes_(std::move(bytes)) {}
    long size() const { return static_cast<long>(bytes_.size()); }
    unsigned at(long offset) const { return offset < size() ? bytes_[offset] : 0; }
    unsigned u16(long offset) const { return at(offset) | at(offset + 1) << 8; }
    unsigned long u32(long offset) const
    {
        return u16(offset) | static_cast<unsigned long>(u16(offset + 2)) << 16;
    }

  private:
    std::vector<unsigned char> bytes_;
};

std::string ends_at(long size, unsigned long said)
{
    return "the file ends at byte " + std::to_string(size) + ", its header says " +
           std::to_string(said);
}

std::string ends_within(long size, unsigned long got, unsigned long said, const char *of)
{
    return "the file ends at byte " + std::to_string(size) + ", after " + std::to_string(got) +
           " of the " + std::to_string(said) + " " + of + " its header says";
}

std::string bmp_cut_short(const Bytes &file)
{
    constexpr long file_header = 14;
    if (file.at(0) != 'B' || file.at(1) != 'M')
        return "";
    if (file.size() < file_header + 4)
        return ends_at(file.size(), file_header + 4);
    const unsigned long info = file.u32(file_header);
    const long header = file_header + static_cast<long>(info);
    if (file.size() < header)
        return ends_at(file.size(), header);
    // The OS/2 header has 16-bit sizes; Windows' (40 bytes or more) 32-bit ones.
    const bool os2 = info == 12;
    const long width = os2 ? file.u16(18) : static_cast<long>(file.u32(18));
    long height = os2 ? file.u16(20) : static_cast<long>(static_cast<int32_t>(file.u32(22)));
    height = std::labs(height);
    const unsigned bits = file.u16(os2 ? 24 : 28);
    const unsigned long compression = os2 ? 0 : file.u32(30);
    const unsigned long pixels_at = std::max<unsigned long>(file.u32(10), header);
    unsigned long pixel_bytes = 0;
    if (compression == 0 || compression == 3) // plain rows, or with bit masks
        pixel_bytes = (static_cast<unsigned long>(width) * bits + 31) / 32 * 4 * height;
    else // run-length coded: the header may say how long
        pixel_bytes = file.u32(34);
    if (static_cast<unsigned long>(file.size()) < pixels_at + pixel_bytes)
        return ends_at(file.size(), pixels_at + pixel_bytes);
    return "";
}

std::string tga_cut_short(const Bytes &file)
{
    constexpr long header = 18;
    if (file.size() < header)
        return ends_at(file.size(), header);
    const unsigned colour_map = file.at(1), kind = file.at(2);
    const unsigned long map_bytes = colour_map ? file.u16(5) * ((file.at(7) + 7) / 8) : 0;
    const unsigned long width = file.u16(12), height = file.u16(14);
    const unsigned long pixel = (file.at(16) + 7) / 8;
    const unsigned long pixels_at = header + file.at(0) + map_bytes;
    const unsigned long pixels = width * height;
    if (kind >= 1 && kind <= 3) {
        if (static_cast<unsigned long>(file.size()) < pixels_at + pixels * pixel)
            return ends_at(file.size(), pixels_at + pixels * pixel);
        return "";
    }
    if (kind < 9 || kind > 11)
        return "";
    // Packets: a count, then one pixel repeated or that many pixels.
    unsigned long got = 0, at = pixels_at;
    while (got < pixels) {
        if (at >= static_cast<unsigned long>(file.size()))
            return ends_within(file.size(), got, pixels, "pixels");
        const unsigned packet = file.at(static_cast<long>(at));
        const unsigned long count = (packet & 0x7f) + 1;
        at += 1 + (packet & 0x80 ? pixel : count * pixel);
        if (at > static_cast<unsigned long>(file.size()))
            return ends_within(file.size(), got, pixels, "pixels");
        got += count;
    }
    return "";
}

std::string pcx_cut_short(const Bytes &file)
{
    constexpr long header = 128;
    constexpr unsigned pcx_mark = 0x0a;
    if (file.at(0) != pcx_mark)
        return "";
    if (file.size() < header)
        return ends_at(file.size(), header);
    if (file.u16(10) < file.u16(6))
        return "";
    const unsigned long height = file.u16(10) - file.u16(6) + 1;
    const unsigned long row = static_cast<unsigned long>(file.u16(66)) * file.at(65);
    // Runs: a byte with its top two bits set counts the byte after it.
    unsigned long decoded = 0;
    long at = header;
    while (decoded < row * height) {
        if (at >= file.size())
            return ends_within(file.size(), decoded / std::max(row, 1ul), height, "rows");
        const unsigned byte = file.at(at++);
        if ((byte & 0xc0) == 0xc0) {
            if (at >= file.size())
                return ends_within(file.size(), decoded / std::max(row, 1ul), height, "rows");
            ++at;
            decoded += byte & 0x3f;
        } else {
            ++decoded;
        }
    }
    return "";
}

// What is wrong with the length of the picture at `path`, or "" when
// nothing is (or it is of a kind not looked at here, or cannot be read:
// Allegro then says why).
std::string cut_short(const std::string &path)
{
    PACKFILE *in = pack_fopen(path.c_str(), F_READ);
    if (!in)
        return "";
    std::vector<unsigned char> bytes;
    unsigned char chunk[4096];
    for (long got; (got = pack_fread(chunk, sizeof chunk, in)) > 0;)
        bytes.insert(bytes.end(), chunk, chunk + got);
    pack_fclose(in);
    if (bytes.empty())
        return "the file is empty";
    std::string kind = get_extension(path.c_str());
    std::transform(kind.begin(), kind.end(), kind.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const Bytes file(std::move(bytes));
    if (kind == "bmp")
        return bmp_cut_short(file);
    if (kind == "tga")
        return tga_cut_short(file);
    if (kind == "pcx")
        return pcx_cut_short(file);
    return "";
}

} // namespace

std::string data_file(const std::string &name)
{
    const std::string beside = native_path(executable_dir() + "/data/" + name);
    if (is_file(beside))
        return beside;
    if (installed_data_dir[0])
        return std::string(installed_data_dir) + "/" + name;
    if (!source_data_dir[0])
        return beside;
    const std::string source = std::string(source_data_dir) + "/" + name;
    return is_file(source) ? source : beside;
}

BITMAP *load_data_bitmap(const std::string &name)
{
    const std::string path = data_file(name);
    const char *reason = nullptr;
    BITMAP *bitmap = nullptr;
    // Allegro opens a directory and then blames a bad address. A file it
    // cannot open gets the system's errno, one that is not a picture none.
    const std::string short_by = is_directory(path) ? "" : cut_short(path);
    if (is_directory(path))
        reason = "not a file";
    else if (!short_by.empty())
        reason = short_by.c_str();
    else {
        errno = 0;
        bitmap = load_bitmap(path.c_str(), nullptr);
        if (!bitmap)
            reason = errno ? std::strerror(errno)
                           : "not a BMP, LBM, PCX or TGA picture that Allegro can read";
    }
    if (!bitmap) {
        // Named in the bytes of the file name, where those are not UTF-8
        // (by the locale); Windows takes UTF-8 for them.
        std::vector<char> named(path.size() + 1);
        if (get_filename_encoding() == U_UNICODE)
            named.assign(path.c_str(), path.c_str() + path.size() + 1);
        else
            do_uconvert(path.c_str(), U_CURRENT, named.data(), get_filename_encoding(),
                        static_cast<int>(named.size()));
        std::fprintf(stderr, "scene: cannot load %s: %s\n", named.data(), reason);
    }
    return bitmap;
}
