// Puts the statistics page into the main window at start-up and wires its dictionary pickers,
// status bar and chamber heading.
#pragma once

class TDM;
class TfMain;

// Creates the statistics page (Pages.statistics) over the data module's store and countries and
// places it in the page host without showing it; the statistics action then shows it.
void WireStatistics(TfMain &main, TDM &dm);
