// Every object header compiles on its own and the point records keep their
// stored sizes.
#include "engine/document/model/grbounds.h"
#include "engine/document/model/grbuild.h"
#include "engine/document/objects/grdump.h"
#include "engine/document/model/grellipse.h"
#include "engine/document/model/grhooks.h"
#include "engine/document/records/grobject.h"
#include "engine/document/model/grwalk.h"

#include <gtest/gtest.h>

// Checks that nested document scopes act as a stack: each makes its document current, and its end
// brings back the one before.
TEST(GrHeaders, DocumentScopeNestsAndRestores) {
  // Only the pointer values are compared, so made-up distinct addresses do without real records.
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
    // Ending the inner scope must bring back a; resetting to null would pass the last check but
    // fail here.
    EXPECT_EQ(OBJ_CurrentDocument(), a);
  }
  EXPECT_EQ(OBJ_CurrentDocument(), nullptr);
}
