#include "scripts.h"
void play_snake(xdrive::Game&, xdrive::Shots&) {}
