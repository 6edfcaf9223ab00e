// What reads apitrace's traces (fixture/trace_file.h) and the dump made from
// what it reads (fixture/dump.cpp), held to apitrace's own dump of the whole
// trace, on traces made as its tracer writes them (made_trace.h).

#include "fixture/reference.h"
#include "fixture/trace_file.h"
#include "made_trace.h"
#include "probe/probe.h"
#include "scene_test.h"

#include <random>

using namespace headless;

namespace
{

// A scene's start-up, the probe's mark and its fixed state, with values of
// every kind and a picture's bytes that lie across many chunks.
void start(made::Trace &trace)
{
    using namespace made;
    const auto display = argument(0, pointer(0x5500));
    trace.call("glXQueryServerString", {"dpy", "screen", "name"},
               display + argument(1, integer(0)) +
                   argument(2, trace.enumeration("GLXname", {{"GLX_VERSION", 2}}, 2)),
               result(text("1.4")));
    trace.call("glXGetVisualFromFBConfig", {"dpy", "config"}, display + argument(1, pointer(0x77)),
               result(array({trace.structure("XVisualInfo", {"visual", "visualid", "depth"},
                                             {pointer(0x99), integer(33), integer(24)})})));
    trace.call("glStringMarkerGREMEDY", {"len", "string"},
               argument(0, integer(26)) + argument(1, text(probe_trace_mark)));
    std::string picture;
    for (int i = 0; i < 3 << 19; ++i)
        picture += static_cast<char>(i * 7 / 3);
    trace.call("glTexImage2D", {"target", "pixels"},
               argument(0, trace.enumeration("GLenum", {{"GL_TEXTURE_2D", 0xde1}}, 0xde1)) +
                   argument(1, blob(picture)));
    trace.call("glValues", {"negative", "precise", "wide", "shown", "none", "yes", "no", "quoted"},
               argument(0, integer(-5)) + argument(1, real(0.1)) + argument(2, wide(U"Zoë")) +
                   argument(3, representation(integer(4), pointer(4))) + argument(4, null()) +
                   argument(5, truth(true)) + argument(6, truth(false)) +
                   argument(7, text("a \"quoted\"\nline")));
}

std::string vertex(float x, float y)
{
    using namespace made;
    return argument(0, real(x)) + argument(1, real(y)) + argument(2, real(0.0f));
}

// The passes of a scene, each the one before but for: the angle it turns by;
// a function and an enumeration first called in pass 3, and called on after;
// a call of pass 5 alone; an error in pass 6 (where glGetError gives
// GL_NO_ERROR, the dump shows no call); one argument in pass 7; the output
// of a call in pass 4 alone; the swap from another thread in pass 8, with a
// stack in passes 2 and 9 and the tracer's flag in 10. Then a teardown call
// that never returns.
made::Trace scene_trace()
{
    using namespace made;
    made::Trace trace;
    start(trace);
    const made::Trace::Names errors = {{"GL_NO_ERROR", 0}, {"GL_INVALID_ENUM", 0x500}};
    for (int pass = 1; pass <= 12; ++pass) {
        trace.call("glClear", {"mask"},
                   argument(0, trace.bitmask("GLbitfield",
                                             {{"GL_DEPTH_BUFFER_BIT", 0x100},
                                              {"GL_COLOR_BUFFER_BIT", 0x4000}},
                                             0x4100)));
        trace.call("glRotatef", {"angle", "x", "y", "z"},
                   argument(0, real(3.0f * pass)) + argument(1, real(0.0f)) +
                       argument(2, real(1.0f)) + argument(3, real(0.0f)));
        if (pass >= 3)
            trace.call(
                "glPolygonMode", {"face", "mode"},
                argument(0, trace.enumeration("GLpolygon", {{"GL_FRONT_AND_BACK", 0x408}}, 0x408)) +
                    argument(1, trace.enumeration("GLenum", {}, 0x1b01)));
        trace.call("glBegin", {"mode"}, argument(0, trace.enumeration("GLenum", {}, 4)));
        for (int v = 0; v < 30; ++v) {
            trace.call("glVertex3f", {"x", "y", "z"},
                       vertex(0.25f * v, pass == 7 && v == 11 ? 9.0f : 0.5f));
            if (pass == 5 && v == 14)
                trace.call("glFlush", {}, "");
        }
        trace.call("glEnd", {}, "");
        trace.call("glGetError", {}, "",
                   result(trace.enumeration("GLerror", errors, pass == 6 ? 0x500 : 0)));
        trace.call("glGetIntegerv", {"pname", "params"},
                   argument(0, trace.enumeration("GLenum", {}, 0xba2)),
                   argument(1, array({integer(0), integer(0), integer(pass == 4 ? 320 : 640),
                                      integer(480)})));
        std::string more;
        if (pass == 2 || pass == 9)
            more = trace.backtrace("scene", "oggetto", 42);
        if (pass == 10)
            more += flags(1);
        trace.call("glXSwapBuffers", {"dpy", "drawable"},
                   argument(0, pointer(0x5500)) + argument(1, integer(0x400002)) + more, "",
                   pass == 8 ? 1 : 0);
    }
    trace.begin("glXDestroyContext", {"dpy", "ctx"},
                argument(0, pointer(0x5500)) + argument(1, pointer(0x6600)));
    return trace;
}

// The calls `apitrace dump` shows of the whole of `trace`.
std::vector<std::string> whole_dump(const std::string &trace, const TempDir &dir)
{
    const std::string out = dir.file("whole.out"), err = dir.file("whole.err");
    Process apitrace(
        {{SCENE_APITRACE, "dump", "--color=never", "--call-nos=no", "--multiline=no", trace},
         environment(),
         out,
         err});
    const int status = apitrace.wait();
    EXPECT_TRUE(exited_with(status, 0))
        << "apitrace dump " << describe_status(status) << ": " << read_file(err);
    return call_lines(read_file(out));
}

std::vector<std::string> dumped(const std::string &trace, const TempDir &dir)
{
    std::vector<std::string> calls;
    dump_calls(trace, dir, [&](std::string &&call) { calls.push_back(std::move(call)); });
    return calls;
}

} // namespace

// What repeats is kept in a fraction of its bytes, and every byte comes back;
// a chunk cut short anywhere is refused.
TEST(TraceFile, SnappyKeepsEveryByteAndRefusesAChunkCutShort)
{
    std::mt19937 random(29);
    std::string noise(70000, '\0');
    for (char &c : noise)
        c = static_cast<char>(random());
    std::string calls;
    for (int i = 0; i < 4000; ++i)
        calls += "glVertex3f(x = " + std::to_string(i % 400) + ", y = 1.5, z = 0)";
    struct Case {
        const char *what;
        std::string bytes;
        bool shrinks;
    };
    const Case cases[] = {
        {"nothing", "", false},
        {"one byte", "a", false},
        {"noise", noise.substr(0, 100), false},
        {"one byte again and again", std::string(1000, 'x'), true},
        {"a call's text again and again", calls, true},
        {"noise again, further back than 64 KB", noise + noise, true},
    };
    for (const Case &c : cases) {
        std::string compressed, back;
        snappy_compress(c.bytes, compressed);
        EXPECT_TRUE(snappy_uncompress(compressed, back)) << c.what;
        EXPECT_TRUE(back == c.bytes)
            << c.what << ": " << back.size() << " bytes back of " << c.bytes.size();
        if (c.shrinks) {
            EXPECT_LT(compressed.size(), c.bytes.size() * 6 / 10) << c.what;
        }
    }
    std::string compressed, back;
    snappy_compress(calls, compressed);
    for (size_t cut = 0; cut < compressed.size(); ++cut)
        EXPECT_FALSE(snappy_uncompress(std::string_view(compressed).substr(0, cut), back))
            << "cut to " << cut << " of " << compressed.size() << " bytes";
}

// Whatever the trace holds, its dump is every call as `apitrace dump` shows
// the whole trace, in its order; a trace the reader does not read whole it
// stops at, saying why, and apitrace dumps it whole.
TEST(TraceFile, TheDumpIsApitracesOwnDumpOfTheWholeTrace)
{
    made::Trace threads = scene_trace();
    const uint64_t first = threads.begin("glFinish", {}, "", 0);
    const uint64_t second = threads.begin("glFlush", {}, "", 1);
    threads.end(second);
    threads.end(first);
    struct Case {
        const char *what;
        made::Trace trace;
        size_t cut;
        const char *stops; // what the reader says, if it stops
    };
    const Case cases[] = {
        {"a scene's", scene_trace(), 0, nullptr},
        {"calls of two threads at once", threads, 0, "calls of two threads begin each before"},
        {"cut short", scene_trace(), 500, "cut short"},
    };
    for (const Case &c : cases) {
        TempDir dir;
        const std::string path = dir.file("scene.trace");
        c.trace.write(path, 1000, c.cut);
        TraceReader reader(path);
        uint64_t calls = 0;
        for (TraceCall call; reader.next(call);)
            ++calls;
        if (c.stops) {
            EXPECT_NE(reader.unread().find(c.stops), std::string::npos)
                << c.what << ": expected the reader to stop where " << c.stops
                << "; it says: " << reader.unread();
        } else {
            EXPECT_EQ(reader.unread(), "") << c.what;
            EXPECT_EQ(calls, c.trace.calls()) << c.what;
        }
        const std::vector<std::string> whole = whole_dump(path, dir);
        ASSERT_GT(whole.size(), 100u) << c.what;
        const std::vector<std::string> shown = dumped(path, dir);
        EXPECT_TRUE(shown == whole) << c.what << ": the dump is not apitrace's dump of the whole:\n"
                                    << unified_diff(whole, "apitrace dump", shown, "dump_calls");
    }
}

// A pass that repeats the one before but for one argument fails, alone, with
// that argument in its diff: the call is no repeat of the call at its place.
TEST(TraceFile, OneArgumentChangedInOnePassFailsThatPassWithItsDiff)
{
    using namespace made;
    made::Trace trace;
    start(trace);
    for (int pass = 1; pass <= 10; ++pass) {
        for (int v = 0; v < 30; ++v)
            trace.call("glVertex3f", {"x", "y", "z"},
                       vertex(0.25f * v, pass == 7 && v == 11 ? 9.0f : 0.5f));
        trace.call("glXSwapBuffers", {"dpy", "drawable"},
                   argument(0, pointer(0x5500)) + argument(1, integer(0x400002)));
    }
    TempDir dir;
    trace.write(dir.file("scene.trace"));
    const CallStream stream = split_calls(dumped(dir.file("scene.trace"), dir));
    ASSERT_EQ(stream.passes.size(), 10u);
    ReferencePasses reference;
    reference.common = stream.passes[1];
    PassCheck check(reference);
    for (auto pass : stream.passes)
        check.add(std::move(pass));
    EXPECT_EQ(check.unlike(), 1);
    EXPECT_EQ(check.first_unlike(), 7);
    const std::string diff = unified_diff(reference.common, "pass.txt", check.first(), "pass 7");
    for (const char *line :
         {"\n-glVertex3f(x = 2.75, y = 0.5, z = 0)\n", "\n+glVertex3f(x = 2.75, y = 9, z = 0)\n"})
        EXPECT_NE(diff.find(line), std::string::npos) << "expected" << line << "in:\n" << diff;
}
