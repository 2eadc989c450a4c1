#pragma once

// start_clock() and stop_clock() under their linker names, for the programs
// linked with -Wl,--wrap=_Z11start_clockv -Wl,--wrap=_Z10stop_clockv: the
// routines' calls then go to the two __wrap_ functions, which such a program
// defines, and those reach the clock through the two __real_ ones.

extern "C" void __real__Z11start_clockv();
extern "C" void __real__Z10stop_clockv();
extern "C" void __wrap__Z11start_clockv();
extern "C" void __wrap__Z10stop_clockv();
