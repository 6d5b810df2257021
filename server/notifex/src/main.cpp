/*
 * Passes the command line to notifexMain and returns its result.
 */
#include "NotifexMain.h"

int main(int argc, char** argv) { return notifexMain(argc, argv); }
