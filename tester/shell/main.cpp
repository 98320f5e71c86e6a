/*
 * Passes the command line unchanged to runTester and exits with its result.
 */
#include "application.h"

int main(int argc, char **argv)
{
    return runTester(argc, argv);
}
