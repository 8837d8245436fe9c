// modelviewservices.h: the renderer's view matrices and current projection
// view handed to the document model's model views (modelview.h), which
// cannot call up into the renderer itself.
#pragma once

// Installs the renderer's entries of the model-view services table.
void RND_InstallModelViewServices();
