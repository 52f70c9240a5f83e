/*
 * Hands the chase game's run function and sounds to start::main with the command line.
 */
#include "chase.h"

#include "start.h"

int main(int argc, char** argv) { return start::main("chase", argc, argv, chase::run, chase::sounds); }
END_OF_MAIN()
