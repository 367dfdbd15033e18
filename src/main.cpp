/*
 * Runs the application and returns its status as exit code.
 */
#include "norvalis/run_application.hpp"

int main(int, char**) {
    return norvalis::runApplication();
}
