/*
 * Hands the program name, its arguments, gallery::run and gallery::sounds to start::main, and
 * returns its result.
 */
#include "gallery.h"

#include "start.h"

int main(int argc, char** argv) { return start::main("gallery", argc, argv, gallery::run, gallery::sounds); }
END_OF_MAIN()
