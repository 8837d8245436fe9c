// fedocmethods.h: the methods that read and change what a document holds
// besides its objects: layers (43 to 46), named views (47, 48), the images
// of its file (63), callouts (86 to 92), and redlining (53 to 55, 59, 60, 64, 79, and the note
// a control places with request 0xF00D).
//
// A method answers -1 without effect when the header's document window is
// not live, unless it says it needs no document.
//
// UI thread only.
#pragma once

#include "engine/frontend/fechannel.h"
#include "engine/frontend/femethods.h"

// The handlers, one table per family (the assembly hands them in).
std::span<const FE_MethodEntry> FE_DocumentMethods();
std::span<const FE_MethodEntry> FE_CalloutMethods();
std::span<const FE_MethodEntry> FE_RedliningMethods();
// Request 0xF02E: a note placed.
std::span<const FE_RequestEntry> FE_RedliningRequests();
