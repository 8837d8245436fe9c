// modelviewservices.h: the renderer's view matrices and current projection
// view as the document model's model views (modelview.h) ask for them: they
// cannot call up into the renderer themselves.
#pragma once

#include "engine/document/model/modelview.h"

// The whole table of the model-view services.
const ModelViewServices* GEO_ModelViewServices();
