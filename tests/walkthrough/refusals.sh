#!/usr/bin/env bash
# update-references refuses a program that does not start, ends before its
# first frame, crashes, reads through a null pointer at frame 300 or raises a
# GL error: one line naming the frame, the call and the error, status 1 and
# the references as they were.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
put_skeleton

refuse() {
    local what=$1 anchor=$2 text=$3 expected=$4
    step "update-references refuses a program that $what"
    cp "$skeleton/src/main.cpp" "$main"
    insert_after "#include <cstdio>" "#include <csignal>"
    insert_after "$anchor" "$text"
    if "$accept" >"$work/refused.out" 2>"$work/refused.err"; then
        fail "expected update-references to refuse a program that $what" "$work/refused.out"
    fi
    { [[ $(wc -l <"$work/refused.err") == 1 ]] && grep -q "$expected" "$work/refused.err"; } ||
        fail "expected one line matching '$expected' from update-references for a program that $what" \
            "$work/refused.err"
    expect_skeleton_references "$work/refused.err"
}
refuse "does not start" "start_safety_nets();" \
    "    std::fputs(\"scene: stopped\\n\", stderr); return 1;" \
    '^update-references: scene exited with status 1 before presenting a frame; its stderr: scene: stopped; nothing changed$'
refuse "ends before its first frame" "glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);" \
    "    return 0;" \
    '^update-references: scene exited with status 0 before presenting a frame; .*nothing changed$'
refuse "crashes" "    allegro_gl_flip();" \
    "    static int frames = 0; if (++frames == 20) std::raise(SIGKILL);" \
    '^update-references: scene killed by signal 9 .*; nothing changed$'
refuse "reads through a null pointer at frame 300" "glTranslatef(object_x, 0.0f, object_z);" \
    "    static int frames = 0; if (++frames == 300) { volatile int *null = nullptr; (void)*null; }" \
    '^update-references: scene killed by signal 11 (Segmentation fault) in frame 300, after presenting 299 of its 600 frames; its stderr: scene: ended by SIGSEGV (segmentation fault); nothing changed$'
refuse "raises a GL error" "glTranslatef(object_x, 0.0f, object_z);" \
    "    glEnable(GL_TEXTURE_3D + 12345);" \
    '^update-references: scene raised GL_INVALID_ENUM from glEnable(0xb0a8) at frame 1; nothing changed$'
cp "$skeleton/src/main.cpp" "$main"
step "done"
