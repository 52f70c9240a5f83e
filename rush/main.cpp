#include "rush.h"

int main(int argc, char** argv) { return rush::run(argc, argv); }
END_OF_MAIN()
