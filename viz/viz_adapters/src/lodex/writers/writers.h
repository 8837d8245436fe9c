// writers.h: the writers of 3D files, one folder per format family (hn/,
// ed/, asxml/, conn/, hpgl/, ol/, pmk/, vdi/, with common/ the text and
// saving they share), and their registration with the conversion stage.
//
// One include for a program or library that uses it; the library's own
// sources include the headers they need.
#pragma once

#include "viz/viz_adapters/src/lodex/writers/asxml/dasxmlwrite.h"
#include "viz/viz_adapters/src/lodex/writers/common/dwgzip.h"
#include "viz/viz_adapters/src/lodex/writers/common/dwsave.h"
#include "viz/viz_adapters/src/lodex/writers/common/dwtext.h"
#include "viz/viz_adapters/src/lodex/writers/conn/dconnoutput.h"
#include "viz/viz_adapters/src/lodex/writers/conn/dgbfwrite.h"
#include "viz/viz_adapters/src/lodex/writers/conn/dpswrite.h"
#include "viz/viz_adapters/src/lodex/writers/dvfwregister.h"
#include "viz/viz_adapters/src/lodex/writers/ed/ded1woutput.h"
#include "viz/viz_adapters/src/lodex/writers/ed/ded1write.h"
#include "viz/viz_adapters/src/lodex/writers/hn/dhngmodel.h"
#include "viz/viz_adapters/src/lodex/writers/hn/dhngwrite.h"
#include "viz/viz_adapters/src/lodex/writers/hn/dhnswrite.h"
#include "viz/viz_adapters/src/lodex/writers/hn/dhnwappearance.h"
#include "viz/viz_adapters/src/lodex/writers/hn/dhnwoutput.h"
#include "viz/viz_adapters/src/lodex/writers/hpgl/dvfhpglwrite.h"
#include "viz/viz_adapters/src/lodex/writers/ol/dvfol4write.h"
#include "viz/viz_adapters/src/lodex/writers/ol/dvfolencode.h"
#include "viz/viz_adapters/src/lodex/writers/ol/dvfolwrite.h"
#include "viz/viz_adapters/src/lodex/writers/ol/dvfolwriter.h"
#include "viz/viz_adapters/src/lodex/writers/pmk/dpmkrecord.h"
#include "viz/viz_adapters/src/lodex/writers/pmk/dpmkwrite.h"
#include "viz/viz_adapters/src/lodex/writers/vdi/dvdiwrite.h"
