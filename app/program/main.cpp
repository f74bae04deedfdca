// IzvestajKVD: the statistics program.
#include "app/program.h"

int main() { return app::RunProgram(); }
