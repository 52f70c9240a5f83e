#include "scripts.h"
void play_gallery(xdrive::Game&, xdrive::Shots&) {}
