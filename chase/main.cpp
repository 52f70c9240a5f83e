#include "chase.h"

#include "start.h"

int main(int argc, char** argv) { return start::main("chase", argc, argv, chase::run); }
END_OF_MAIN()
