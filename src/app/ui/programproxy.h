#pragma once
// Hands the program's own proxy (Options, "Use Proxy") to Qt's network
// stack, which the browser pane uses; without it the system's settings
// ($http_proxy and friends) apply, as they do for the engine's transfers.
// Call at start and after the options dialog was confirmed.
void ApplyProgramProxy();
