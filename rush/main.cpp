/*
 * Hands the name, arguments, game and its sounds to start::main.
 */
#include "rush.h"

#include "start.h"

int main(int argc, char** argv) { return start::main("rush", argc, argv, rush::run, rush::sounds); }
END_OF_MAIN()
