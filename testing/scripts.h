// The scripted sessions of the play command's no-display mode: each plays
// its game through the driver from a shown window until the game ends by
// its own rules (or the script ends it as a player would), taking
// screenshots on the way.
#pragma once

#include "xdrive.h"

void play_gallery(xdrive::Game& game, xdrive::Shots& shots);
void play_snake(xdrive::Game& game, xdrive::Shots& shots);
void play_chase(xdrive::Game& game, xdrive::Shots& shots);
void play_rush(xdrive::Game& game, xdrive::Shots& shots);
