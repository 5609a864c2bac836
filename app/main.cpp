/*
 * Hands the command line to run; main returns 0 once run returns.
 */
#include "app/shell/run.hpp"

int main(int argc, char** argv) { lekta::app::run(argc, argv); }
