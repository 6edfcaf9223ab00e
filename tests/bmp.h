// Pictures for the tests of the program's own files, made on the spot.
#pragma once

#include <string>

// `value` in `bytes` bytes, least significant first, as these formats keep it.
inline void put_le(std::string &file, unsigned long value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        file += static_cast<char>((value >> (8 * i)) & 0xff);
}

// A 24-bit BMP of `width` x `height` pixels, all white.
inline std::string bmp(int width, int height)
{
    const int row = (width * 3 + 3) / 4 * 4, pixels = row * height;
    std::string file = "BM";
    auto put = [&file](unsigned long value, int bytes) { put_le(file, value, bytes); };
    put(54 + pixels, 4), put(0, 4), put(54, 4);
    put(40, 4), put(width, 4), put(height, 4), put(1, 2), put(24, 2);
    put(0, 4), put(pixels, 4), put(2835, 4), put(2835, 4), put(0, 4), put(0, 4);
    file.append(pixels, '\xff');
    return file;
}

// A 24-bit TGA of `width` x `height` white pixels, plain or run-length coded
// (in runs of up to 128).
inline std::string tga(int width, int height, bool run_length)
{
    std::string file;
    put_le(file, 0, 2), put_le(file, run_length ? 10 : 2, 1), put_le(file, 0, 5);
    put_le(file, 0, 4), put_le(file, width, 2), put_le(file, height, 2), put_le(file, 24, 1);
    put_le(file, 0x20, 1); // top row first
    if (!run_length)
        return file.append(3 * width * height, '\xff');
    for (int left = width * height; left > 0; left -= 128) {
        const int run = left < 128 ? left : 128;
        put_le(file, 0x80 | (run - 1), 1);
        file.append(3, '\xff');
    }
    return file;
}

// A 24-bit PCX (three planes) of `width` x `height` white pixels, each row of
// a plane in runs of up to 63.
inline std::string pcx(int width, int height)
{
    const int row = (width + 1) / 2 * 2;
    std::string file;
    put_le(file, 0x0a, 1), put_le(file, 5, 1), put_le(file, 1, 1), put_le(file, 8, 1);
    put_le(file, 0, 4), put_le(file, width - 1, 2), put_le(file, height - 1, 2);
    put_le(file, 72, 2), put_le(file, 72, 2), file.append(48, '\0'), put_le(file, 0, 1);
    put_le(file, 3, 1), put_le(file, row, 2), put_le(file, 1, 2);
    file.append(128 - file.size(), '\0');
    for (int line = 0; line < 3 * height; ++line)
        for (int left = row; left > 0; left -= 63) {
            put_le(file, 0xc0 | (left < 63 ? left : 63), 1);
            file += '\xff';
        }
    return file;
}
