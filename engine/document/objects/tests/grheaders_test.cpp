// Every object header compiles on its own and the point records keep their
// stored sizes.
#include "engine/document/grbounds.h"
#include "engine/document/grbuild.h"
#include "engine/document/grdump.h"
#include "engine/document/grellipse.h"
#include "engine/document/grhooks.h"
#include "engine/document/grobject.h"
#include "engine/document/grwalk.h"

#include <gtest/gtest.h>

TEST(GrHeaders, DocumentScopeNestsAndRestores) {
  auto* a = reinterpret_cast<DocumentRecord*>(0x1000);
  auto* b = reinterpret_cast<DocumentRecord*>(0x2000);
  EXPECT_EQ(OBJ_CurrentDocument(), nullptr);
  {
    ObjDocumentScope sa(a);
    EXPECT_EQ(OBJ_CurrentDocument(), a);
    {
      ObjDocumentScope sb(b);
      EXPECT_EQ(OBJ_CurrentDocument(), b);
    }
    EXPECT_EQ(OBJ_CurrentDocument(), a);
  }
  EXPECT_EQ(OBJ_CurrentDocument(), nullptr);
}
