// The register's file read through aside once the run holds it: damage found there is told, and
// the run stops before it writes anything more over the file.
#pragma once

#include <memory>

class TDamageCheckStop;
class TDM;
class TfMain;

// The check's stop, for the run's end (nothing when there is no store to check).
std::shared_ptr<TDamageCheckStop> WatchForStoreDamage(TfMain &main, TDM &dm);
