// Puts the register page into the main window at start-up: the page in the page host, its
// hooks to the main window's actions and status bar, and the main window's links to it.
#pragma once

class TDM;
class TfMain;

// Creates the register page (Pages.list) over the data module's store and countries, places
// it in the main window's page host without showing it, and wires both ways. The page owns the
// run's certificate operations, which get this run's database-in-use marker.
void WireRegister(TfMain &main, TDM &dm);
