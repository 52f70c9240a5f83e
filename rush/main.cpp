#include "rush.h"

int main() { return rush::run(); }
END_OF_MAIN()
