// The register's file read through aside once the run holds it: damage found there is told, and
// the run stops before it writes anything more over the file.
#pragma once

class TDM;
class TfMain;

void WatchForStoreDamage(TfMain &main, TDM &dm);
