// dvfwregister.cpp: every writer of this library, registered at once
// (dvfwregister.h).
#include "viz/viz_adapters/src/lodex/writers/dvfwregister.h"

#include "viz/viz_adapters/src/lodex/writers/conn/dconnoutput.h"
#include "viz/viz_adapters/src/lodex/writers/ed/ded1woutput.h"
#include "viz/viz_adapters/src/lodex/writers/hn/dhnwoutput.h"
#include "viz/viz_adapters/src/lodex/writers/hpgl/dvfhpglwrite.h"
#include "viz/viz_adapters/src/lodex/writers/ol/dvfolwrite.h"
#include "viz/viz_adapters/src/lodex/writers/pmk/dpmkwrite.h"
#include "viz/viz_adapters/src/lodex/writers/vdi/dvdiwrite.h"

// Each call adds the writers of one format family to the registry. A new family needs its header
// included above and its own call here; without that call, this function leaves its writers out of
// the registry.
void dvfwRegisterAll() {
  dhnwRegisterWriters();
  dvfHpglRegisterWriter();
  ded1wRegisterWriters();
  dconnRegisterWriters();
  dvfOLRegisterWriters();
  pmkRegisterWriters();
  dvdiwRegisterWriters();
}
