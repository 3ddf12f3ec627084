#include "patch/run.h"

int main(int argc, char** argv)
{
    run_krestix(argc, argv);
}
