// Pictures for the tests of the program's own files, made on the spot.
#pragma once

#include <string>

// A 24-bit BMP of `width` x `height` pixels, all white.
inline std::string bmp(int width, int height)
{
    const int row = (width * 3 + 3) / 4 * 4, pixels = row * height;
    std::string file = "BM";
    auto put = [&file](unsigned long value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            file += static_cast<char>((value >> (8 * i)) & 0xff);
    };
    put(54 + pixels, 4), put(0, 4), put(54, 4);
    put(40, 4), put(width, 4), put(height, 4), put(1, 2), put(24, 2);
    put(0, 4), put(pixels, 4), put(2835, 4), put(2835, 4), put(0, 4), put(0, 4);
    file.append(pixels, '\xff');
    return file;
}
