// Puts printing into the main window at start-up: the preview page (Pages.view) and the print
// page (Pages.print), made on first use, and the register's reports.
#pragma once

class TDM;
class TfMain;

// Needs the register page (WireRegister first); without it nothing is done and the view and
// print actions stay disabled.
void WirePrinting(TfMain &main, TDM &dm);
