#include <gtest/gtest.h>

#include "tools/folderlock.h"

TEST(FolderLocks, SpellingsOfOneFolderShareItsLock) {
  folderLockTable locks;
  const auto shared = locks.forFolder("/s/Tools/Shared");
  EXPECT_EQ(locks.forFolder("/s/Tools//Shared/"), shared);
  EXPECT_EQ(locks.forFolder("/s/Tools/./Map/../Shared"), shared);
  EXPECT_EQ(locks.forFolder("\\s\\Tools\\Shared"), shared);  // as the catalogue writes it for Windows
  EXPECT_NE(locks.forFolder("/s/Tools/Map"), shared);
  EXPECT_NE(locks.forFolder("/s/tools/shared"), shared);  // Linux names differ by case
}
