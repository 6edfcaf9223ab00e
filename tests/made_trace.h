// Traces made call by call as apitrace's tracer writes them (its
// docs/FORMAT.markdown), for the tests of what reads them: each value in the
// tracer's encoding, and a function, enumeration, bitmask or structure
// written out in full where it first comes and by its number after that.
#pragma once

#include "fixture/trace_file.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace made
{

inline std::string varint(uint64_t value)
{
    std::string out;
    for (; value >= 0x80; value >>= 7)
        out += static_cast<char>(value | 0x80);
    return out + static_cast<char>(value);
}
inline std::string name(const std::string &text)
{
    return varint(text.size()) + text;
}

inline std::string null()
{
    return std::string(1, '\0');
}
inline std::string truth(bool yes)
{
    return std::string(1, yes ? 2 : 1);
}
inline std::string integer(int64_t value)
{
    return value < 0 ? "\x03" + varint(static_cast<uint64_t>(-value)) : "\x04" + varint(value);
}
inline std::string real(float value)
{
    std::string bytes(sizeof value, '\0');
    std::memcpy(bytes.data(), &value, sizeof value);
    return "\x05" + bytes;
}
inline std::string real(double value)
{
    std::string bytes(sizeof value, '\0');
    std::memcpy(bytes.data(), &value, sizeof value);
    return "\x06" + bytes;
}
inline std::string text(const std::string &value)
{
    return "\x07" + name(value);
}
inline std::string blob(const std::string &bytes)
{
    return "\x08" + name(bytes);
}
inline std::string array(const std::vector<std::string> &values)
{
    std::string out = "\x0b" + varint(values.size());
    for (const auto &value : values)
        out += value;
    return out;
}
inline std::string pointer(uint64_t address)
{
    return "\x0d" + varint(address);
}
inline std::string representation(const std::string &shown, const std::string &machine)
{
    return "\x0e" + shown + machine;
}
inline std::string wide(const std::u32string &value)
{
    std::string out = "\x0f" + varint(value.size());
    for (char32_t c : value)
        out += varint(c);
    return out;
}

// A call's details: an argument by its place, the result, the tracer's
// flags (1: a call it made up), a stack of frames each given by number.
inline std::string argument(uint64_t place, const std::string &value)
{
    return "\x01" + varint(place) + value;
}
inline std::string result(const std::string &value)
{
    return "\x02" + value;
}
inline std::string flags(uint64_t bits)
{
    return "\x05" + varint(bits);
}

class Trace
{
  public:
    using Names = std::vector<std::pair<std::string, int64_t>>;

    std::string enumeration(const std::string &type, const Names &names, int64_t value)
    {
        std::string out = "\x09" + signature(enumerations_, type);
        if (first_) {
            out += varint(names.size());
            for (const auto &[text, number] : names)
                out += name(text) + integer(number);
        }
        return out + integer(value);
    }
    std::string bitmask(const std::string &type, const Names &names, uint64_t value)
    {
        std::string out = "\x0a" + signature(bitmasks_, type);
        if (first_) {
            out += varint(names.size());
            for (const auto &[text, number] : names)
                out += name(text) + varint(number);
        }
        return out + varint(value);
    }
    std::string structure(const std::string &type, const std::vector<std::string> &members,
                          const std::vector<std::string> &values)
    {
        std::string out = "\x0c" + signature(structures_, type);
        if (first_) {
            out += name(type) + varint(members.size());
            for (const auto &member : members)
                out += name(member);
        }
        for (const auto &value : values)
            out += value;
        return out;
    }
    // A frame of a call's stack, given as the detail that holds it.
    std::string backtrace(const std::string &module, const std::string &function, uint64_t line)
    {
        std::string out = "\x04" + varint(1) + signature(frames_, module + function);
        if (first_)
            out += "\x01" + name(module) + "\x02" + name(function) + "\x04" + varint(line) + '\0';
        return out;
    }

    // A call begun: its number.
    uint64_t begin(const std::string &function, const std::vector<std::string> &arguments,
                   const std::string &details, uint64_t thread = 0)
    {
        bytes_ += '\0' + varint(thread) + signature(functions_, function);
        if (first_) {
            bytes_ += name(function) + varint(arguments.size());
            for (const auto &argument : arguments)
                bytes_ += name(argument);
        }
        bytes_ += details + '\0';
        return calls_++;
    }
    // Its return, with what it gave back: its result, its output arguments.
    void end(uint64_t call, const std::string &details = "")
    {
        bytes_ += '\x01' + varint(call) + details + '\0';
    }
    void call(const std::string &function, const std::vector<std::string> &arguments,
              const std::string &details, const std::string &returned = "", uint64_t thread = 0)
    {
        end(begin(function, arguments, details, thread), returned);
    }

    uint64_t calls() const { return calls_; }

    // In chunks of Snappy of `chunk` bytes, as the tracer writes them but
    // smaller, so that calls lie across chunks; `cut` bytes short.
    void write(const std::string &path, size_t chunk = 1000, size_t cut = 0) const
    {
        const std::string stream =
            varint(6) + varint(6) + name("process.name") + name("/made/scene") + name("") + bytes_;
        std::string file = "at", compressed;
        for (size_t at = 0; at < stream.size(); at += chunk) {
            headless::snappy_compress(std::string_view(stream).substr(at, chunk), compressed);
            const auto length = static_cast<uint32_t>(compressed.size());
            for (int i = 0; i < 4; ++i)
                file += static_cast<char>(length >> (8 * i));
            file += compressed;
        }
        std::ofstream(path, std::ios::binary) << file.substr(0, file.size() - cut);
    }

  private:
    std::string signature(std::map<std::string, uint64_t> &known, const std::string &key)
    {
        first_ = known.count(key) == 0;
        if (first_) {
            const uint64_t number = known.size();
            known[key] = number;
        }
        return varint(known[key]);
    }

    std::string bytes_;
    std::map<std::string, uint64_t> functions_, enumerations_, bitmasks_, structures_, frames_;
    bool first_ = false;
    uint64_t calls_ = 0;
};

} // namespace made
