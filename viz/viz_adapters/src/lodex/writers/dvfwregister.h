// dvfwregister.h: every writer of this library, registered at once.
//
// Programs that convert (hn2conv, the adapter) call dvfwRegisterAll once
// at start-up, before any conversion selects its outputs; each format
// family registers its own writers with the registry (dvfwriters.h).
#pragma once

void dvfwRegisterAll();
