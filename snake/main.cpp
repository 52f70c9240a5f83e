#include "snake.h"

int main() { return snake::run(); }
END_OF_MAIN()
