// Puts the synchronisation page behind the main window's synchronisation action.
#pragma once

class TDM;
class TfMain;

// The page "fSync", made on the first use of the action; its worker runs go through the launcher.
void WireSync(TfMain &main, TDM &dm);
