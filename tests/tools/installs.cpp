// Calls each of Allegro's install_* functions once, on the display it is
// given and with no mode set, no sound driver and no joystick: whatever each
// returns, its call is made. For the test that the probe logs every one of
// them among the start-up calls.
//
//   scene-installs

#include <allegro.h>

namespace
{

void tick() {}
void tick_with(void *) {}
int no_key_waiting()
{
    return 0;
}
int no_key()
{
    return 0;
}

} // namespace

int main()
{
    if (allegro_init() != 0)
        return 2;
    install_keyboard();
    install_timer();
    install_mouse();
    install_joystick(JOY_TYPE_NONE);
    install_sound(DIGI_NONE, MIDI_NONE, nullptr);
    install_sound_input(DIGI_NONE, MIDI_NONE);
    install_int(tick, 10);
    install_int_ex(tick, BPS_TO_TIMER(60));
    static int counter = 0;
    install_param_int(tick_with, &counter, 20);
    install_param_int_ex(tick_with, nullptr, MSEC_TO_TIMER(30));
    install_keyboard_hooks(no_key_waiting, no_key);
    return 0;
}
END_OF_MAIN()
