// Entry point of qiv-pos (and of qiv-pos-test, the same program built with test settings).
#include "apps/pos/app_main.h"
#include "apps/pos/test_settings.h"

int main(int argc, char** argv) { return qiv::run_app(argc, argv, qiv::load_test_settings()); }
