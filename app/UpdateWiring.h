// Puts the offline update package behind the main window's "Модифицировать АРМ".
#pragma once

class TDM;
class TfMain;

void WireUpdatePackage(TfMain &main, TDM &dm);
