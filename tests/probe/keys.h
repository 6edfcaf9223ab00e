// The keys a key script (fixture/keys.h) names, each as Allegro's KEY_ name
// without its prefix (what a scene reads: key[KEY_LEFT] is LEFT) and as the X
// keysym that XTest sends for it (XK_Left). One list for the probe, which
// reads Allegro's key[], and the fixture, which sends keysyms:
//
//   #define KEY(allegro, keysym) ...
//   SCENE_KEYS(KEY)
//
// Esc is left out: it ends scene. And the pointer's buttons, by the names a
// script gives them, their X button number and their bit in Allegro's
// mouse_b (pointer_buttons).
#pragma once

// clang-format off
#define SCENE_KEYS(entry)                                                                          \
    entry(A, a) entry(B, b) entry(C, c) entry(D, d) entry(E, e) entry(F, f) entry(G, g)            \
    entry(H, h) entry(I, i) entry(J, j) entry(K, k) entry(L, l) entry(M, m) entry(N, n)            \
    entry(O, o) entry(P, p) entry(Q, q) entry(R, r) entry(S, s) entry(T, t) entry(U, u)            \
    entry(V, v) entry(W, w) entry(X, x) entry(Y, y) entry(Z, z) entry(0, 0) entry(1, 1)            \
    entry(2, 2) entry(3, 3) entry(4, 4) entry(5, 5) entry(6, 6) entry(7, 7) entry(8, 8)            \
    entry(9, 9) entry(F1, F1) entry(F2, F2) entry(F3, F3) entry(F4, F4) entry(F5, F5)              \
    entry(F6, F6) entry(F7, F7) entry(F8, F8) entry(F9, F9) entry(F10, F10) entry(F11, F11)        \
    entry(F12, F12) entry(LEFT, Left) entry(RIGHT, Right) entry(UP, Up) entry(DOWN, Down)          \
    entry(SPACE, space) entry(ENTER, Return) entry(BACKSPACE, BackSpace) entry(TAB, Tab)           \
    entry(INSERT, Insert) entry(DEL, Delete) entry(HOME, Home) entry(END, End)                     \
    entry(PGUP, Prior) entry(PGDN, Next) entry(LSHIFT, Shift_L) entry(RSHIFT, Shift_R)             \
    entry(LCONTROL, Control_L) entry(RCONTROL, Control_R) entry(ALT, Alt_L)                        \
    entry(MINUS, minus) entry(EQUALS, equal) entry(OPENBRACE, bracketleft)                         \
    entry(CLOSEBRACE, bracketright) entry(COLON, semicolon) entry(QUOTE, apostrophe)               \
    entry(BACKSLASH, backslash) entry(COMMA, comma) entry(STOP, period) entry(SLASH, slash)        \
    entry(TILDE, grave) entry(ENTER_PAD, KP_Enter) entry(PLUS_PAD, KP_Add)                         \
    entry(MINUS_PAD, KP_Subtract) entry(ASTERISK, KP_Multiply) entry(SLASH_PAD, KP_Divide)
// clang-format on

struct PointerButton {
    const char *name;
    int x_button, bit;
};
constexpr PointerButton pointer_buttons[] = {
    {"MOUSE_LEFT", 1, 1}, {"MOUSE_RIGHT", 3, 2}, {"MOUSE_MIDDLE", 2, 4}};
