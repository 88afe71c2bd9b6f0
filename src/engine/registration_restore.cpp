// Until the restore rules are in, "/K" writes nothing back.
#include "engine/registration_restore.h"

RestoreRegistration::RestoreRegistration() {}
void RestoreRegistration::Repair() {}
void RestoreRegistration::EnableAutorun() {}
