#pragma once

// The print channels ("printwaycfg") and the server settings ("srvcfg") read from the local settings database into
// the program-wide state, at start-up and at every start of the print service. A table that cannot be read raises
// the closed table's error (the select itself is in the error log).

// Rebuilds the four channel arrays in "actid asc,printwayid asc" order and resets the round-robin position.
void LoadPrintChannels();
// Reads the first "srvcfg" row (an empty table reads as 0 and empty texts) and rebuilds SrvBaseUrl.
void LoadServerConfig();
