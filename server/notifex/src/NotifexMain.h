// The program: "/uninstall" removes the service (and asks a running tray to exit);
// otherwise the tray runs, with "/runservice" starting the service as it comes up.
// Runs on the main thread; returns the exit code.
#pragma once

#include <memory>

class PalletDesktop;

// desktop: null for the Qt one.
int notifexMain(int argc, char** argv, const std::shared_ptr<PalletDesktop>& desktop = nullptr);
