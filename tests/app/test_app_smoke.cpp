#include <gtest/gtest.h>

#include <QDir>

#include "DataRoot.h"
#include "TestEnv.h"

TEST(DataRoot, FollowsTheTestRoot)
{
    EXPECT_EQ(lumensdk::dataRoot(), QDir::cleanPath(testing_env::tempRoot() + "/data"));
    EXPECT_EQ(lumensdk::userDataRoot(), lumensdk::dataRoot());
}
