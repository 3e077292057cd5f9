// The register's file read through aside once the run holds it: damage found there, or met by
// the clerk's work at any time, is told, and the run stops before it writes anything more over
// the file.
#pragma once

#include "store/StoreMessage.h"

#include <memory>

class TDamageCheckStop;
class TDM;
class TfMain;

// The check's stop, for the run's end (nothing when there is no store to check).
std::shared_ptr<TDamageCheckStop> WatchForStoreDamage(TfMain &main, TDM &dm);
// The file is damaged: the message told, the store written no more, the run ended.
void StopForDamage(TfMain &main, TDM &dm, const StoreMessage &damage);
