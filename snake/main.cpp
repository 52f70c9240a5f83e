/*
 * Passes the program's name, arguments, run loop and sounds to start::main.
 */
#include "snake.h"

#include "start.h"

int main(int argc, char** argv) { return start::main("snake", argc, argv, snake::run, snake::sounds); }
END_OF_MAIN()
