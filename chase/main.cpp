#include "chase.h"

int main(int argc, char** argv) { return chase::run(argc, argv); }
END_OF_MAIN()
