// fedomstyle.h: the WebCGM DOM's style, highlight and view methods (133,
// 134, 152, 154, 155, 157, 158), served over domstyle.h; installing them
// also makes companion files' style properties reach the same states.
#pragma once

#include "engine/frontend/femethods.h"

std::span<const FE_MethodEntry> FE_DomStyleMethods();
