// Fills the start-up hooks and the service slots' defaults with the
// subsystems' functions; run by main before WinMain.
#pragma once
void App_InstallSubsystems();
