#include "CSHTestDoc.h"
#include <gtest/gtest.h>
TEST(PlateHolder, Smoke) { CSHTestDoc doc; EXPECT_EQ(doc.setup.GetWellCount(), 96); }
