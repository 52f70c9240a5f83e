#include "snake.h"

int main(int argc, char** argv) { return snake::run(argc, argv); }
END_OF_MAIN()
