// framework.h: the conversion framework's core services, the lowest library
// of the 3D library: messages, traces and allocation, pools, tables and
// names (dpg/), file streams and the text parser (dfu/), the settings
// registry (dreg/) and recipes (drcp/), the XML-like tokenizer (dxml/),
// plug-in libraries (dso/), the adapter and its link to its parent
// (dvcon/), data management and packages (vault/, pkg/).
//
// One include for a program or library that uses it; the library's own
// sources include the headers they need.
#pragma once

#include "viz/viz_adapters/src/lodex/framework/dfu/dfufile.h"
#include "viz/viz_adapters/src/lodex/framework/dfu/dfuparse.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgalloc.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgcharset.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgdir.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgfilename.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpghash.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpglibraries.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmonitor.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgoption.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgpool.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgregex.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgstrings.h"
#include "viz/viz_adapters/src/lodex/framework/drcp/drcprecipe.h"
#include "viz/viz_adapters/src/lodex/framework/dreg/dregistry.h"
#include "viz/viz_adapters/src/lodex/framework/dso/dsofile.h"
#include "viz/viz_adapters/src/lodex/framework/dvcon/dvconargs.h"
#include "viz/viz_adapters/src/lodex/framework/dvcon/dvconcommand.h"
#include "viz/viz_adapters/src/lodex/framework/dvcon/dvconjob.h"
#include "viz/viz_adapters/src/lodex/framework/dvcon/dvconlink.h"
#include "viz/viz_adapters/src/lodex/framework/dvcon/dvconprocess.h"
#include "viz/viz_adapters/src/lodex/framework/dxml/dxmltoken.h"
#include "viz/viz_adapters/src/lodex/framework/pkg/dpgzip.h"
#include "viz/viz_adapters/src/lodex/framework/vault/dvconpackage.h"
#include "viz/viz_adapters/src/lodex/framework/vault/dvconvaultry.h"
